// The whole-model edits the builders run on a freshly decoded model: scale,
// move, turn, recolour, retexture, lighten, fit to the terrain and stamp the
// tiles under it. Meshes first, then billboards, then triangle emitters, then
// point emitters, always.
#include <cassert>
#include <cmath>
#include <cstdint>

#include "core/math/quaternion.h"
#include "model/edit/terrain_fit.h"
#include "model/edit/terrain_height_field.h"
#include "model/model.h"

namespace kel {

namespace {

// Toward zero, with INT32_MIN for NaN and values outside the i32 range.
int32_t Truncate(double value) {
    // Written as a negated range test because NaN fails both comparisons and so returns here too.
    // Casting NaN or an out-of-range value would be undefined.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

template <typename Fn>
void ForEachEmitter(Model& model, Fn fn) {
    for (SharedRef<ModelEmitter>& e : model.triangleEmitters) fn(*e);
    for (SharedRef<ModelEmitter>& e : model.pointEmitters) fn(*e);
}

// Pairs apply one after another over the whole list, so they can chain: find {5, 9} with replace
// {9, 12} turns a 5 into 9 and then into 12. Entries beyond the shorter list are ignored.
void ReplacePairs(Vector<uint16_t>& values, std::span<const uint16_t> find,
                  std::span<const uint16_t> replace) {
    const size_t pairs = find.size() < replace.size() ? find.size() : replace.size();
    for (size_t i = 0; i < pairs; ++i)
        for (uint16_t& v : values)
            if (v == find[i]) v = replace[i];
}

// The lists are 16-bit while material ids are signed, so 0xFFFF is the lists' way to write -1.
// Without this it would be compared as 65535.
int32_t MaterialOf(uint16_t listValue) {
    return listValue == 0xFFFF ? -1 : listValue;
}

// The low seven bits are scaled in 1/128 steps and the upper bits are kept. A low part of 100
// becomes 50 with factor 64, stays 100 with 128, and with 192 reaches 150 and is held to 127.
uint16_t ScaledLightness(uint16_t colour, uint16_t factor) {
    const uint32_t scaled = ((colour & 127u) * factor) >> 7;
    return static_cast<uint16_t>((colour & ~127u) | (scaled < 127 ? scaled : 127));
}

// The tile number under a coordinate, as a byte held to [first, first + count - 1]
// and then to 63.
uint8_t TileByte(float coordinate, uint8_t origin, uint8_t first, uint8_t count) {
    // A tile is 512 units wide and the origin is counted in tiles: coordinate 700 with origin 3
    // gives 2236 / 512, about 4.37, so tile 4.
    float tile = (coordinate + origin * 512.0f) * (1.0f / 512.0f);
    // From 2^23 up a float has no fraction left, so there is nothing to floor.
    if (std::fabs(tile) < 8388608.0f) tile = std::floor(tile);
    uint8_t b = static_cast<uint8_t>(Truncate(tile));
    const uint8_t last = static_cast<uint8_t>(first + count - 1);
    if (b < first) b = first;
    if (b > last) b = last;
    if (b > 63) b = 63;
    return b;
}

}  // namespace

// Scales about the model's origin, in place, so repeated calls multiply. The model's bounds are
// not changed here.
void Model::Scale(float x, float y, float z) {
    for (ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        for (GeometryVertex& p : g.positions) {
            p.x *= x;
            p.y *= y;
            p.z *= z;
        }
        // Positions are edited directly through the geometry, so the change has to be flagged by
        // hand.
        g.vertexDataChanged = 1;
    }
    for (BillboardMeshPtr& billboard : billboards) {
        BillboardGeometry& g = billboard->Geometry();
        for (BillboardVertex& v : g.vertices) {
            v.centre[0] *= x;
            v.centre[1] *= y;
            v.centre[2] *= z;
        }
        g.vertexDataChanged = 1;
    }
    // All three points whatever the kind: a point emitter's copies stay equal.
    ForEachEmitter(*this, [&](ModelEmitter& e) {
        for (EmitterPoint& p : e.points) {
            p.x *= x;
            p.y *= y;
            p.z *= z;
        }
    });
}

void Model::Translate(float x, float y, float z) {
    for (ModelMeshPtr& mesh : meshes) mesh->Translate(x, y, z);
    for (BillboardMeshPtr& billboard : billboards) billboard->Translate(x, y, z);
    ForEachEmitter(*this, [&](ModelEmitter& e) { e.Translate(x, y, z); });
    // A box with min above max on an axis holds nothing, and it is left as it is instead of being
    // shifted.
    if (bounds.min[0] <= bounds.max[0] && bounds.min[1] <= bounds.max[1] && bounds.min[2] <= bounds.max[2]) {
        const float offset[3] = {x, y, z};
        BoundingBox::Translate(bounds, offset);
    }
}

void Model::ApplyTransform(const Quaternion& rotation) {
    for (ModelMeshPtr& mesh : meshes) mesh->Rotate(rotation, true);
    for (BillboardMeshPtr& billboard : billboards) billboard->Rotate(rotation, false);
    ForEachEmitter(*this, [&](ModelEmitter& e) { e.Rotate(rotation, false); });
}

// Colours are scaled in place, so calls compound, while each batch's tint just takes the latest
// factor. Two calls with 64 bring a lightness of 100 to 50 and then 25, with the tint at 64.
void Model::ScaleLightness(uint16_t factor) {
    for (ModelMeshPtr& mesh : meshes) {
        for (uint16_t& c : mesh->Geometry().faceColours) c = ScaledLightness(c, factor);
        for (DrawBatch& batch : mesh->drawBatches) batch.tint = factor;
    }
    for (BillboardMeshPtr& billboard : billboards) {
        for (uint16_t& c : billboard->Geometry().quadColours) c = ScaledLightness(c, factor);
        for (DrawBatch& batch : billboard->drawBatches) batch.tint = factor;
    }
}

void Model::ApplyRecolours(std::span<const uint16_t> find, std::span<const uint16_t> replace) {
    if (find.empty() || replace.empty()) return;
    for (ModelMeshPtr& mesh : meshes) ReplacePairs(mesh->Geometry().faceColours, find, replace);
    for (BillboardMeshPtr& billboard : billboards)
        ReplacePairs(billboard->Geometry().quadColours, find, replace);
}

// Pairs run in the outer loop, so they chain as in ReplacePairs: a batch changed by one pair can
// be changed again by a later one.
void Model::ApplyRetextures(std::span<const uint16_t> find, std::span<const uint16_t> replace) {
    if (find.empty()) return;
    const size_t pairs = find.size() < replace.size() ? find.size() : replace.size();
    for (ModelMeshPtr& mesh : meshes)
        for (size_t i = 0; i < pairs; ++i)
            for (DrawBatch& batch : mesh->drawBatches)
                if (batch.materialId == MaterialOf(find[i])) batch.materialId = MaterialOf(replace[i]);
    for (BillboardMeshPtr& billboard : billboards)
        for (size_t i = 0; i < pairs; ++i)
            for (DrawBatch& batch : billboard->drawBatches) {
                // The two ids are tested separately, so one pair can replace either or both in the
                // same batch.
                if (batch.materialId == MaterialOf(find[i])) batch.materialId = MaterialOf(replace[i]);
                if (batch.secondMaterialId == MaterialOf(find[i]))
                    batch.secondMaterialId = MaterialOf(replace[i]);
            }
}

// Replaces each height by what ObjectAnchorHeight returns for that point, while x and z stay. The
// old height goes in as an argument, so a second call starts from already fitted heights and not
// from the decoded shape.
void Model::FitToTerrain(int32_t mode, int32_t parameter, int32_t sizeX, int32_t sizeZ, uint8_t rotation,
                         const TerrainHeightField& ground, const TerrainHeightField& upper,
                         int32_t baseHeight) {
    TerrainFitParams params;
    params.sizeX = sizeX;
    params.sizeZ = sizeZ;
    params.rotation = rotation;
    params.base = baseHeight;
    // The bounds are read as they stand and not measured here, so they must already match the
    // geometry when this is called.
    params.heightScale = Truncate(bounds.max[1]);
    // The difference is taken first and cut to an integer after: a box from 0.8 to 10.6 gives 9,
    // where cutting each end first would give 10.
    params.modelHeight = Truncate(static_cast<double>(bounds.max[1] - bounds.min[1]));
    const auto fit = [&](float x, float y, float z) {
        return static_cast<float>(ObjectAnchorHeight(mode, parameter, params, ground, upper, Vec3f{x, y, z}));
    };
    for (ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        for (GeometryVertex& p : g.positions) p.y = fit(p.x, p.y, p.z);
        g.vertexDataChanged = 1;
    }
    for (BillboardMeshPtr& billboard : billboards) {
        BillboardGeometry& g = billboard->Geometry();
        for (BillboardVertex& v : g.vertices) v.centre[1] = fit(v.centre[0], v.centre[1], v.centre[2]);
        g.vertexDataChanged = 1;
    }
    ForEachEmitter(*this, [&](ModelEmitter& e) {
        const int count = e.IsTriangle() ? 3 : 1;
        for (int i = 0; i < count; ++i) e.points[i].y = fit(e.points[i].x, e.points[i].y, e.points[i].z);
    });
}

// Stamps the level and tile into the vertices that the batches' most detailed ranges refer to;
// billboards and emitters are not touched. A vertex shared by several triangles is written more
// than once, with the same values each time.
void Model::TileLocalLighting(uint8_t level, uint8_t originX, uint8_t originZ, uint8_t tileX, uint8_t tileZ,
                              uint8_t tilesX, uint8_t tilesZ) {
    for (ModelMeshPtr& mesh : meshes) {
        MeshGeometry& g = mesh->Geometry();
        // Taken before the batches are looked at, so each mesh needs at least one index list even
        // when it has no batches.
        const Vector<uint16_t>& full = g.indexLists[0];
        for (const DrawBatch& batch : mesh->drawBatches) {
            for (uint32_t p = batch.lods[0].first; p < batch.lods[0].end; ++p) {
                assert(p < full.Size() && full[p] < g.attributes.Size());
                const uint16_t v = full[p];
                VertexAttributes& a = g.attributes[v];
                a.unwhitenedColourLevel[3] = level;
                // The hold keeps a vertex that hangs over the edge on the object's own tiles. With
                // origin 3, first tile 3 and two tiles, x = 1100 falls on tile 5 and is stored as
                // 4.
                a.materialSlotTile[2] = TileByte(g.positions[v].x, originX, tileX, tilesX);
                a.materialSlotTile[3] = TileByte(g.positions[v].z, originZ, tileZ, tilesZ);
            }
        }
    }
}

// The value is stored as given, so 0 clears the flags. The model still takes a new revision in
// that case.
void Model::SetMeshDirtyFlag(uint8_t value) {
    for (ModelMeshPtr& mesh : meshes) mesh->Geometry().vertexDataChanged = value;
    for (BillboardMeshPtr& billboard : billboards) billboard->Geometry().vertexDataChanged = value;
    revision = NextRevision();
}

// One flagged mesh or billboard is enough, and a model with neither answers false, even right
// after SetMeshesFlagged(true).
bool Model::HasFlaggedMesh() const {
    for (const ModelMeshPtr& mesh : meshes)
        if (mesh->materialBits & ModelMesh::kMaterialFlagged) return true;
    for (const BillboardMeshPtr& billboard : billboards)
        if (billboard->materialBits & ModelMesh::kMaterialFlagged) return true;
    return false;
}

// Changes one bit and leaves the rest of materialBits alone.
void Model::SetMeshesFlagged(bool on) {
    for (ModelMeshPtr& mesh : meshes) {
        if (on)
            mesh->materialBits |= ModelMesh::kMaterialFlagged;
        else
            mesh->materialBits &= ~ModelMesh::kMaterialFlagged;
    }
    for (BillboardMeshPtr& billboard : billboards) {
        if (on)
            billboard->materialBits |= ModelMesh::kMaterialFlagged;
        else
            billboard->materialBits &= ~ModelMesh::kMaterialFlagged;
    }
}

}  // namespace kel
