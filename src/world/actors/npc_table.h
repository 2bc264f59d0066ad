// Not built yet: the NPC table. It keeps the two values a region change sets
// for the next NPC update; the NPCs themselves do not exist yet.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
struct NpcTable {
    int32_t coordinateWidth = 5;    // bits of the NPC update's relative coordinates
    bool immediateRemoval = false;  // the next NPC update drops the NPCs it does not keep
};

}  // namespace kel
