// Small makers for the build tests: hand-made meshes and billboards, a model
// file typed byte by byte, a material table and the palette's channels.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/math/colour_palette.h"
#include "core/memory/pooled_ptr.h"
#include "render/material_records.h"
#include "model/model.h"

namespace kel::test {

// The palette colour of an HSL value, by channel (0 red, 1 green, 2 blue).
inline uint8_t PaletteChannel(uint32_t hsl, int channel) {
    return static_cast<uint8_t>(HslToRgb(hsl) >> (16 - 8 * channel));
}

// A mesh of float positions and index list 0 (copied to all five lists), one
// batch over everything with `materialId`.
inline ModelMesh& AddMesh(Model& model, std::initializer_list<GeometryVertex> positions,
                          std::initializer_list<uint16_t> indices, int32_t materialId = -1) {
    model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    ModelMesh& mesh = *model.meshes.Back();
    MeshGeometry& g = mesh.Geometry();
    for (const GeometryVertex& v : positions) {
        g.positions.PushBack(v);
        g.attributes.PushBack(VertexAttributes{});
    }
    for (auto& list : g.indexLists) list.Assign(indices.begin(), indices.end());
    g.indexListCount = MeshGeometry::kIndexLists;
    for (size_t f = 0; f < indices.size() / 3; ++f) {
        g.faceColours.PushBack(MeshGeometry::kNoColour);
        g.faceAlpha.PushBack(MeshGeometry::kNoAlpha);
    }
    DrawBatch batch;
    batch.materialId = materialId;
    for (auto& span : batch.lods) span = {0, static_cast<uint32_t>(indices.size())};
    batch.vertices = {0, static_cast<uint32_t>(positions.size())};
    mesh.drawBatches.PushBack(batch);
    return mesh;
}

// One quad of a billboard group at `centre` with a half width and height.
inline BillboardMesh& AddBillboard(Model& model, const float centre[3], float width, float height,
                                   int32_t materialId = -1, uint16_t colour = 0, uint8_t alpha = 0xFF) {
    model.billboards.PushBack(MakePooled<BillboardMeshPool>(&model, uint16_t{1}));
    BillboardMesh& billboard = *model.billboards.Back();
    BillboardGeometry& g = billboard.Geometry();
    const float corners[4][4] = {
        {-width, -height, 0, 1}, {width, -height, 1, 1}, {width, height, 1, 0}, {-width, height, 0, 0}};
    for (const auto& c : corners) {
        BillboardVertex v;
        for (int i = 0; i < 3; ++i) v.centre[i] = centre[i];
        v.quadParameter = 3.0f;
        v.cornerOffset[0] = c[0];
        v.cornerOffset[1] = c[1];
        v.cornerU = static_cast<uint8_t>(c[2]);
        v.cornerV = static_cast<uint8_t>(c[3]);
        g.vertices.PushBack(v);
    }
    for (uint16_t i : {0, 2, 1, 0, 3, 2}) g.indices.PushBack(i);
    g.quadColours.PushBack(colour);
    g.quadAlpha.PushBack(alpha);
    DrawBatch batch;
    batch.materialId = materialId;
    batch.lods[0] = {0, 6};
    batch.vertices = {0, 4};
    billboard.drawBatches.PushBack(batch);
    return billboard;
}

// Little-endian bytes of a model file.
struct FileBytes {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v & 0xFF);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void I16(int32_t v) { U16(static_cast<uint16_t>(v)); }
};

// A plain-layout material: texture A `texture` of `size` texels, or none.
inline MaterialRecord PlainMaterial(int32_t id, int32_t texture = -1, uint32_t size = 0) {
    MaterialRecord r;
    r.defined = true;
    r.materialId = id;
    r.textureId = id;
    r.textureSize = size;
    if (texture >= 0) {
        r.textureAFlag = 1;
        r.textureAId = texture;
    }
    r.switch6 = 1;
    r.switch7 = 1;
    return r;
}

inline void FillTable(MaterialRecordTable& table, std::initializer_list<MaterialRecord> records) {
    table.records.assign(records.begin(), records.end());
    table.defaultRecord = MaterialRecord();
    table.defaultRecord.defined = true;
}

}  // namespace kel::test
