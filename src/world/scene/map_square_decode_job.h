// The map-square decode job (type 30): it parses the square's files into tile
// entries, builds the four level records (heights, water, tile flags, tile
// records) and numbers the roof regions. It runs on the thread that steps the
// square's resource and touches only its own data and the load data, which
// nobody writes meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "asset/asset_job.h"
#include "asset/texture/texture_atlas_set.h"
#include "core/math/quaternion.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "core/math/scene_bounds.h"
#include "world/scene/level_record.h"
#include "world/scene/map_square_file.h"
#include "world/scene/map_square_tiles.h"

namespace kel {

class SquareZoneMap;
// A level's materials with their texture slots; the gathering fills them
// (map_square_resource.h holds the entry).
struct LevelMaterialEntry;
using LevelMaterialMap = std::map<int32_t, LevelMaterialEntry>;

// What the job needs of a ground definition (a tile base or a tile cover).
struct TileGroundDefinition {
    int32_t id = -1;
    int32_t materialId = -1;
    // A cover's colour (0xRRGGBBAA); a base takes the tile's own colour.
    uint32_t colour = 0;
    uint8_t mark = 0;
    float textureScale = 1.0f;
    // A cover's extra value and value byte, carried into its layers.
    int32_t extra = 0;
    uint8_t valueByte = 0;
    // Whether the layer blends into its neighbours at shared corners, and how
    // strongly: the higher priority wins a corner.
    uint8_t blend = 1;
    int32_t blendPriority = 0;
};

// A water flow area: a rotated rectangle whose vertices take its two flow values.
struct WaterFlowArea {
    float centreX = 0.0f, centreZ = 0.0f;
    float width = 0.0f, length = 0.0f;
    Quaternion rotation = Quaternion::Identity;
    float flow[2] = {0.0f, 0.0f};
};

// One terrain file of the square and the group it came from.
struct MapSquareFile {
    int32_t group = 0;
    ByteBuffer bytes;
};

// The resource's load data: the square's files, the definitions and the
// per-level material maps they need. Written by the resource before the job
// runs, read-only for the job.
struct MapSquareLoadData {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    uint8_t target = 0;
    // The zone layout of a square assembled from other squares' zones.
    SharedRef<SquareZoneMap> zoneLayout;
    SharedRef<void> passThrough;
    std::vector<MapSquareFile> files;
    std::vector<std::shared_ptr<TileGroundDefinition>> coverDefinitions;
    std::vector<std::shared_ptr<TileGroundDefinition>> baseDefinitions;
    uint8_t passThroughFlag = 0;
    uint8_t mark = 0;
    // Per level; an empty handle gives every material slot code 0.
    std::array<SharedRef<LevelMaterialMap>, kMapSquareLevels> levelMaterials;
    // The blend of every material of the four levels, for the layer colours.
    TileMaterialTable materials;
    std::vector<WaterFlowArea> flowAreas;
};

struct SideHeight {
    int32_t height;
    int32_t remainder;
};

// One draw group of a level: its vertices and the tiles that gave them.
struct TerrainGroupRange {
    int32_t group = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    int32_t tileCount = 0;
    int32_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;  // local tiles, inclusive
};

// The meshed ground of one level, ready for upload on the main thread.
struct TerrainLevelResult {
    static constexpr uint32_t kSurfaceStride = 36;
    static constexpr uint32_t kPositionStride = 8;

    BoundingBox bounds = BoundingBox::Empty();
    std::shared_ptr<TileGrid<int32_t>> groundHeights;
    std::shared_ptr<TileGrid<int32_t>> waterSurface;  // level 0 only
    std::shared_ptr<TileGrid<uint8_t>> tileFlags;
    std::shared_ptr<TileGrid<uint8_t>> waterMask;  // level 0 only
    // 36-byte packed vertices and their 8-byte positions, three per triangle.
    std::vector<uint8_t> surfaceStream;
    std::vector<uint8_t> positionStream;
    int32_t tilesASide = 64;
    int32_t cellSize = 512;
    // By group number: 0 open ground, 1 over a roof without a flood group,
    // 2 and up the flood groups.
    std::vector<TerrainGroupRange> groups;
    // Each tile's draw group; present only when some tile is above group 0.
    std::shared_ptr<TileGrid<uint8_t>> patchGrid;
    // The level's material ids with their slot codes, as packed.
    std::vector<std::pair<int32_t, uint16_t>> materials;
    // Set by the resource's finish step.
    SharedRef<TextureSet> textureSet;
    // Tiles whose cover shape has no mesher, drawn as their base or not at all.
    int32_t unshapedTiles = 0;

    uint32_t VertexCount() const { return static_cast<uint32_t>(surfaceStream.size() / kSurfaceStride); }
};

// One water vertex, 16 bytes as uploaded.
struct WaterVertex {
    int16_t x = 0;
    int16_t surface = 0;
    int16_t z = 0;
    int16_t depth = 0;
    uint8_t colour[3] = {0, 0, 0};  // linear red, green, blue
    uint8_t colourLow = 0;
    int16_t flow[2] = {0, 0};
};
static_assert(sizeof(WaterVertex) == 16);

struct WaterMesh {
    std::vector<uint16_t> indices;
    std::vector<WaterVertex> vertices;
    BoundingBox bounds = BoundingBox::Empty();
};

// What a decode hands back: per level its records and its meshed ground
// (both empty for a dropped level), and level 0's water.
struct MapSquareDecodeResult {
    std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels> levels;
    std::array<SharedRef<TerrainLevelResult>, kMapSquareLevels> terrain;
    SharedRef<WaterMesh> water;
};

class MapSquareDecodeJob final : public AssetJob {
public:
    static constexpr int32_t kTypeCode = 30;
    static constexpr int32_t kHeightStep = 32;
    // A relative height byte of 0 stands this far above its reference; so does
    // a level over a missing lower level.
    static constexpr int32_t kLevelHeight = 960;

    // Made on the main thread, which builds the shared colour table the
    // workers then only read.
    MapSquareDecodeJob();
    explicit MapSquareDecodeJob(const SharedRef<MapSquareLoadData>& loadData);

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

    // The load data's material records; empty without load data.
    const TileMaterialTable& Materials() const;

    int32_t nextFloodGroup = 2;

private:
    int32_t ReferenceHeight(int32_t level, int32_t x, int32_t z) const;
    int32_t RelativeHeight(int32_t level, int32_t x, int32_t z, uint8_t heightByte) const;
    // The file entries a grid point reads: its corner's height and its tile,
    // through the zone map when the square has one, and the zone's turn.
    struct PointSources {
        const TileEntry* height = nullptr;
        const TileEntry* tile = nullptr;
        uint32_t rotation = 0;
    };
    PointSources FindSources(int32_t level, int32_t x, int32_t z) const;
    // The empty zones of a square the server assembled take their
    // neighbours' edge heights, and the far border repeats the last row.
    void CloseSeams();
    void FillTileRecord(int32_t level, int32_t x, int32_t z, const TileEntry& tile, const TileEntry& corner,
                        uint32_t zoneRotation, TileRecord& record);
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
using TerrainLevelResultPool = SharedObjectPool<TerrainLevelResult, 32>;
using WaterMeshPool = SharedObjectPool<WaterMesh, 32>;

}  // namespace kel
