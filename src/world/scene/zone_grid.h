// The zone grid a zone-grid region change carries: four levels, each W columns
// of D cells, a cell a zone reference or -1 for empty.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kel {

struct ZoneGrid {
    int32_t baseZoneX = 0, baseZoneZ = 0;
    int32_t width = 0, depth = 0;                // zones
    std::array<std::vector<int32_t>, 4> levels;  // column-major: index = column * depth + row

    int32_t Cell(int32_t level, int32_t column, int32_t row) const {
        if (level < 0 || level > 3 || column < 0 || column >= width || row < 0 || row >= depth) return -1;
        return levels[static_cast<size_t>(level)][static_cast<size_t>(column * depth + row)];
    }
    bool operator==(const ZoneGrid&) const = default;
};

// The fields of a zone reference.
struct ZoneReference {
    static int32_t Level(int32_t ref) { return (ref >> 24) & 0x3; }
    static int32_t ZoneX(int32_t ref) { return (ref >> 14) & 0x3FF; }
    static int32_t ZoneZ(int32_t ref) { return (ref >> 3) & 0x7FF; }
    static int32_t Rotation(int32_t ref) { return (ref >> 1) & 0x3; }
};

}  // namespace kel
