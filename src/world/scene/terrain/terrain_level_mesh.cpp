// The level mesh of the decode job. Groups are meshed in number order, so each
// group's vertices lie together and a draw of one patch is one range; the
// streams are reserved for the worst case of twelve vertices a tile, so a
// square meshes without growing them.
#include "world/scene/terrain/terrain_level_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/quaternion.h"
// The material entry only, not the gathering's body: the decoders' fuzz
// build follows quoted includes to their sources.
#include <world/scene/map_square_resource.h>

namespace kel {
namespace {

constexpr int32_t kSquareTiles = 64;
constexpr int32_t kTileUnits = 512;
constexpr uint32_t kWorstVerticesPerTile = 12;
// 99 % of a full turn: a point whose corner angles add up to this lies inside.
constexpr float kInsideAngle = 6.2203536f;

// Floors before clamping, so negative fractions go down: -0.5 becomes -1. The clamp keeps the cast
// in range, since casting a float that does not fit the integer type is undefined; 40000 becomes
// 32767.
int16_t ClampI16(float value) {
    float f = std::floor(value);
    return static_cast<int16_t>(std::clamp(f, -32768.0f, 32767.0f));
}

// Rounded half away from zero, as lround, without its call.
int32_t Round(float value) {
    return static_cast<int32_t>(value >= 0.0f ? value + 0.5f : value - 0.5f);
}

// Maps -1..1 to -127..127, so -128 is not produced and both signs have the same reach: 0.5 gives
// 63.5, which rounds to 64.
int8_t SignedByte(float value) {
    return static_cast<int8_t>(std::clamp(Round(value * 127.0f), -127, 127));
}

// Stores the low byte first whatever the host's byte order; GetI16 reads the same layout back.
void PutI16(uint8_t* at, int16_t value) {
    const uint16_t bits = static_cast<uint16_t>(value);
    at[0] = static_cast<uint8_t>(bits & 0xFF);
    at[1] = static_cast<uint8_t>(bits >> 8);
}

int16_t GetI16(const uint8_t* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
}

// The group a tile is drawn in: its flood group, else 1 over a roof, else 0.
int32_t DrawGroup(const TileLayer& whole) {
    if (whole.floodGroup != -1) return whole.floodGroup;
    return whole.group == -1 ? 0 : whole.group;
}

// Picks the byte at the shift and raises it to 2.2 for a linear value in 0..1: a byte of 128 gives
// about 0.22.
float LinearChannel(uint32_t colour, int shift) {
    return std::pow(static_cast<float>((colour >> shift) & 0xFF) / 255.0f, 2.2f);
}

// The summed flow of the areas the point lies in, averaged over them.
void FlowAt(const std::vector<WaterFlowArea>& areas, float x, float z, int16_t out[2]) {
    float sum[2] = {0.0f, 0.0f};
    int32_t counted = 0;
    for (const WaterFlowArea& area : areas) {
        // An area without flow is left out before counting, so it does not thin the average of the
        // others.
        if (area.flow[0] == 0.0f && area.flow[1] == 0.0f) continue;
        const float hw = area.width * 0.5f, hl = area.length * 0.5f;
        // The area's rectangle is turned about its centre, then moved so that the point becomes
        // the origin; the turned y is dropped. Areas and point must share one origin and unit.
        const Vec3f local[4] = {{-hw, 0.0f, -hl}, {hw, 0.0f, -hl}, {hw, 0.0f, hl}, {-hw, 0.0f, hl}};
        float corners[4][2];
        for (int i = 0; i < 4; ++i) {
            Vec3f turned = local[i];
            Quat::RotateVector(turned, area.rotation);
            corners[i][0] = turned.x + area.centreX - x;
            corners[i][1] = turned.z + area.centreZ - z;
        }
        // Adds up the angles at which the point sees the four sides. From inside they make a full
        // turn, from outside less; the 1 % margin absorbs rounding.
        float angle = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float* a = corners[i];
            const float* b = corners[(i + 1) & 3];
            const float la = std::sqrt(a[0] * a[0] + a[1] * a[1]);
            const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1]);
            if (la == 0.0f || lb == 0.0f) {
                angle = kInsideAngle;  // on a corner
                break;
            }
            // Rounding can push the cosine just past 1, where acos gives NaN. NaN would not fail
            // the test below, and the point would count as inside.
            angle += std::acos(std::clamp((a[0] * b[0] + a[1] * b[1]) / (la * lb), -1.0f, 1.0f));
        }
        if (angle < kInsideAngle) continue;
        sum[0] += area.flow[0];
        sum[1] += area.flow[1];
        ++counted;
    }
    // Flows of 0.25 and 0.75 average to 0.5, stored as 1023 (0.5 * 2047, fraction cut). With no
    // area around the point the sums, and so the output, stay 0.
    if (counted > 1) {
        sum[0] /= static_cast<float>(counted);
        sum[1] /= static_cast<float>(counted);
    }
    for (int i = 0; i < 2; ++i)
        out[i] = static_cast<int16_t>(std::clamp(sum[i] * 2047.0f, -32768.0f, 32767.0f));
}

}  // namespace

void PackTerrainVertex(const TerrainVertex& vertex, const LevelMaterialMap* materials, uint8_t surface[36],
                       uint8_t position[8]) {
    using namespace terrain_vertex;
    // Not every byte is written below: the high bytes of the layer pair and the gaps between
    // fields keep this zero, so equal vertices pack to equal bytes.
    std::memset(surface, 0, 36);
    std::memset(position, 0, 8);
    // Fallbacks for a null map or an unmapped id; the tile meshers set them to 0.
    uint16_t slotCode = vertex.slotCode;
    uint8_t mapBytes[2] = {vertex.mapBytes[0], vertex.mapBytes[1]};
    if (materials != nullptr) {
        // A material the gathering did not map draws with slot 0.
        auto found = materials->find(vertex.materialId);
        if (found != materials->end()) {
            slotCode = found->second.slotCode;
            mapBytes[0] = found->second.byteA;
            mapBytes[1] = found->second.byteB;
        }
    }
    // Grid x starts one border tile early, so 512 is the square's edge: it packs as 0 - 16383 =
    // -16383. The far edge, 33280, gives 32768, is clamped to 32767 and packs as 16384.
    const int16_t x = static_cast<int16_t>(ClampI16(vertex.x - kTileUnits) - kCentreOffset);
    const int16_t y = ClampI16(vertex.y);
    const int16_t z = static_cast<int16_t>(ClampI16(vertex.z - kTileUnits) - kCentreOffset);
    PutI16(surface + kPosition, x);
    PutI16(surface + kPosition + 2, y);
    PutI16(surface + kPosition + 4, z);
    PutI16(surface + kSlotCodes, static_cast<int16_t>(slotCode));
    // The low 16 bits of the id; a vertex without a material (-1) stores 0xFFFF.
    PutI16(surface + kSlotCodes + 2, static_cast<int16_t>(vertex.materialId & 0xFFFF));
    // The two layer bytes as one 16-bit value spread over a pair of u16.
    surface[kLayerBytes] = vertex.layerBytes[0];
    surface[kLayerBytes + 2] = vertex.layerBytes[1];
    surface[kNormal] = static_cast<uint8_t>(SignedByte(vertex.nx));
    surface[kNormal + 1] = static_cast<uint8_t>(SignedByte(vertex.ny));
    surface[kNormal + 2] = static_cast<uint8_t>(SignedByte(vertex.nz));
    // BuildWaterMesh later replaces this byte for level 0 vertices below the water surface.
    surface[kDepthByte] = static_cast<uint8_t>(SignedByte(vertex.attribute));
    // Stored in eighths: 1.0 becomes 8, and scales from about 31.9 up saturate at 255.
    surface[kTextureScale] = static_cast<uint8_t>(std::clamp(Round(vertex.textureScale * 8.0f), 0, 255));
    const uint32_t colour = vertex.words[0];
    // Highest byte first. BuildWaterMesh scales the first three of these bytes by the water
    // colour's channels at shifts 24, 16 and 8, so the order must stay the same in both.
    surface[kColour] = static_cast<uint8_t>(colour >> 24);
    surface[kColour + 1] = static_cast<uint8_t>(colour >> 16);
    surface[kColour + 2] = static_cast<uint8_t>(colour >> 8);
    surface[kColour + 3] = static_cast<uint8_t>(colour);
    // The terrain programs blend three atlas slots by these weights. A
    // vertex names one material: its slot takes the whole weight, and the
    // other two (the material id and the layer bytes read as slots) none.
    surface[kLighting] = 255;
    surface[kLighting + 1] = 0;
    surface[kLighting + 2] = 0;
    // Regroups the two bytes by nibble, low halves in the first byte and high halves in the
    // second: 0x12 and 0x34 become 0x42 and 0x31.
    surface[kMaterialBytes] = static_cast<uint8_t>((mapBytes[0] & 0x0F) | (mapBytes[1] & 0x0F) << 4);
    surface[kMaterialBytes + 1] = static_cast<uint8_t>((mapBytes[0] >> 4) | (mapBytes[1] >> 4) << 4);
    surface[kMaterialFlags] = static_cast<uint8_t>((vertex.materialId != -1 ? 1 : 0));
    // The same three values as in the surface vertex, so both streams place the vertex at the same
    // point.
    PutI16(position, x);
    PutI16(position + 2, y);
    PutI16(position + 4, z);
}

// Works in two passes: the first finds the highest draw group, so that the ranges can be sized;
// the second meshes the tiles group by group and appends the packed vertices. The level must have
// tile records, which are dereferenced unchecked.
SharedRef<TerrainLevelResult> BuildTerrainLevelResult(const LevelRecord& level, int32_t levelIndex,
                                                      const MapSquareLoadData& loadData) {
    SharedRef<TerrainLevelResult> result = MakePooledShared<TerrainLevelResultPool>();
    TerrainLevelResult& out = *result;
    // Not const, because most shapes write the tile's attribute words into its base and cover
    // layers while meshing. Two threads must therefore not mesh the same record at once.
    TileGrid<TileRecord>& tiles = *level.tileRecords;
    const LevelMaterialMap* materials =
        levelIndex >= 0 && levelIndex < kMapSquareLevels && loadData.levelMaterials[levelIndex]
            ? loadData.levelMaterials[levelIndex].Get()
            : nullptr;
    if (materials != nullptr)
        for (const auto& [id, entry] : *materials) out.materials.emplace_back(id, entry.slotCode);

    // Draw groups: 0 open ground, 1 over a roof, 2 and up the flood groups.
    int32_t largest = 0;
    bool grouped = false;
    // Indices 1..64 are the square's own tiles. The border rows 0 and 65 are not drawn here; the
    // builder reads them for corner heights and layers.
    for (int32_t x = 1; x <= kSquareTiles; ++x)
        for (int32_t z = 1; z <= kSquareTiles; ++z) {
            const TileRecord& tile = tiles[x][z];
            if (!tile.Present()) continue;
            int32_t group = DrawGroup(tile.slots[0]);
            largest = std::max(largest, group);
            if (tile.slots[0].floodGroup > 0) grouped = true;
        }
    // Group g sits at index g, so a number that no tile uses still has a range, with no vertices.
    // Group 0 exists even for an empty level.
    out.groups.resize(static_cast<size_t>(largest) + 1);
    for (int32_t g = 0; g <= largest; ++g) out.groups[g].group = g;
    // Made only if some tile has a positive flood group. It shares the tile grid's indices, border
    // included, and its byte cells hold numbers above 255 as 255.
    if (grouped)
        out.patchGrid =
            std::make_shared<TileGrid<uint8_t>>(kTileGridSide, std::vector<uint8_t>(kTileGridSide, 0));

    // 64 * 64 * 12 = 49152 vertices. That also stays below 65536, which the 16-bit water indices
    // depend on.
    const size_t worst = static_cast<size_t>(kSquareTiles) * kSquareTiles * kWorstVerticesPerTile;
    out.surfaceStream.reserve(worst * TerrainLevelResult::kSurfaceStride);
    out.positionStream.reserve(worst * TerrainLevelResult::kPositionStride);

    TerrainTileMeshers::Init();
    // One builder serves all groups because it caches corner normals; the tile heights must not
    // change while it lives.
    TerrainMeshBuilder builder(tiles, kSquareTiles, kTileUnits);
    // Each pass walks the whole square but takes just the tiles of its own group, so a tile is
    // drawn in one pass and the group's vertices follow each other.
    for (int32_t g = 0; g <= largest; ++g) {
        TerrainGroupRange& range = out.groups[g];
        range.firstVertex = out.VertexCount();
        for (int32_t z = 1; z <= kSquareTiles; ++z)
            for (int32_t x = 1; x <= kSquareTiles; ++x) {
                TileRecord& tile = tiles[x][z];
                if (!tile.Present() || DrawGroup(tile.slots[0]) != g) continue;
                // Counted before meshing, so tiles that yield no vertices are included; the tile
                // box below leaves them out.
                ++range.tileCount;
                // The grid names flood groups only: a tile over a roof that
                // joined none keeps 0, as open ground does.
                if (out.patchGrid && tile.slots[0].floodGroup > 0)
                    (*out.patchGrid)[x][z] = static_cast<uint8_t>(std::min(tile.slots[0].floodGroup, 255));
                // The decode gives a cover shape without a mesher the full-tile
                // shape; a record that still names none draws nothing.
                TileMesher* mesher = TerrainTileMeshers::ForShape(tile.slots[0].shape);
                if (mesher == nullptr) {
                    ++out.unshapedTiles;
                    continue;
                }
                // The returned list belongs to the mesher and is refilled by its next Build, so it
                // has to be packed before moving on to another tile.
                const std::vector<TerrainVertex>* made =
                    mesher->Build(tile, TerrainMeshBuilder::BaseLayer(tile),
                                  TerrainMeshBuilder::CoverLayer(tile), x, z, builder);
                if (made == nullptr || made->empty()) continue;
                // Must be taken before the resize, while the stream's size still marks where this
                // tile's vertices begin.
                const size_t first = out.surfaceStream.size() / TerrainLevelResult::kSurfaceStride;
                out.surfaceStream.resize(out.surfaceStream.size() +
                                         made->size() * TerrainLevelResult::kSurfaceStride);
                out.positionStream.resize(out.positionStream.size() +
                                          made->size() * TerrainLevelResult::kPositionStride);
                for (size_t k = 0; k < made->size(); ++k) {
                    uint8_t* surface =
                        out.surfaceStream.data() + (first + k) * TerrainLevelResult::kSurfaceStride;
                    uint8_t* position =
                        out.positionStream.data() + (first + k) * TerrainLevelResult::kPositionStride;
                    PackTerrainVertex((*made)[k], materials, surface, position);
                    // The bounds come from the packed values, so they include the centring and
                    // clamping and match what the streams hold.
                    const float point[3] = {static_cast<float>(GetI16(position)),
                                            static_cast<float>(GetI16(position + 2)),
                                            static_cast<float>(GetI16(position + 4))};
                    BoundingBox::ExtendByPoint(out.bounds, point);
                }
                // Local tiles, inclusive.
                if (range.x1 < range.x0) {
                    // x1 below x0 marks a box that holds no tile yet; the first meshed tile sets
                    // both ends. Grid index 1 is local tile 0.
                    range.x0 = range.x1 = x - 1;
                    range.z0 = range.z1 = z - 1;
                } else {
                    range.x0 = std::min(range.x0, x - 1);
                    range.x1 = std::max(range.x1, x - 1);
                    range.z0 = std::min(range.z0, z - 1);
                    range.z1 = std::max(range.z1, z - 1);
                }
            }
        range.vertexCount = out.VertexCount() - range.firstVertex;
    }

    out.groundHeights = level.groundHeights;
    out.tileFlags = level.tileFlags;
    if (levelIndex == 0) {
        out.waterSurface = level.waterSurface;
        out.waterMask = level.waterMask;
    }
    return result;
}

// Reads the packed ground back as a list of separate triangles, so it must follow
// BuildTerrainLevelResult for the same record. It also edits that stream: a second run would
// darken the ground again.
SharedRef<WaterMesh> BuildWaterMesh(TerrainLevelResult& level0, const LevelRecord& record,
                                    const MapSquareLoadData& loadData) {
    using namespace terrain_vertex;
    SharedRef<WaterMesh> mesh = MakePooledShared<WaterMeshPool>();
    const uint32_t count = level0.VertexCount();
    mesh->vertices.reserve(count);
    mesh->indices.reserve(count);
    // Without a surface or tile records the caller still gets a mesh, just an empty one.
    if (!record.waterSurface || !record.tileRecords) return mesh;
    const TileGrid<int32_t>& surfaceGrid = *record.waterSurface;
    const TileGrid<TileRecord>& tiles = *record.tileRecords;
    // Local units to grid index: 511 gives 1, 512 gives 2, 32767 gives 64. A point on a tile line
    // belongs to the tile on its higher side.
    auto tileUnder = [&](int32_t local) { return std::clamp(local / kTileUnits + 1, 0, kTileGridSide - 1); };

    struct Probe {
        int32_t localX, localZ, ground, surface;
        const TileRecord* tile;
        bool under;
    };
    // A triangle is probed whole before anything is written, since one vertex under water decides
    // for all three.
    for (uint32_t first = 0; first + 3 <= count; first += 3) {
        Probe probes[3];
        bool any = false;
        for (uint32_t i = 0; i < 3; ++i) {
            const uint8_t* v = level0.surfaceStream.data() + (first + i) * TerrainLevelResult::kSurfaceStride;
            Probe& p = probes[i];
            p.localX = GetI16(v + kPosition) + kCentreOffset;
            p.ground = GetI16(v + kPosition + 2);
            p.localZ = GetI16(v + kPosition + 4) + kCentreOffset;
            p.surface = MapSquareDecodeJob::GetSideHeight(surfaceGrid, p.localX, p.localZ).height;
            // Looked up by the vertex's place, not by the tile that made the triangle, so the
            // three vertices can read different tiles.
            p.tile = &tiles[tileUnder(p.localX)][tileUnder(p.localZ)];
            // At the surface itself is not under water.
            p.under = p.tile->slots[3].enabled && p.ground < p.surface;
            any = any || p.under;
        }
        // A triangle across the shoreline is kept whole, so the water sheet runs on into the
        // ground instead of stopping short of it.
        if (!any) continue;
        for (uint32_t i = 0; i < 3; ++i) {
            Probe& p = probes[i];
            uint8_t* v = level0.surfaceStream.data() + (first + i) * TerrainLevelResult::kSurfaceStride;
            // Zero or negative for the dry vertices of a shoreline triangle; those keep their
            // ground colour.
            const int32_t depth = p.surface - p.ground;
            const uint32_t colour = p.tile->slots[3].material.colour;
            const float linear[3] = {LinearChannel(colour, 24), LinearChannel(colour, 16),
                                     LinearChannel(colour, 8)};
            WaterVertex water;
            water.x = GetI16(v + kPosition);
            water.surface = static_cast<int16_t>(std::clamp(p.surface, -32768, 32767));
            water.z = GetI16(v + kPosition + 4);
            water.depth = static_cast<int16_t>(std::clamp(depth, -32768, 32767));
            for (int c = 0; c < 3; ++c)
                water.colour[c] = static_cast<uint8_t>(std::clamp(std::lround(linear[c] * 255.0f), 0l, 255l));
            // The low byte is passed on unconverted; the three above it go through the 2.2 curve.
            water.colourLow = static_cast<uint8_t>(colour & 0xFF);
            const int32_t tx = p.localX / kTileUnits, tz = p.localZ / kTileUnits;
            // Vertices at local 0..511 on either axis are in tile 0 and keep the flow that a new
            // WaterVertex starts with.
            if (!loadData.flowAreas.empty() && tx != 0 && tx != kSquareTiles && tz != 0 && tz != kSquareTiles)
                FlowAt(loadData.flowAreas, static_cast<float>(p.localX), static_cast<float>(p.localZ),
                       water.flow);
            // Under water the ground darkens with depth; above it stays as it is.
            if (depth > 0) {
                // Half the depth, full at 254 and deeper: a depth of 100 stores 50.
                v[kDepthByte] = static_cast<uint8_t>(std::min(depth / 2, 127));
                for (int c = 0; c < 3; ++c) {
                    // A channel of linear value 0.25 keeps full brightness down to depth 1024 and
                    // is halved at 2048. The minimum stops shallow water from brightening the
                    // ground.
                    const float scale = std::min(1.0f, linear[c] * 4096.0f / static_cast<float>(depth));
                    v[kColour + c] = static_cast<uint8_t>(static_cast<float>(v[kColour + c]) * scale);
                }
            }
            const float point[3] = {static_cast<float>(water.x), static_cast<float>(water.surface),
                                    static_cast<float>(water.z)};
            BoundingBox::ExtendByPoint(mesh->bounds, point);
            // Taken before the push, when the size equals the index the new vertex will get.
            mesh->indices.push_back(static_cast<uint16_t>(mesh->vertices.size()));
            mesh->vertices.push_back(water);
        }
    }
    return mesh;
}

}  // namespace kel
