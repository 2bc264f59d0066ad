// Zones of a scene: the packed zone reference, the server's zone record of the
// scene window, and the per-square zone map every builder of a square reads.
// A zone is 8 x 8 tiles; a square holds 8 x 8 zones. A built map is never
// changed, so asset workers read it through their references without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/containers/vector.h"

namespace kel {

class WorldAreaDefinition;
struct SquareAreaTable;

inline constexpr int32_t kZoneLevels = 4;
// A square's 8 own zones a side and a border zone on each side.
inline constexpr int32_t kZoneMapSide = 10;

// A packed zone reference: bits 24-25 source level, 14-23 source zone x,
// 3-13 source zone z, 1-2 quarter turns; -1 for no zone.
struct ZoneRef {
    static constexpr int32_t kNone = -1;
    static constexpr int32_t Level(int32_t ref) { return (ref >> 24) & 0x3; }
    static constexpr int32_t ZoneX(int32_t ref) { return (ref >> 14) & 0x3FF; }
    static constexpr int32_t ZoneZ(int32_t ref) { return (ref >> 3) & 0x7FF; }
    static constexpr int32_t Rotation(int32_t ref) { return (ref >> 1) & 0x3; }
    static constexpr int32_t Make(int32_t level, int32_t zoneX, int32_t zoneZ, int32_t rotation) {
        return (level & 0x3) << 24 | (zoneX & 0x3FF) << 14 | (zoneZ & 0x7FF) << 3 | (rotation & 0x3) << 1;
    }
};

// The server's description of the scene window: per level, rows along x of
// zone references along z. Row 0, column 0 is the first zone of the scene's
// first square. Main thread only; shared with the scene through SharedRef.
struct ZoneRecord {
    std::array<std::vector<std::vector<int32_t>>, kZoneLevels> levels;
    // Where the packet placed the grid, in zones; the scene's window starts
    // at its square.
    int32_t baseZoneX = 0;
    int32_t baseZoneZ = 0;

    // The reference at (level, row, column); -1 outside the record.
    int32_t At(int32_t level, int32_t row, int32_t column) const;
    bool operator==(const ZoneRecord&) const = default;
};

// One zone of a square: where it is copied from.
struct ZoneMapEntry {
    int32_t level = -1;  // -1: nothing is built there
    int32_t zoneX = 0;
    int32_t zoneZ = 0;
    uint8_t rotation = 0;
    int32_t sourceIndex = 0;  // into SquareZoneMap::sourceSquares
};

// Turns a point (u, v) of a zone whose sides run 0 to `last` by the zone's
// rotation, in quarter turns, as the zone is copied into its square.
inline void TurnInZone(uint8_t rotation, int32_t last, int32_t& u, int32_t& v) {
    const int32_t a = u, b = v;
    switch (rotation & 3) {
        case 1:
            u = b, v = last - a;
            break;
        case 2:
            u = last - a, v = last - b;
            break;
        case 3:
            u = last - b, v = a;
            break;
        default:
            break;
    }
}

struct SourceSquare {
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const SourceSquare&) const = default;
};

// The zones of one square and its one-zone border: row r is zone x =
// square x * 8 - 1 + r, column c zone z = square z * 8 - 1 + c. Every level,
// row and entry is kept inline, so a full map is one block.
class SquareZoneMap {
public:
    using Row = InlineVector<ZoneMapEntry, kZoneMapSide>;
    using Level = InlineVector<Row, kZoneMapSide>;

    // Fills an empty map from the record; the origin is the scene's minimum
    // square times 8.
    static void BuildFromRecord(SquareZoneMap& map, const ZoneRecord& record, int32_t originZoneX,
                                int32_t originZoneZ, int32_t squareX, int32_t squareZ);
    // Fills an empty map from the scene's area definition; false when no zone
    // of the square got a source (the caller then drops the map).
    static bool BuildFromArea(SquareZoneMap& map, const WorldAreaDefinition& area,
                              const SquareAreaTable* table, int32_t squareX, int32_t squareZ);
    // Whether one zone is the same in both maps; sourceIndex is not compared.
    static bool SameZone(const SquareZoneMap& a, const SquareZoneMap& b, int32_t level, int32_t row,
                         int32_t column);

    // Appends an empty level; past the inline room the levels move to the heap.
    Level& AppendLevel();
    // The entry at (level, row, column), or null outside the map.
    const ZoneMapEntry* Find(int32_t level, int32_t row, int32_t column) const;

    InlineVector<Level, kZoneLevels> levels;
    std::vector<SourceSquare> sourceSquares;
    bool fromZoneRecord = false;
};

}  // namespace kel
