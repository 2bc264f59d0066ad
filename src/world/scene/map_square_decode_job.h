// The map-square decode job (type 30): it parses the square's files into tile
// entries, builds the four level records (heights, water, tile flags, tile
// records) and numbers the roof regions. It runs on the thread that steps the
// square's resource and touches only its own data and the load data, which
// nobody writes meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "asset/asset_job.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "world/scene/level_record.h"
#include "world/scene/map_square_file.h"

namespace kel {

// What the job needs of a ground definition (a tile base or a tile cover).
struct TileGroundDefinition {
    int32_t id = -1;
    int32_t materialId = -1;
    uint32_t colour = 0;
    uint8_t mark = 0;
};

// One terrain file of the square and the group it came from.
struct MapSquareFile {
    int32_t group = 0;
    ByteBuffer bytes;
};

// The resource's load data as far as the terrain decode reads it.
struct MapSquareLoadData {
    std::vector<MapSquareFile> files;
    std::vector<std::shared_ptr<TileGroundDefinition>> baseDefinitions;
    std::vector<std::shared_ptr<TileGroundDefinition>> coverDefinitions;
    uint8_t mark = 0;
};

struct SideHeight {
    int32_t height;
    int32_t remainder;
};

// The levels a decode hands back: one record per level, empty for a dropped
// level. The terrain meshes are added here when the tile meshers come.
struct MapSquareDecodeResult {
    std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels> levels;
};

class MapSquareDecodeJob final : public AssetJob {
public:
    static constexpr int32_t kTypeCode = 30;
    static constexpr int32_t kHeightStep = 32;
    // A relative height byte of 0 stands this far above its reference; so does
    // a level over a missing lower level.
    static constexpr int32_t kLevelHeight = 960;

    MapSquareDecodeJob() = default;
    explicit MapSquareDecodeJob(const SharedRef<MapSquareLoadData>& loadData) : loadData_(loadData) {}

    int32_t TypeCode() const override { return kTypeCode; }
    // Ready with the levels, ready with no result without load data, failed
    // when a file of the square is damaged (logged once, by Parse).
    LoadStatus Run(void* context) override;

    // Parses every file once. A damaged file fails the square: one log line
    // names the archive, the group and the offset, and the answer is false.
    bool Parse();

    // Builds the four level records from the parsed squares; a level with no
    // data is dropped (its entry stays empty).
    void BuildLevels();

    int32_t GroundHeight(int32_t level, int32_t x, int32_t z, uint8_t heightByte, uint8_t waterFlag) const;
    int32_t WaterHeight(int32_t level, int32_t x, int32_t z, uint8_t waterHeightByte) const;
    // The bilinear height of a grid at square-local fine coordinates (0..32767).
    static SideHeight GetSideHeight(const TileGrid<int32_t>& grid, int32_t x, int32_t z);
    // The present flag of the record over the nearest roofed level at or below
    // `level` at (x, z); 0 when there is none.
    uint8_t RoofCoverLevel(int32_t level, int32_t x, int32_t z) const;

    const std::vector<SquareTileData>& ParsedSquares() const { return parsedSquares_; }
    const std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels>& Levels() const { return levels_; }
    std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels>& Levels() { return levels_; }
    // Covers met whose shape number has no mesher; drawn as their base.
    int32_t UnshapedCoverCount() const { return unshapedCovers_; }

    int32_t nextFloodGroup = 2;

private:
    int32_t ReferenceHeight(int32_t level, int32_t x, int32_t z) const;
    int32_t RelativeHeight(int32_t level, int32_t x, int32_t z, uint8_t heightByte) const;
    void FillTileRecord(int32_t level, int32_t x, int32_t z, const TileEntry& tile, TileRecord& record);
    void SplitTriangles(LevelRecord& record);
    std::shared_ptr<TileGroundDefinition> FindDefinition(
        const std::vector<std::shared_ptr<TileGroundDefinition>>& list, int32_t id) const;

    SharedRef<MapSquareLoadData> loadData_;
    int32_t tilesASide_ = 64;
    int32_t step_ = 1;
    std::vector<SquareTileData> parsedSquares_;
    std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels> levels_;
    int32_t unshapedCovers_ = 0;
    bool built_ = false;
};

using MapSquareDecodeJobPool = SharedObjectPool<MapSquareDecodeJob, 32>;
using MapSquareDecodeResultPool = SharedObjectPool<MapSquareDecodeResult, 32>;

}  // namespace kel
