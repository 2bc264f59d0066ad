// Not built yet: the ground items. The store keeps the region kind a region
// change gives it; there are no piles to remove or place.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
struct GroundItemStore {
    int32_t regionKind = 0;
    // Removes every pile; there are none until the ground items exist.
    void Clear() {}
    // Re-reads the scene base; nothing to place yet.
    void Update() {}
};

}  // namespace kel
