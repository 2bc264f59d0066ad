// Not built yet: the scenery change list. It keeps the region kind a region
// change gives it; there are no changes to reset or apply.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
struct ZoneChangeList {
    int32_t regionKind = 0;
    void ResetApplied() {}
    void Update() {}
};

}  // namespace kel
