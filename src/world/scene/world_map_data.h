// The world map's areas (archive 23): per area a file in group 0 (names,
// origin, colour, the world rectangles it shows) and one in group 1 (its
// squares and zones). Every area is read once, when all files of both groups
// are present, and answers which area holds a tile. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/coord_grid.h"
#include "core/text/string.h"

namespace kel {

class Kx9Client;
struct ArchiveDescriptor;

// A rectangle of tiles or zones {x, z, width, height}; empty while width or
// height is negative.
struct MapRect {
    int32_t x = 0;
    int32_t z = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool operator==(const MapRect&) const = default;
    bool IsEmpty() const { return width < 0 || height < 0; }
    // Grows this rectangle to cover `other`; an empty one becomes `other`.
    void Include(const MapRect& other);
};

struct WorldMapSection {
    int32_t level = 0;
    MapRect world;  // width = x1 - x0, height = z1 - z0
    MapRect map;
};

struct WorldMapArea {
    Kx9Client* client = nullptr;
    int32_t areaId = 0;
    PooledString firstName;
    PooledString secondName;
    std::vector<WorldMapSection> sections;
    CoordGrid origin;
    uint32_t colour = 0x000000FF;
    uint8_t shown = 1;
    int32_t value = -1;
    // The entries' fields as read: seven per square entry, eleven per zone
    // entry (the square x and z last but two or last, the zone in the square last).
    std::vector<std::array<int32_t, 7>> squareEntries;
    std::vector<std::array<int32_t, 11>> zoneEntries;
    SharedRef<void> firstUserRef;
    SharedRef<void> secondUserRef;
    int32_t valueA = 1;
    int32_t valueB = 1;
    MapRect zoneBounds{1600, 1600, -1600, -1600};
    int32_t tileMinX = 0, tileMinZ = 0, tileMaxX = 0, tileMaxZ = 0;
    uint8_t userByte = 0;
    uint64_t userWords[2] = {0, 0};
    MapRect worldBounds{12800, 12800, -12800, -12800};
    MapRect mapBounds{12800, 12800, -12800, -12800};
    int32_t worldCentreX = 0;
    int32_t worldCentreZ = 0;

    // Reads the area's two files; throws KelException naming the archive,
    // the group, the file and the offset on data that ends early.
    void Read(ByteBuffer& areaFile, ByteBuffer& listFile);
    // Derives the bounds from the sections and the entries.
    void ComputeBounds();
    // Whether a section's world rectangle holds the tile (edges inclusive).
    bool Contains(int32_t x, int32_t z) const;
    // A game tile to map coordinates through the first section whose game
    // rectangle holds it (edges inclusive) and whose level is at most
    // `level`; false when none does.
    bool GameToMap(int32_t level, int32_t x, int32_t z, int32_t& mapX, int32_t& mapZ) const;
    // A map point back to the game through the first section whose map
    // rectangle holds it; the level is that section's.
    bool MapToGame(int32_t x, int32_t z, int32_t& level, int32_t& gameX, int32_t& gameZ) const;
};

class WorldMapData {
public:
    WorldMapData(Kx9Client* client, const ArchiveDescriptor* archive) : client_(client), archive_(archive) {}

    // Ready once every area is read; not yet while files are missing.
    LoadStatus EnsureLoaded();
    // Not yet while loading (out untouched); else ready with the first area
    // holding the tile, or failed with out emptied.
    LoadStatus FindArea(SharedRef<WorldMapArea>& out, const CoordGrid& tile);

    uint64_t AreaCount() const { return areas_.size(); }
    const std::vector<SharedRef<WorldMapArea>>& Areas() const { return areas_; }

private:
    Kx9Client* client_;
    const ArchiveDescriptor* archive_;
    std::vector<SharedRef<WorldMapArea>> areas_;
};

}  // namespace kel
