// Filling and comparing square zone maps. The source-square tables live on
// the stack with their nodes in a local arena, so a build allocates no table
// nodes in the common case.
#include "world/scene/zone_record.h"

#include <cstddef>
#include <memory_resource>
#include <unordered_map>

#include "defs/types/records/world_area_definition.h"
#include "world/scene/square_area_table.h"

namespace kel {
namespace {

// Source square key -> index in the map's sourceSquares.
template <size_t kArenaBytes, size_t kBuckets>
class SourceSquareTable {
public:
    // The bucket array and the nodes both come from the arena. Once storage_ is used up, the
    // monotonic resource turns to the default memory resource, so a map with many source squares
    // still builds, only with heap allocations.
    SourceSquareTable() : arena_(storage_, sizeof(storage_)), table_(kBuckets, &arena_) {}

    // Gives a filled entry its source square's index, appending the square
    // the first time it is met.
    void Assign(SquareZoneMap& map, ZoneMapEntry& entry) {
        const int32_t squareX = entry.zoneX >> 3;
        const int32_t squareZ = entry.zoneZ >> 3;
        // Decoded references give at most zone x 1023 and zone z 2047, so square x 127 and square
        // z 255, and the two halves of the key cannot overlap.
        const uint32_t key = static_cast<uint32_t>(squareZ) << 16 | static_cast<uint32_t>(squareX);
        // The size is read before the push_back below, so a new key gets exactly the index its
        // square is about to take; a known key keeps its first index.
        auto [it, added] = table_.try_emplace(key, static_cast<int32_t>(map.sourceSquares.size()));
        if (added) map.sourceSquares.push_back({squareX, squareZ});
        entry.sourceIndex = it->second;
    }

private:
    // Declared ahead of the arena and the table because members are destroyed in reverse order:
    // the table must go while its memory still exists.
    alignas(16) std::byte storage_[kArenaBytes];
    std::pmr::monotonic_buffer_resource arena_;
    std::pmr::unordered_map<uint32_t, int32_t> table_;
};

// Callers rule out kNone first: -1 would decode to level 3, zone (1023, 2047), rotation 3.
// sourceIndex is left for Assign.
void Decode(int32_t ref, ZoneMapEntry& entry) {
    entry.level = ZoneRef::Level(ref);
    entry.zoneX = ZoneRef::ZoneX(ref);
    entry.zoneZ = ZoneRef::ZoneZ(ref);
    entry.rotation = static_cast<uint8_t>(ZoneRef::Rotation(ref));
}

}  // namespace

// Negative indices are refused before the casts to size_t, and each row is checked against its own
// length, since rows may differ.
int32_t ZoneRecord::At(int32_t level, int32_t row, int32_t column) const {
    if (level < 0 || level >= kZoneLevels || row < 0 || column < 0) return ZoneRef::kNone;
    const auto& rows = levels[static_cast<size_t>(level)];
    if (static_cast<size_t>(row) >= rows.size()) return ZoneRef::kNone;
    const auto& cells = rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= cells.size()) return ZoneRef::kNone;
    return cells[static_cast<size_t>(column)];
}

SquareZoneMap::Level& SquareZoneMap::AppendLevel() {
    return levels.EmplaceBack();
}

const ZoneMapEntry* SquareZoneMap::Find(int32_t level, int32_t row, int32_t column) const {
    if (level < 0 || row < 0 || column < 0 || static_cast<size_t>(level) >= levels.Size()) return nullptr;
    const Level& rows = levels[static_cast<size_t>(level)];
    if (static_cast<size_t>(row) >= rows.Size()) return nullptr;
    const Row& entries = rows[static_cast<size_t>(row)];
    if (static_cast<size_t>(column) >= entries.Size()) return nullptr;
    return &entries[static_cast<size_t>(column)];
}

void SquareZoneMap::BuildFromRecord(SquareZoneMap& map, const ZoneRecord& record, int32_t originZoneX,
                                    int32_t originZoneZ, int32_t squareX, int32_t squareZ) {
    // One table serves all four levels, so a source square used on several of them is listed once.
    SourceSquareTable<6400, 409> sources;
    for (int32_t level = 0; level < kZoneLevels; ++level) {
        // Levels are appended, never replaced, hence the need for an empty map: a second build
        // would land behind the first four levels.
        Level& rows = map.AppendLevel();
        for (int32_t r = 0; r < kZoneMapSide; ++r) {
            Row& row = rows.EmplaceBack();
            // With square 50 and origin 392 (minimum square 49), r = 0 gives record row 7, the
            // neighbour's last zone, and r = 1 gives row 8, the square's first own zone.
            const int32_t x = squareX * 8 - originZoneX - 1 + r;
            for (int32_t c = 0; c < kZoneMapSide; ++c) {
                ZoneMapEntry& entry = row.EmplaceBack();
                const int32_t z = squareZ * 8 - originZoneZ - 1 + c;
                // Outside the record (a square at its edge, a short row) the
                // zone stays empty.
                const int32_t ref = record.At(level, x, z);
                // The entry is already appended with level -1, so skipping it keeps later columns
                // at their right index.
                if (ref == ZoneRef::kNone) continue;
                Decode(ref, entry);
                sources.Assign(map, entry);
            }
        }
    }
    map.fromZoneRecord = true;
}

// Sources are tried in order for each own zone: the area table, then a link for the whole square,
// then a value for the single zone.
bool SquareZoneMap::BuildFromArea(SquareZoneMap& map, const WorldAreaDefinition& area,
                                  const SquareAreaTable* table, int32_t squareX, int32_t squareZ) {
    SourceSquareTable<4096, 257> sources;
    bool filled = false;
    for (int32_t level = 0; level < kZoneLevels; ++level) {
        Level& rows = map.AppendLevel();
        for (int32_t r = 0; r < kZoneMapSide; ++r) {
            Row& row = rows.EmplaceBack();
            for (int32_t c = 0; c < kZoneMapSide; ++c) {
                ZoneMapEntry& entry = row.EmplaceBack();
                // The border ring stays empty: only the square's own zones
                // come from the area.
                if (r < 1 || r > 8 || c < 1 || c > 8) continue;
                const int32_t zoneX = squareX * 8 - 1 + r;
                const int32_t zoneZ = squareZ * 8 - 1 + c;
                if (table && table->areaIds[static_cast<size_t>((r - 1) * 8 + (c - 1))] ==
                                 static_cast<int32_t>(area.key)) {
                    entry = {level, zoneX, zoneZ, 0, 0};
                } else if (auto copy =
                               area.tileLinks.find(CoordGrid{0, static_cast<uint32_t>((zoneX >> 3) << 6),
                                                             static_cast<uint32_t>((zoneZ >> 3) << 6)});
                           copy != area.tileLinks.end()) {
                    const CoordGrid& source = copy->second;
                    // The link moves the square but keeps the zone's place in it: zone x 403 with
                    // source.x 3300 gives 51 * 8 + 3 = 411.
                    entry = {level, static_cast<int32_t>(source.x / 64) * 8 + (zoneX & 7),
                             static_cast<int32_t>(source.z / 64) * 8 + (zoneZ & 7), 0, 0};
                } else if (auto zone = area.tileValues.find(CoordGrid{level, static_cast<uint32_t>(zoneX * 8),
                                                                      static_cast<uint32_t>(zoneZ * 8)});
                           zone != area.tileValues.end() && zone->second != ZoneRef::kNone) {
                    // Of the three sources, only this one can bring a rotation or a different
                    // source level.
                    Decode(zone->second, entry);
                } else {
                    continue;
                }
                sources.Assign(map, entry);
                filled = true;
            }
        }
    }
    map.fromZoneRecord = false;
    return filled;
}

// sourceIndex depends on the order in which each build met its squares, so equal zones may carry
// different indices.
bool SquareZoneMap::SameZone(const SquareZoneMap& a, const SquareZoneMap& b, int32_t level, int32_t row,
                             int32_t column) {
    const ZoneMapEntry* ea = a.Find(level, row, column);
    const ZoneMapEntry* eb = b.Find(level, row, column);
    if (!ea || !eb) return !ea && !eb;
    // Empty entries match on level alone, whatever their other fields hold.
    if (ea->level == -1) return eb->level == -1;
    if (eb->level == -1) return false;
    return ea->level == eb->level && ea->zoneX == eb->zoneX && ea->zoneZ == eb->zoneZ &&
           ea->rotation == eb->rotation;
}

}  // namespace kel
