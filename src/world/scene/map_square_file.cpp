// Reading the map-square terrain file. The two readings the layout leaves open
// are settled in ReadTileRecord and nowhere else.
#include "world/scene/map_square_file.h"

#include "core/diag/kel_exception.h"

namespace kel {
namespace {

constexpr uint8_t kWaterBit = 0x10;

// One record into `entry`. A flat record (A = 0) writes the height and clears
// the water and keeps every other field: a later section lays new heights over
// the earlier section's ground. A full record (A != 0) describes the whole
// tile, so a field it omits returns to its default rather than keeping the
// earlier section's value.
void ReadTileRecord(ByteBuffer& buffer, TileEntry& entry) {
    uint8_t attributes = buffer.ReadU8();
    if (attributes == 0) {
        entry.heightByte = buffer.ReadU8();
        entry.waterFlag = 0;
        entry.waterHeightByte = 0;
        return;
    }
    TileEntry tile;
    tile.tileFlags = static_cast<uint8_t>(((attributes >> 1) & 7) | (((attributes >> 5) & 3) << 3));
    tile.waterFlag = (attributes & kWaterBit) != 0 ? 1 : 0;
    tile.heightByte = buffer.ReadU8();
    if (tile.waterFlag) tile.waterHeightByte = buffer.ReadU8();
    uint16_t base = buffer.ReadSmart();
    tile.baseId = static_cast<int32_t>(base) - 1;
    if (base != 0) tile.baseColour = buffer.ReadU16();
    tile.coverId = static_cast<int32_t>(buffer.ReadSmart()) - 1;
    if (tile.waterFlag) tile.waterCoverId = static_cast<int32_t>(buffer.ReadSmart()) - 1;
    if (tile.coverId != -1) {
        uint8_t shape = buffer.ReadU8();
        tile.coverShapeNumber = static_cast<uint8_t>(shape >> 2);
        tile.coverRotation = static_cast<uint8_t>(shape & 3);
        if (tile.coverShapeNumber < kTileShapeCount)
            tile.coverShape = static_cast<int8_t>(tile.coverShapeNumber);
        if (tile.waterFlag) tile.waterBaseId = static_cast<int32_t>(buffer.ReadSmart()) - 1;
    }
    entry = tile;
}

// Walks every section of the file; `onSection(level)` gives the grid a
// section's records go to.
template <typename OnSection>
void WalkTileFile(ByteBuffer& buffer, int32_t group, OnSection&& onSection) {
    buffer.SetPosition(0);
    uint64_t recordStart = 0;
    uint8_t level = 0;
    bool levelOutOfRange = false;
    try {
        while (buffer.Position() < buffer.Length()) {
            recordStart = buffer.Position();
            level = buffer.ReadU8();
            // The level indexes the four grids: a larger one is never used.
            if (level >= kMapSquareLevels) {
                levelOutOfRange = true;
                break;
            }
            TileLevelGrid& grid = onSection(level);
            grid.resize(kTileGridSide);
            for (auto& row : grid) {
                row.resize(kTileGridSide);
                for (TileEntry& entry : row) {
                    recordStart = buffer.Position();
                    ReadTileRecord(buffer, entry);
                }
            }
        }
    } catch (const KelException& error) {
        KEL_THROW(
            "map square archive %d group %d: section cut short in the record at offset %llu "
            "(file length %llu): %s",
            kMapSquareArchive, group, static_cast<unsigned long long>(recordStart),
            static_cast<unsigned long long>(buffer.Length()), error.Message());
    }
    if (levelOutOfRange)
        KEL_THROW("map square archive %d group %d: level byte %u above 3 at offset %llu", kMapSquareArchive,
                  group, level, static_cast<unsigned long long>(recordStart));
}

}  // namespace

void ReadTileFile(ByteBuffer& buffer, SquareTileData& data, int32_t group) {
    WalkTileFile(buffer, group, [&](uint8_t level) -> TileLevelGrid& { return data.levels[level]; });
}

void ScanTileFileIds(ByteBuffer& buffer, MapSquareFileIds& ids, int32_t group) {
    // One scratch grid per walk: the scan shares the reader, so it can never
    // disagree with the decoder about where a record ends.
    TileLevelGrid scratch;
    int32_t current = -1;
    auto collect = [&] {
        if (current < 0) return;
        for (const auto& row : scratch)
            for (const TileEntry& entry : row) {
                if (entry.baseId != -1) ids.baseIds[current].insert(entry.baseId);
                if (entry.waterBaseId != -1) ids.baseIds[current].insert(entry.waterBaseId);
                if (entry.coverId != -1) ids.coverIds[current].insert(entry.coverId);
                if (entry.waterCoverId != -1) ids.coverIds[current].insert(entry.waterCoverId);
            }
    };
    WalkTileFile(buffer, group, [&](uint8_t level) -> TileLevelGrid& {
        collect();
        current = level;
        scratch.clear();
        return scratch;
    });
    collect();
}

}  // namespace kel
