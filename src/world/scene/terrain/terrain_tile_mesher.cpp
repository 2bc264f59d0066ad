// The twelve tile meshers and the level builder's vertex rules. Corners and
// interior points are named in tile units: corner k of tile (x, z) is grid
// point (x, z) + C[k], interior point (b, c) lies at (x + (b + 1) / 2,
// z + (c + 1) / 2). Every triangle lists its vertices in the order drawn.
#include "world/scene/terrain/terrain_tile_mesher.h"

#include <algorithm>
#include <memory>

namespace kel {
namespace {

struct TileOffset {
    int32_t x, z;
};
// The corners run round the tile, so adding the tile's turn to a corner number turns a shape by
// that many quarter turns.
constexpr TileOffset kCorners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
struct InteriorOffset {
    float b, c;
};
// Midpoint k lies between corners k and k + 1, in the -1..1 coordinates of EmitInteriorVertex, so
// a turn shifts it by the same amount as the corners.
constexpr InteriorOffset kEdgeMidpoints[4] = {{-1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}};

// The mask wraps the number, so callers can pass sums such as r + 3 without reducing them.
constexpr TileOffset Corner(uint32_t k) {
    return kCorners[k & 3];
}
constexpr InteriorOffset Midpoint(uint32_t k) {
    return kEdgeMidpoints[k & 3];
}

// The layer the centre of a shaped tile takes: the empty layer (no material,
// priority -1) unless a valid blending layer of priority 0 or more beats it.
const TileLayer& EmptyLayer() {
    static const TileLayer empty = [] {
        TileLayer layer;
        layer.material.materialId = -1;
        layer.blendPriority = -1;
        return layer;
    }();
    return empty;
}

// Never null: the empty layer is the first candidate and stays until one beats it. At equal
// priority base wins, as it is compared first.
const TileLayer* CentreLayer(const TileLayer* base, const TileLayer* cover) {
    return PickDominantLayer(false, {&EmptyLayer(), base, cover});
}

// The half, corner and fan shapes carry the tile's own attribute words in
// every layer they draw.
void CopyTileWords(const TileRecord& tile, TileLayer* layer) {
    // Null stands for a layer the tile does not have. The words go into the record's own slot, not
    // into a copy.
    if (layer == nullptr) return;
    layer->attributeWord = tile.slots[0].attributeWord;
    layer->attributeFloat = tile.slots[0].attributeFloat;
}

bool IsValid(const TileLayer* layer) {
    return layer != nullptr && layer->valid != 0;
}

// The interior vertex takes the centre layer's attributes only when the
// triangle's own layer blends.
const TileLayer& InteriorLayerFor(const TileLayer& triangle, const TileLayer& centre) {
    return triangle.blend ? centre : triangle;
}

// Fills everything but position and normal, which the emitters add. The slot code and map bytes
// start at 0 because PackTerrainVertex looks them up by material id.
void CopyAttributes(TerrainVertex& vertex, const TileLayer& layer) {
    vertex.materialId = layer.material.materialId;
    vertex.slotCode = 0;
    vertex.textureScale = layer.material.textureScale;
    vertex.words[0] = layer.material.colour;
    vertex.words[1] = layer.material.secondColour;
    vertex.words[2] = layer.attributeWord;
    vertex.attribute = layer.attributeFloat;
    vertex.mapBytes[0] = 0;
    vertex.mapBytes[1] = 0;
    vertex.layerBytes[0] = layer.attributeBytes[0];
    vertex.layerBytes[1] = layer.attributeBytes[1];
}

// One table per thread, because the meshers keep working state between calls: their vertex list
// and, for the fans, the edge slots. Threads sharing a mesher would overwrite each other's tiles.
struct MesherTable {
    std::array<std::unique_ptr<TileMesher>, kTileShapeCount> meshers;
    bool made = false;
};

// Destroyed at thread exit with the thread's other locals.
MesherTable& ThreadTable() {
    thread_local MesherTable table;
    return table;
}

}  // namespace

// Starts from the first candidate, even an invalid one, and replaces it with a valid, blending
// layer of higher priority. If the choice is null, the next valid layer is taken even if it does
// not blend. Blending priorities 2, 5, 5 pick the second layer, or the third when ties go to the
// later. The list must not be empty.
const TileLayer* PickDominantLayer(bool tiesToLater, std::initializer_list<const TileLayer*> candidates) {
    const TileLayer* choice = *candidates.begin();
    for (const TileLayer* candidate : candidates) {
        if (candidate == nullptr || !candidate->valid) continue;
        if (choice == nullptr) {
            choice = candidate;
            continue;
        }
        if (!candidate->blend) continue;
        if (candidate->blendPriority > choice->blendPriority ||
            (candidate->blendPriority == choice->blendPriority && tiesToLater))
            choice = candidate;
    }
    return choice;
}

// Clearing keeps the capacity, so a mesher soon stops allocating. It also ends the life of the
// list returned by the previous Build.
std::vector<TerrainVertex>& TileMesher::Begin(size_t reserve) {
    vertices_.clear();
    vertices_.reserve(reserve);
    return vertices_;
}

// ---- the level builder

const TileRecord* TerrainMeshBuilder::TileAt(int32_t x, int32_t z) const {
    // Null is the answer for a point outside the grid; callers treat it like an absent tile. The
    // row length is checked for each row.
    if (x < 0 || z < 0 || static_cast<size_t>(x) >= tiles_.size()) return nullptr;
    const std::vector<TileRecord>& row = tiles_[static_cast<size_t>(x)];
    if (static_cast<size_t>(z) >= row.size()) return nullptr;
    return &row[static_cast<size_t>(z)];
}

Vec3f TerrainMeshBuilder::CornerNormal(int32_t x, int32_t z) const {
    // Several vertices of up to four tiles meet at a corner, so its normal is worked out once and
    // kept. Points outside the grid have no cache cell and are computed each time. The cache is
    // filled from a const method without a lock, so a builder belongs to one thread.
    if (x < 0 || z < 0 || x >= kTileGridSide || z >= kTileGridSide) return ComputeCornerNormal(x, z);
    if (normals_.empty()) {
        normals_.resize(kTileGridSide * kTileGridSide);
        normalKnown_.assign(kTileGridSide * kTileGridSide, 0);
    }
    const size_t i = static_cast<size_t>(x * kTileGridSide + z);
    if (!normalKnown_[i]) {
        normals_[i] = ComputeCornerNormal(x, z);
        normalKnown_[i] = 1;
    }
    return normals_[i];
}

// Takes the slope along each axis from the two neighbouring heights, two tiles apart. With 0
// before and 1024 after along x, dx is -1024 against 2 * 512, giving about (-0.71, 0.71, 0). If a
// neighbour is absent, or the corner is on the square's edge line for that axis (1 or extent + 1),
// that axis counts as flat.
Vec3f TerrainMeshBuilder::ComputeCornerNormal(int32_t x, int32_t z) const {
    // Leaves h alone when it returns false, so a and b may be used only after both calls have
    // succeeded.
    auto presentHeight = [&](int32_t tx, int32_t tz, int32_t& h) {
        const TileRecord* tile = TileAt(tx, tz);
        if (tile == nullptr || !tile->Present()) return false;
        h = tile->slots[0].height;
        return true;
    };
    float dx = 0.0f, dz = 0.0f;
    int32_t a = 0, b = 0;
    // The square's outer corners have no neighbour on their far side.
    if (x != 1 && x != extent + 1 && extent >= x && presentHeight(x - 1, z, a) && presentHeight(x + 1, z, b))
        dx = static_cast<float>(a - b);
    if (z != 1 && z != extent + 1 && extent >= z && presentHeight(x, z - 1, a) && presentHeight(x, z + 1, b))
        dz = static_cast<float>(a - b);
    // The y part does not depend on the heights and is above zero, so the length cannot be zero.
    Vec3f normal{dx, 2.0f * static_cast<float>(tileSize), dz};
    float inverse = Vec3InverseLength(normal);
    return Vec3f{normal.x * inverse, normal.y * inverse, normal.z * inverse};
}

// Emits the vertex at grid point (x, z). A layer that does not blend is used as it is, which gives
// a hard edge. One that blends can lose the point to a stronger blending layer of the tiles around
// it, so the colours run into each other across tile borders.
void TerrainMeshBuilder::EmitCornerVertex(std::vector<TerrainVertex>& out, int32_t x, int32_t z,
                                          const TileLayer& layer) const {
    const TileRecord* here = TileAt(x, z);
    const TileLayer* chosen = &layer;
    if (layer.blend) {
        // The four tiles sharing the point, each through its own mesher; the
        // first comparison gives ties to the neighbour, later ones keep the choice.
        struct Sharer {
            int32_t dx, dz, code;
        };
        // The code is 4 plus the number that this point has among the sharing tile's corners: it
        // is corner 0 of tile (x, z), but corner 2 of the tile at (-1, -1), hence 6.
        constexpr Sharer kSharers[4] = {{0, 0, 4}, {-1, -1, 6}, {0, -1, 5}, {-1, 0, 7}};
        bool first = true;
        for (const Sharer& sharer : kSharers) {
            const TileRecord* tile = TileAt(x + sharer.dx, z + sharer.dz);
            if (tile == nullptr || !tile->Present()) continue;
            TileMesher* mesher = TerrainTileMeshers::ForShape(tile->slots[0].shape);
            if (mesher == nullptr) continue;
            // The cast only meets the signatures of BaseLayer and CoverLayer; nothing is written
            // through it here.
            TileRecord& shared = const_cast<TileRecord&>(*tile);
            const TileLayer* theirs =
                mesher->LayerAtCorner(*tile, BaseLayer(shared), CoverLayer(shared), sharer.code);
            chosen = PickDominantLayer(first, {chosen, theirs});
            first = false;
        }
    }
    TerrainVertex vertex;
    CopyAttributes(vertex, *chosen);
    vertex.x = static_cast<float>(x * tileSize);
    // A tile's height is that of its corner 0, so the record at (x, z) supplies it; without a
    // present tile the point lies at 0.
    vertex.y = here != nullptr && here->Present() ? static_cast<float>(here->slots[0].height) : 0.0f;
    vertex.z = static_cast<float>(z * tileSize);
    Vec3f normal = CornerNormal(x, z);
    vertex.nx = normal.x;
    vertex.ny = normal.y;
    vertex.nz = normal.z;
    out.push_back(vertex);
}

// Blends height, attribute and normal from the four corners, while material and colours come from
// the given layer.
void TerrainMeshBuilder::EmitInteriorVertex(std::vector<TerrainVertex>& out, const TileRecord&, int32_t x,
                                            int32_t z, const TileLayer& layer, float b, float c) const {
    struct Weighted {
        int32_t dx, dz;
        float w;
    };
    // Bilinear weights that add up to 4, hence the division by 4 below. The centre (0, 0) weighs
    // each corner 1; the edge midpoint (-1, 0) gives 2, 0, 0, 2, the mean of the two corners on
    // that edge.
    const Weighted corners[4] = {{0, 0, (1 - b) * (1 - c)},
                                 {1, 0, (1 + b) * (1 - c)},
                                 {1, 1, (1 + b) * (1 + c)},
                                 {0, 1, (1 - b) * (1 + c)}};
    float ground = 0.0f, raised = 0.0f, value = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
    bool allUnder = true;
    for (const Weighted& corner : corners) {
        const TileRecord* tile = TileAt(x + corner.dx, z + corner.dz);
        // A missing corner tile counts with heights and value 0.
        int32_t g = 0, second = 0;
        float own = 0.0f;
        if (tile != nullptr && tile->Present()) {
            const TileLayer& whole = tile->slots[0];
            g = whole.height;
            second = whole.waterFlag ? whole.waterHeight : whole.height;
            own = whole.attributeFloat;
        }
        // Corners of weight 0 have no say, so a point on an edge depends on that edge's two
        // corners alone. Ground level with the water does not count as under it.
        if (corner.w > 0.0f && !(g < second)) allUnder = false;
        ground += corner.w * static_cast<float>(g);
        raised += corner.w * static_cast<float>(std::max(g, second));
        value += corner.w * own;
        Vec3f n = CornerNormal(x + corner.dx, z + corner.dz);
        nx += corner.w * n.x;
        ny += corner.w * n.y;
        nz += corner.w * n.z;
    }
    TerrainVertex vertex;
    CopyAttributes(vertex, layer);
    // Has to follow CopyAttributes, which has just stored the layer's own value here.
    vertex.attribute = value / 4.0f;
    vertex.x = (b + 1.0f) / 2.0f * static_cast<float>(tileSize) + static_cast<float>(x * tileSize);
    // The ground height is used only if each weighted corner is under water; otherwise wet corners
    // count at their water height. For an edge midpoint with grounds 100 and 200, water at 300
    // over both gives 150, but over the first alone gives (300 + 200) / 2 = 250.
    vertex.y = (allUnder ? ground : raised) / 4.0f;
    vertex.z = (c + 1.0f) / 2.0f * static_cast<float>(tileSize) + static_cast<float>(z * tileSize);
    // A plain mean, not scaled back to unit length, so it is shorter where the corner normals
    // differ.
    vertex.nx = nx * 0.25f;
    vertex.ny = ny * 0.25f;
    vertex.nz = nz * 0.25f;
    out.push_back(vertex);
}

// Slot 0 describes the whole tile, 1 its cover, 2 its base and 3 its water. A slot that is not
// enabled is reported as null, which the meshers and PickDominantLayer accept.
TileLayer* TerrainMeshBuilder::BaseLayer(TileRecord& tile) {
    return tile.slots[2].enabled ? &tile.slots[2] : nullptr;
}

TileLayer* TerrainMeshBuilder::CoverLayer(TileRecord& tile) {
    return tile.slots[1].enabled ? &tile.slots[1] : nullptr;
}

// ---- shapes 0 and 1

const std::vector<TerrainVertex>* TileSplitMesher::Build(const TileRecord& tile, TileLayer* base,
                                                         TileLayer* cover, int32_t x, int32_t z,
                                                         TerrainMeshBuilder& builder) {
    const uint32_t r = tile.slots[0].turn;
    auto corner = [&](std::vector<TerrainVertex>& out, uint32_t k, const TileLayer& layer) {
        builder.EmitCornerVertex(out, x + Corner(k).x, z + Corner(k).z, layer);
    };
    // Shape 0 draws the whole tile from slot 0 and ignores base and cover. The split runs between
    // corners r + 1 and r + 3, so an odd turn picks the other diagonal.
    if (shape == 0) {
        const TileLayer& own = tile.slots[0];
        if (!own.valid) return nullptr;
        std::vector<TerrainVertex>& out = Begin(6);
        corner(out, r, own);
        corner(out, r + 3, own);
        corner(out, r + 1, own);
        corner(out, r + 3, own);
        corner(out, r + 2, own);
        corner(out, r + 1, own);
        return &out;
    }
    std::vector<TerrainVertex>& out = Begin(6);
    // Shape 1 uses the same diagonal: base takes the half with corner r, cover the half with r +
    // 2. An invalid layer leaves its half undrawn.
    if (IsValid(base)) {
        corner(out, r, *base);
        corner(out, r + 3, *base);
        corner(out, r + 1, *base);
    }
    if (IsValid(cover)) {
        corner(out, r + 3, *cover);
        corner(out, r + 2, *cover);
        corner(out, r + 1, *cover);
    }
    return &out;
}

const TileLayer* TileSplitMesher::LayerAtCorner(const TileRecord& tile, const TileLayer* base,
                                                const TileLayer* cover, int32_t code) const {
    if (code < 4 || code > 7) return nullptr;
    if (shape == 0) return &tile.slots[0];
    // Undoes the turn to get the corner's place in the unturned shape; the unsigned wrap and the
    // mask keep it in 0..3. With turn 1, code 4 gives (0 - 1) & 3 = 3, an end of the diagonal,
    // where both halves meet and the stronger layer answers.
    const uint32_t j = (static_cast<uint32_t>(code - 4) - tile.slots[0].turn) & 3;
    if (j == 0) return base;
    if (j == 2) return cover;
    return PickDominantLayer(false, {base, cover});
}

// ---- shape 6

const std::vector<TerrainVertex>* TileHalfMesher::Build(const TileRecord& tile, TileLayer* base,
                                                        TileLayer* cover, int32_t x, int32_t z,
                                                        TerrainMeshBuilder& builder) {
    // Done before any vertex is emitted, since the emitters copy these words out of the layers.
    CopyTileWords(tile, base);
    CopyTileWords(tile, cover);
    const uint32_t r = tile.slots[0].turn;
    const TileLayer& centre = *CentreLayer(base, cover);
    std::vector<TerrainVertex>& out = Begin(12);
    auto corner = [&](uint32_t k, const TileLayer& layer) {
        builder.EmitCornerVertex(out, x + Corner(k).x, z + Corner(k).z, layer);
    };
    auto interior = [&](uint32_t k, const TileLayer& layer) {
        builder.EmitInteriorVertex(out, tile, x, z, InteriorLayerFor(layer, centre), Midpoint(k).b,
                                   Midpoint(k).c);
    };
    // The cut joins midpoints r + 1 and r + 3. At turn 0 it runs along x + 0.5, with corners 0 and
    // 1 on the base side and 2 and 3 on the cover side.
    if (IsValid(base)) {
        interior(r + 1, *base);
        corner(r + 1, *base);
        corner(r, *base);
        interior(r + 1, *base);
        corner(r, *base);
        interior(r + 3, *base);
    }
    if (IsValid(cover)) {
        interior(r + 1, *cover);
        interior(r + 3, *cover);
        corner(r + 3, *cover);
        interior(r + 1, *cover);
        corner(r + 3, *cover);
        corner(r + 2, *cover);
    }
    return &out;
}

const TileLayer* TileHalfMesher::LayerAtCorner(const TileRecord& tile, const TileLayer* base,
                                               const TileLayer* cover, int32_t code) const {
    if (code < 4 || code > 7) return nullptr;
    const uint32_t j = (static_cast<uint32_t>(code - 4) - tile.slots[0].turn) & 3;
    // Each corner belongs wholly to one half, so no priority is compared. This must agree with the
    // halves drawn in Build.
    return j == 0 || j == 1 ? base : cover;
}

// ---- shapes 7 and 8

const std::vector<TerrainVertex>* TileCornerMesher::Build(const TileRecord& tile, TileLayer* base,
                                                          TileLayer* cover, int32_t x, int32_t z,
                                                          TerrainMeshBuilder& builder) {
    CopyTileWords(tile, base);
    CopyTileWords(tile, cover);
    const uint32_t r = tile.slots[0].turn;
    // Shapes 7 and 8 share one outline; swap decides which layer gets the cut-off corner.
    const TileLayer* cornerLayer = swap ? base : cover;
    const TileLayer* restLayer = swap ? cover : base;
    const TileLayer& centre = *CentreLayer(base, cover);
    std::vector<TerrainVertex>& out = Begin(12);
    auto corner = [&](uint32_t k, const TileLayer& layer) {
        builder.EmitCornerVertex(out, x + Corner(k).x, z + Corner(k).z, layer);
    };
    auto interior = [&](uint32_t k, const TileLayer& layer) {
        builder.EmitInteriorVertex(out, tile, x, z, InteriorLayerFor(layer, centre), Midpoint(k).b,
                                   Midpoint(k).c);
    };
    // A single triangle between corner r and the midpoints of the two edges that meet there, an
    // eighth of the tile.
    if (IsValid(cornerLayer)) {
        interior(r, *cornerLayer);
        corner(r, *cornerLayer);
        interior(r + 3, *cornerLayer);
    }
    // The remaining five-sided piece as three triangles, two of which meet in the edge from
    // midpoint r + 3 to corner r + 2.
    if (IsValid(restLayer)) {
        interior(r, *restLayer);
        corner(r + 2, *restLayer);
        corner(r + 1, *restLayer);
        interior(r, *restLayer);
        interior(r + 3, *restLayer);
        corner(r + 2, *restLayer);
        interior(r + 3, *restLayer);
        corner(r + 3, *restLayer);
        corner(r + 2, *restLayer);
    }
    return &out;
}

const TileLayer* TileCornerMesher::LayerAtCorner(const TileRecord& tile, const TileLayer* base,
                                                 const TileLayer* cover, int32_t code) const {
    if (code < 4 || code > 7) return nullptr;
    const uint32_t j = (static_cast<uint32_t>(code - 4) - tile.slots[0].turn) & 3;
    const TileLayer* cornerLayer = swap ? base : cover;
    const TileLayer* restLayer = swap ? cover : base;
    return j == 0 ? cornerLayer : restLayer;
}

// ---- the fan shapes

const std::vector<TerrainVertex>* TileFanMesher::Build(const TileRecord& tile, TileLayer* base,
                                                       TileLayer* cover, int32_t x, int32_t z,
                                                       TerrainMeshBuilder& builder) {
    const uint32_t r = tile.slots[0].turn & 3;
    for (uint32_t k = 0; k < 4; ++k) {
        TileLayer& slot = slots_[k];
        // The mesher is reused from tile to tile, so the slot is reset first; otherwise an edge
        // without a source would still hold the previous tile's layer.
        slot = TileLayer{};
        const int32_t value = edges[(k + r) & 3];
        const TileLayer* source = value == 2 ? base : value == 1 ? cover : nullptr;
        if (source == nullptr) continue;
        slot = *source;
        slot.attributeWord = tile.slots[0].attributeWord;
        slot.attributeFloat = tile.slots[0].attributeFloat;
    }
    // The slots are copies with their own words. CentreLayer chooses among the source layers, so
    // these need the tile's words too.
    CopyTileWords(tile, base);
    CopyTileWords(tile, cover);
    // Turns the centre together with the edge table. For centre (0, 1), turn 1 gives (1, 0), the
    // midpoint of edge C3-C2; in shapes 2 to 5 the table's 0 then falls on that same edge.
    float b = centreB, c = centreC;
    switch (r) {
        case 1:
            b = centreC, c = -centreB;
            break;
        case 2:
            b = -centreB, c = -centreC;
            break;
        case 3:
            b = -centreC, c = centreB;
            break;
        default:
            break;
    }
    const TileLayer& centre = *CentreLayer(base, cover);
    // Slot k runs along one tile edge: C0-C3, C3-C2, C2-C1, C1-C0.
    constexpr uint32_t kEdgeStart[4] = {0, 3, 2, 1};
    constexpr uint32_t kEdgeEnd[4] = {3, 2, 1, 0};
    std::vector<TerrainVertex>& out = Begin(12);
    for (uint32_t k = 0; k < 4; ++k) {
        const TileLayer& slot = slots_[k];
        // Skips edges of value 0 or with a missing, invalid or undrawn layer; the other edges
        // still get their triangles.
        if (!slot.enabled || !slot.valid || !slot.drawFlag) continue;
        builder.EmitInteriorVertex(out, tile, x, z, InteriorLayerFor(slot, centre), b, c);
        builder.EmitCornerVertex(out, x + Corner(kEdgeStart[k]).x, z + Corner(kEdgeStart[k]).z, slot);
        builder.EmitCornerVertex(out, x + Corner(kEdgeEnd[k]).x, z + Corner(kEdgeEnd[k]).z, slot);
    }
    return &out;
}

const TileLayer* TileFanMesher::LayerAtCorner(const TileRecord& tile, const TileLayer* base,
                                              const TileLayer* cover, int32_t code) const {
    if (code < 4 || code > 7) return nullptr;
    const uint32_t r = tile.slots[0].turn & 3;
    // The two edge slots meeting at each corner.
    constexpr uint32_t kSlotsAt[4][2] = {{0, 3}, {2, 3}, {2, 1}, {0, 1}};
    // Corner 0 ends edges C0-C3 and C1-C0, so it asks slots 0 and 3. The stronger of the two
    // layers wins, and the first listed wins a tie.
    const uint32_t* pair = kSlotsAt[code - 4];
    auto layerOf = [&](uint32_t k) { return edges[(k + r) & 3] == 2 ? base : cover; };
    return PickDominantLayer(false, {layerOf(pair[0]), layerOf(pair[1])});
}

// ---- the table

void TerrainTileMeshers::Init() {
    MesherTable& table = ThreadTable();
    if (table.made) return;
    auto fan = [](uint8_t shape, std::array<int32_t, 4> edges, float b, float c) {
        return std::make_unique<TileFanMesher>(shape, edges, b, c);
    };
    table.meshers[0] = std::make_unique<TileSplitMesher>(0);
    table.meshers[1] = std::make_unique<TileSplitMesher>(1);
    // Shapes 2 to 5 put the centre on the middle of edge C2-C1. That edge's triangle would have no
    // area, so its entry is 0 and three triangles cover the tile.
    table.meshers[2] = fan(2, {1, 1, 0, 2}, 0.0f, 1.0f);
    table.meshers[3] = fan(3, {1, 2, 0, 1}, 0.0f, 1.0f);
    table.meshers[4] = fan(4, {2, 2, 0, 1}, 0.0f, 1.0f);
    table.meshers[5] = fan(5, {2, 1, 0, 2}, 0.0f, 1.0f);
    table.meshers[6] = std::make_unique<TileHalfMesher>(6);
    // Shape 7 gives the small corner to the base layer, shape 8 to the cover.
    table.meshers[7] = std::make_unique<TileCornerMesher>(7, true);
    table.meshers[8] = std::make_unique<TileCornerMesher>(8, false);
    // The centre is at (0.25, 0.75) of the tile, so base and cover meet in a bent line from C0
    // over it to C2. In shape 9 base has the smaller part, a quarter of the tile; shape 10 swaps
    // the layers.
    table.meshers[9] = fan(9, {1, 1, 2, 2}, -0.5f, 0.5f);
    table.meshers[10] = fan(10, {2, 2, 1, 1}, -0.5f, 0.5f);
    // Four equal triangles around the middle: base takes the one at edge C0-C3, cover the other
    // three.
    table.meshers[11] = fan(11, {2, 1, 1, 1}, 0.0f, 0.0f);
    table.made = true;
}

bool TerrainTileMeshers::Made() {
    return ThreadTable().made;
}

// Makes the table on a thread's first use, so calling Init beforehand is optional. The mesher
// stays owned by the calling thread's table and must not be handed to another thread or kept past
// this one's end. A number outside the table gives null.
TileMesher* TerrainTileMeshers::ForShape(int32_t shape) {
    if (shape < 0 || shape >= kTileShapeCount) return nullptr;
    MesherTable& table = ThreadTable();
    if (!table.made) Init();
    return table.meshers[static_cast<size_t>(shape)].get();
}

}  // namespace kel
