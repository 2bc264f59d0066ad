// The tile meshers: one object per cover shape (0..11) turns a tile record into
// triangles, three TerrainVertex each, with the corner and interior vertex
// rules of the level builder. The table is thread-local, so asset workers mesh
// squares at once without locks; a mesher's vertex vector holds only the
// last tile it built.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/math/vec3f.h"
#include "world/scene/level_record.h"

namespace kel {

// One generated vertex; the decode job packs it into the surface stream.
struct TerrainVertex {
    int32_t materialId = -1;
    // Filled from the level's material map when the vertex is packed.
    uint16_t slotCode = 0;
    float textureScale = 1.0f;
    // Colour (0xRRGGBBAA), second colour and the tile's attribute word.
    uint32_t words[3] = {0, 0, 0};
    // The tile's attribute float, interpolated inside the tile.
    float attribute = 0.0f;
    uint8_t mapBytes[2] = {0, 0};
    uint8_t layerBytes[2] = {0, 0};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float nx = 0.0f, ny = 0.0f, nz = 0.0f;
};

class TerrainMeshBuilder;

// The layer of a tile that blends most strongly among the candidates; null
// entries and layers that are not valid never win.
const TileLayer* PickDominantLayer(bool tiesToLater, std::initializer_list<const TileLayer*> candidates);

class TileMesher {
public:
    explicit TileMesher(uint8_t shape) : shape(shape) {}
    virtual ~TileMesher() = default;
    TileMesher(const TileMesher&) = delete;
    TileMesher& operator=(const TileMesher&) = delete;

    // The tile's triangles, or null when it makes none. `base` and `cover`
    // are the tile's layers (null when it has none); the half, corner and fan
    // shapes write the tile's attribute words into them.
    virtual const std::vector<TerrainVertex>* Build(const TileRecord& tile, TileLayer* base, TileLayer* cover,
                                                    int32_t x, int32_t z, TerrainMeshBuilder& builder) = 0;
    // The layer of this tile at corner code 4..7 (C0..C3); null for another code.
    virtual const TileLayer* LayerAtCorner(const TileRecord& tile, const TileLayer* base,
                                           const TileLayer* cover, int32_t code) const = 0;

    const uint8_t shape;

protected:
    // Empties the vector and returns it for this tile.
    std::vector<TerrainVertex>& Begin(size_t reserve);
    std::vector<TerrainVertex> vertices_;
};

// Shapes 0 (the full tile split in two) and 1 (a diagonal half each).
class TileSplitMesher final : public TileMesher {
public:
    using TileMesher::TileMesher;
    const std::vector<TerrainVertex>* Build(const TileRecord& tile, TileLayer* base, TileLayer* cover,
                                            int32_t x, int32_t z, TerrainMeshBuilder& builder) override;
    const TileLayer* LayerAtCorner(const TileRecord& tile, const TileLayer* base, const TileLayer* cover,
                                   int32_t code) const override;
};

// Shape 6: the tile cut in half across its middle.
class TileHalfMesher final : public TileMesher {
public:
    using TileMesher::TileMesher;
    const std::vector<TerrainVertex>* Build(const TileRecord& tile, TileLayer* base, TileLayer* cover,
                                            int32_t x, int32_t z, TerrainMeshBuilder& builder) override;
    const TileLayer* LayerAtCorner(const TileRecord& tile, const TileLayer* base, const TileLayer* cover,
                                   int32_t code) const override;
};

// Shapes 7 and 8: one corner cut off; the swap flag says which layer it is.
class TileCornerMesher final : public TileMesher {
public:
    TileCornerMesher(uint8_t shape, bool swap) : TileMesher(shape), swap(swap) {}
    const std::vector<TerrainVertex>* Build(const TileRecord& tile, TileLayer* base, TileLayer* cover,
                                            int32_t x, int32_t z, TerrainMeshBuilder& builder) override;
    const TileLayer* LayerAtCorner(const TileRecord& tile, const TileLayer* base, const TileLayer* cover,
                                   int32_t code) const override;
    const bool swap;
};

// Shapes 2..5 and 9..11: four triangles fanned from a centre point, one per
// edge, each edge given the base, the cover or nothing.
class TileFanMesher final : public TileMesher {
public:
    TileFanMesher(uint8_t shape, std::array<int32_t, 4> edges, float b, float c)
        : TileMesher(shape), edges(edges), centreB(b), centreC(c) {}
    const std::vector<TerrainVertex>* Build(const TileRecord& tile, TileLayer* base, TileLayer* cover,
                                            int32_t x, int32_t z, TerrainMeshBuilder& builder) override;
    const TileLayer* LayerAtCorner(const TileRecord& tile, const TileLayer* base, const TileLayer* cover,
                                   int32_t code) const override;

    // 2 the base layer, 1 the cover layer, 0 nothing.
    const std::array<int32_t, 4> edges;
    const float centreB, centreC;

private:
    std::array<TileLayer, 4> slots_;
};

// The calling thread's table of the twelve meshers.
class TerrainTileMeshers {
public:
    // Fills this thread's table; the objects go at thread exit.
    static void Init();
    static bool Made();
    // The mesher of a shape; null for a shape without one (12..63, or none).
    static TileMesher* ForShape(int32_t shape);
};

// The level being meshed: its tile records and the corner and interior
// vertex rules every mesher shares.
class TerrainMeshBuilder {
public:
    TerrainMeshBuilder(const TileGrid<TileRecord>& tiles, int32_t extent = 64, int32_t tileSize = 512)
        : extent(extent), tileSize(tileSize), tiles_(tiles) {}

    // Null outside the grid.
    const TileRecord* TileAt(int32_t x, int32_t z) const;
    // Worked out once per grid point and kept: every vertex at a point asks.
    Vec3f CornerNormal(int32_t x, int32_t z) const;
    void EmitCornerVertex(std::vector<TerrainVertex>& out, int32_t x, int32_t z,
                          const TileLayer& layer) const;
    void EmitInteriorVertex(std::vector<TerrainVertex>& out, const TileRecord& tile, int32_t x, int32_t z,
                            const TileLayer& layer, float b, float c) const;

    // The layers a record hands its mesher: the rest of a shaped tile, and
    // its shaped part; null when the slot is not enabled.
    static TileLayer* BaseLayer(TileRecord& tile);
    static TileLayer* CoverLayer(TileRecord& tile);

    const int32_t extent;
    const int32_t tileSize;

private:
    Vec3f ComputeCornerNormal(int32_t x, int32_t z) const;

    const TileGrid<TileRecord>& tiles_;
    mutable std::vector<Vec3f> normals_;
    mutable std::vector<uint8_t> normalKnown_;
};

}  // namespace kel
