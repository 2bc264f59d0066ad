// Reading the world map's areas. A zone entry adds the single zone it names
// to the area's zone bounds, as a square entry adds its 8 x 8 zones.
#include "world/scene/world_map_data.h"

#include <algorithm>

#include "cache/kx9_client.h"
#include "core/containers/vector.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "world/scene/square_area_table.h"

namespace kel {
namespace {

// Loads areas from two groups of the world map archive, one file from each per area, and answers
// which area holds a tile. EnsureLoaded fetches the files and has Read parse each pair, which ends
// by deriving the bounds from the entries. FindArea then searches the loaded areas, while
// GameToMap and MapToGame translate positions through an area's sections.
constexpr uint32_t kAreaGroup = 0;
constexpr uint32_t kListGroup = 1;

// Both corners belong to the rectangle, so width and height are differences, not counts: corners
// 3200 and 3263 give width 63 but cover 64 tiles. The tests on sections therefore compare with <=
// at both ends.
MapRect RectOf(int32_t x0, int32_t z0, int32_t x1, int32_t z1) {
    return {x0, z0, x1 - x0, z1 - z0};
}

}  // namespace

// Plain minimum and maximum: the empty starting rectangles ({1600, 1600,
// -1600, -1600} and the like) lie so that the first rectangle included wins.
void MapRect::Include(const MapRect& other) {
    // The far edges are taken before x and z change, as they depend on the old values. Starting
    // from {1600, 1600, -1600, -1600}, including {400, 408, 7, 7} gives right 407 and x 400, so
    // width 7.
    const int32_t right = std::max(x + width, other.x + other.width);
    const int32_t bottom = std::max(z + height, other.z + other.height);
    x = std::min(x, other.x);
    z = std::min(z, other.z);
    width = right - x;
    height = bottom - z;
}

void WorldMapArea::Read(ByteBuffer& areaFile, ByteBuffer& listFile) {
    // Tracks the buffer being read, together with group, so that the catch block reports the right
    // file and offset.
    ByteBuffer* reading = &areaFile;
    uint32_t group = kAreaGroup;
    try {
        areaFile.SetPosition(0);
        areaFile.ReadPooledString(firstName);
        areaFile.ReadPooledString(secondName);
        origin = CoordGrid::FromPacked(static_cast<int32_t>(areaFile.ReadU32()));
        const uint32_t colourField = areaFile.ReadU32();
        // All ones leaves the colour as it was. Otherwise the top byte is shifted out and the low
        // byte becomes FF: 0x0024506E turns into 0x24506EFF.
        if (colourField != 0xFFFFFFFFu) colour = colourField << 8 | 0xFF;
        shown = areaFile.ReadU8() == 1 ? 1 : 0;
        value = areaFile.ReadU8();
        const uint32_t sectionCount = areaFile.ReadU8();
        sections.clear();
        for (uint32_t i = 0; i < sectionCount; ++i) {
            WorldMapSection s;
            s.level = areaFile.ReadU8();
            // The reads go into locals because their order is the file's order; as arguments of
            // RectOf they could be evaluated in any order.
            const int32_t wx0 = areaFile.ReadU16(), wz0 = areaFile.ReadU16();
            const int32_t wx1 = areaFile.ReadU16(), wz1 = areaFile.ReadU16();
            const int32_t mx0 = areaFile.ReadU16(), mz0 = areaFile.ReadU16();
            const int32_t mx1 = areaFile.ReadU16(), mz1 = areaFile.ReadU16();
            s.world = RectOf(wx0, wz0, wx1, wz1);
            s.map = RectOf(mx0, mz0, mx1, mz1);
            sections.push_back(s);
        }

        // Switched before the first read of the second file, so an error there is not blamed on
        // the first.
        reading = &listFile;
        group = kListGroup;
        listFile.SetPosition(0);
        const uint32_t squares = listFile.ReadU16();
        squareEntries.clear();
        for (uint32_t i = 0; i < squares; ++i) {
            // Elements 5 and 6 are the square's x and z, which ComputeBounds turns into zones.
            std::array<int32_t, 7> e;
            e[0] = listFile.ReadU8();
            e[1] = listFile.ReadU8();
            e[2] = listFile.ReadU16();
            e[3] = listFile.ReadU16();
            e[4] = listFile.ReadU8();
            e[5] = listFile.ReadU16();
            e[6] = listFile.ReadU16();
            squareEntries.push_back(e);
        }
        const uint32_t zones = listFile.ReadU16();
        zoneEntries.clear();
        for (uint32_t i = 0; i < zones; ++i) {
            // Elements 7 and 8 are the square, 9 and 10 the zone within it; ComputeBounds combines
            // them.
            std::array<int32_t, 11> e;
            e[0] = listFile.ReadU8();
            e[1] = listFile.ReadU8();
            e[2] = listFile.ReadU16();
            e[3] = listFile.ReadU16();
            e[4] = listFile.ReadU8();
            e[5] = listFile.ReadU8();
            e[6] = listFile.ReadU8();
            e[7] = listFile.ReadU16();
            e[8] = listFile.ReadU16();
            e[9] = listFile.ReadU8();
            e[10] = listFile.ReadU8();
            zoneEntries.push_back(e);
        }
        valueA = listFile.ReadU8();
        valueB = listFile.ReadU8();
    } catch (const KelException& error) {
        KEL_THROW("world map archive %u group %u file %d: data ends at offset %llu: %s", kWorldMapArchive,
                  group, areaId, static_cast<unsigned long long>(reading->Position()), error.Message());
    }
    ComputeBounds();
}

// The bounds only ever grow here and are not reset, so they must still hold their empty starting
// values. EnsureLoaded meets this by making a new area for each Read.
void WorldMapArea::ComputeBounds() {
    for (const WorldMapSection& s : sections) {
        worldBounds.Include(s.world);
        mapBounds.Include(s.map);
    }
    worldCentreX = (2 * worldBounds.x + worldBounds.width) / 2;
    worldCentreZ = (2 * worldBounds.z + worldBounds.height) / 2;
    // Width 7 spans eight zones, as the far edge is included: square x 50 gives zones 400 to 407.
    for (const auto& e : squareEntries) zoneBounds.Include({e[5] * 8, e[6] * 8, 7, 7});
    // A zone entry is the one zone (square x * 8 + zone x, square z * 8 +
    // zone z): a point rectangle.
    for (const auto& e : zoneEntries) zoneBounds.Include({e[7] * 8 + e[9], e[8] * 8 + e[10], 0, 0});
    tileMinX = zoneBounds.x * 8;
    tileMinZ = zoneBounds.z * 8;
    // The last zone's far tile is 7 past its start: zones 400 to 407 give tiles 3200 to 3263.
    tileMaxX = (zoneBounds.x + zoneBounds.width) * 8 + 7;
    tileMaxZ = (zoneBounds.z + zoneBounds.height) * 8 + 7;
}

bool WorldMapArea::Contains(int32_t x, int32_t z) const {
    for (const WorldMapSection& s : sections)
        if (s.world.x <= x && x <= s.world.x + s.world.width && s.world.z <= z &&
            z <= s.world.z + s.world.height)
            return true;
    return false;
}

bool WorldMapArea::GameToMap(int32_t level, int32_t x, int32_t z, int32_t& mapX, int32_t& mapZ) const {
    for (const WorldMapSection& s : sections) {
        // A section serves its own level and those above it, and the first match in file order
        // wins. With sections of levels 0 and 1 over the same ground, level 1 still takes the
        // level 0 section if that comes first.
        if (level < s.level) continue;
        if (s.world.x <= x && x <= s.world.x + s.world.width && s.world.z <= z &&
            z <= s.world.z + s.world.height) {
            // The offset within the world rectangle carries over unscaled: x 3210 in a section
            // from world 3200 to map 640 becomes 650.
            mapX = x - s.world.x + s.map.x;
            mapZ = z - s.world.z + s.map.z;
            return true;
        }
    }
    return false;
}

bool WorldMapArea::MapToGame(int32_t x, int32_t z, int32_t& level, int32_t& gameX, int32_t& gameZ) const {
    for (const WorldMapSection& s : sections) {
        if (s.map.x <= x && x <= s.map.x + s.map.width && s.map.z <= z && z <= s.map.z + s.map.height) {
            // This is the section's level, not necessarily the one given to GameToMap: a level 2
            // position mapped through a level 0 section comes back as level 0. The outputs stay
            // untouched when no section matches.
            level = s.level;
            gameX = x - s.map.x + s.world.x;
            gameZ = z - s.map.z + s.world.z;
            return true;
        }
    }
    return false;
}

LoadStatus WorldMapData::EnsureLoaded() {
    // A list holding only empty slots also counts as loaded, so damaged areas are not read again
    // on every call.
    if (!areas_.empty()) return LoadStatus::kReady;
    if (!client_ || !archive_) return LoadStatus::kNotYet;
    const LoadStatus index = client_->GetArchiveIndexStatus(*archive_);
    if (index != LoadStatus::kReady) return index;
    Vector<uint32_t> areaIds;
    Vector<uint32_t> listIds;
    client_->IndexOf(archive_->id).ListFileIds(kAreaGroup, areaIds);
    client_->IndexOf(archive_->id).ListFileIds(kListGroup, listIds);
    // Every file is asked for each time, so all fetches run at once.
    bool missing = false;
    // The |= always evaluates its right side; a short-circuiting || would stop asking after the
    // first file that is not ready.
    for (uint32_t id : areaIds)
        missing |= client_->RequestGroupStatus(*archive_, kAreaGroup, id, 1, true) != LoadStatus::kReady;
    for (uint32_t id : listIds)
        missing |= client_->RequestGroupStatus(*archive_, kListGroup, id, 1, true) != LoadStatus::kReady;
    if (missing) return LoadStatus::kNotYet;
    // No areas: ready, and the next call looks at the archive again.
    if (areaIds.Empty()) return LoadStatus::kReady;

    std::vector<SharedRef<WorldMapArea>> areas(areaIds.Size());
    for (size_t f = 0; f < areaIds.Size(); ++f) {
        // Area and list files are paired by position in their id lists, not by equal ids. An area
        // without a partner keeps an empty slot.
        if (f >= listIds.Size()) continue;
        SharedRef<ByteBuffer> areaFile, listFile;
        if (client_->RequestGroup(areaFile, *archive_, kAreaGroup, areaIds[f], 1, false, false) !=
                LoadStatus::kReady ||
            client_->RequestGroup(listFile, *archive_, kListGroup, listIds[f], 1, false, false) !=
                LoadStatus::kReady ||
            !areaFile || !listFile)
            continue;
        SharedRef<WorldMapArea> area = MakeShared<WorldMapArea>();
        area->client = client_;
        area->areaId = static_cast<int32_t>(areaIds[f]);
        try {
            area->Read(*areaFile, *listFile);
        } catch (const KelException& error) {
            // A damaged area is left out; the others are still found.
            Logger::Instance().Log("%s", error.Message());
            continue;
        }
        areas[f] = area;
    }
    // Stored only after the whole loop, because a non-empty areas_ is what marks the data as
    // loaded.
    areas_ = std::move(areas);
    return LoadStatus::kReady;
}

LoadStatus WorldMapData::FindArea(SharedRef<WorldMapArea>& out, const CoordGrid& tile) {
    // Only "not yet" is passed on, leaving out unchanged. A failed load goes on with no areas and
    // ends as kFailed, with out cleared.
    if (EnsureLoaded() == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    out = SharedRef<WorldMapArea>();
    for (const SharedRef<WorldMapArea>& area : areas_) {
        // Slots of skipped or damaged areas are null and have to be passed over before shown is
        // read.
        if (!area || area->shown != 1) continue;
        if (area->Contains(static_cast<int32_t>(tile.x), static_cast<int32_t>(tile.z))) {
            out = area;
            return LoadStatus::kReady;
        }
    }
    return LoadStatus::kFailed;
}

}  // namespace kel
