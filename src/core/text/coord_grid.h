// CoordGrid, a tile of the game world: level 0-3, x and z 0-16383. Packed into
// one word as level << 28 | x << 14 | z; the word -1 stands for no tile.
#pragma once

#include <cstdint>

namespace kel {

struct CoordGrid {
    int32_t level = -1;  // -1: no coordinate
    uint32_t x = 0;
    uint32_t z = 0;

    static constexpr int32_t kNone = -1;

    static constexpr CoordGrid FromPacked(int32_t packed) {
        CoordGrid c;
        if (packed == kNone) return c;
        const uint32_t v = static_cast<uint32_t>(packed);
        c.level = static_cast<int32_t>((v >> 28) & 3);
        c.x = (v >> 14) & 0x3FFF;
        c.z = v & 0x3FFF;
        return c;
    }

    // The key order of coordinate maps: level (signed), then x, then z.
    static constexpr bool Less(const CoordGrid& a, const CoordGrid& b) {
        if (a.level != b.level) return a.level < b.level;
        if (a.x != b.x) return a.x < b.x;
        return a.z < b.z;
    }

    constexpr bool operator==(const CoordGrid&) const = default;
};

// For OrderedMap and the standard containers.
struct CoordGridLess {
    constexpr bool operator()(const CoordGrid& a, const CoordGrid& b) const { return CoordGrid::Less(a, b); }
};

}  // namespace kel
