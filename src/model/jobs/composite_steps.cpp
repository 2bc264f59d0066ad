// Where a composite build reaches the rest of the model library.
#include "model/jobs/composite_steps.h"

#include <algorithm>
#include <span>

#include "core/containers/ordered_map.h"
#include "core/diag/kel_exception.h"
#include "core/math/colour_palette.h"
#include "render/material_records.h"
#include "model/jobs/model_resource.h"
#include "model/model.h"

namespace kel::composite_steps {

namespace {

// The view borrows the array's storage and copies nothing, so it is valid only while the array
// lives and keeps its size. The callers here build it inside the call that reads it.
std::span<const uint16_t> Span(const U16Array& a) {
    return std::span<const uint16_t>(a.Data(), a.Count());
}

}  // namespace

void Scale(Model& model, float x, float y, float z) {
    model.Scale(x, y, z);
}

void Rotate(Model& model, const Quaternion& rotation) {
    model.ApplyTransform(rotation);
}

void Translate(Model& model, float x, float y, float z) {
    model.Translate(x, y, z);
}

void Recolour(Model& model, const U16Array& find, const U16Array& replace) {
    model.ApplyRecolours(Span(find), Span(replace));
}

void Retexture(Model& model, const U16Array& find, const U16Array& replace) {
    model.ApplyRetextures(Span(find), Span(replace));
}

void ScaleLightness(Model& model, uint16_t factor) {
    model.ScaleLightness(factor);
}

void SetMeshDirtyFlag(Model& model, uint8_t value) {
    model.SetMeshDirtyFlag(value);
}

void ComputeBounds(Model& model) {
    model.ComputeBounds();
}

void WeldVertexGroups(Model& model) {
    model.WeldVertexGroups();
}

// Both pointers are checked before the model is touched, so a throw from this check leaves the
// model as the previous step left it.
void ApplyMaterials(Model& model, const MaterialRecordTable* materials, TextureAtlasSet* textures) {
    if (materials == nullptr || textures == nullptr)
        KEL_THROW("Composite model: materials need the renderer's material table and atlases");
    model.ApplyMaterials(*materials, *textures);
}

void MergeCompatibleMeshes(Model& model, TextureAtlasSet* textures) {
    if (textures == nullptr) KEL_THROW("Composite model: merging needs the texture atlases");
    model.MergeCompatibleMeshes(*textures);
}

void SortDrawBatches(Model& model) {
    model.SortDrawBatches();
}

// Works in two passes. The batches' material ids are first gathered into one map for the meshes to
// expand their face colours with; then the billboards' vertices are coloured directly from their
// quads, without the map. The map holds pointers to the records and owns none, so it is kept local
// to this call.
void ExpandColours(Model& model, const MaterialRecordTable* materials) {
    if (materials == nullptr) KEL_THROW("Composite model: colours need the renderer's material table");
    // Every material id of the batches, each once, with its record: the
    // table's own when it is valid, else the table's default.
    OrderedMap<int32_t, const MaterialRecord*> records;
    // Id -1 stands for no material and gets no entry. The Contains test means an id shared by many
    // batches is looked up in the table once.
    auto enter = [&](int32_t id) {
        if (id != -1 && !records.Contains(id)) records.FindOrInsert(id, &materials->Get(id));
    };
    for (ModelMeshPtr& mesh : model.meshes)
        for (const DrawBatch& b : mesh->drawBatches) enter(b.materialId);
    for (BillboardMeshPtr& billboard : model.billboards)
        for (const DrawBatch& b : billboard->drawBatches) {
            enter(b.materialId);
            // A billboard batch can name two materials, and both must be in the map.
            enter(b.secondMaterialId);
        }
    // Runs only after both gathering loops, so each mesh sees the records of the whole model and
    // not just its own.
    for (ModelMeshPtr& mesh : model.meshes) mesh->ExpandFaceColours(records);
    // Billboards take their quads' colours as they stand, six indices a quad.
    for (BillboardMeshPtr& billboard : model.billboards) {
        BillboardGeometry& g = billboard->Geometry();
        for (const DrawBatch& batch : billboard->drawBatches) {
            // The range is half open and cut to the index list: with 12 indices and an end of 18
            // the loop stops at 12. Only the first level of detail is walked.
            const uint32_t end =
                std::min<uint32_t>(batch.lods[0].end, static_cast<uint32_t>(g.indices.Size()));
            for (uint32_t i = batch.lods[0].first; i < end; ++i) {
                // An index past the vertex list is skipped, and the rest of its quad is still
                // coloured.
                if (g.indices[i] >= g.vertices.Size()) continue;
                BillboardVertex& v = g.vertices[g.indices[i]];
                // The quad number comes from the position in the whole index list, not in the
                // batch: index 13 belongs to quad 2 even when its batch starts at 12. A vertex
                // used by two quads keeps the colour written last.
                const uint32_t quad = i / 6;
                // A quad without a colour entry becomes black. The packed colour holds red in the
                // high byte, so 0x336699 is stored as 0x33, 0x66, 0x99.
                const uint32_t c = quad < g.quadColours.Size() ? HslToRgb(g.quadColours[quad]) : 0u;
                v.colour[0] = static_cast<uint8_t>(c >> 16);
                v.colour[1] = static_cast<uint8_t>(c >> 8);
                v.colour[2] = static_cast<uint8_t>(c);
                // A quad without an alpha entry is fully opaque.
                v.colour[3] = quad < g.quadAlpha.Size() ? g.quadAlpha[quad] : 0xFF;
            }
        }
    }
}

void ComputeGroupCentres(Model& model) {
    model.ComputeGroupCentres();
}

// Takes the renderer and looks up both tables itself; a null renderer yields null for each and so
// ends in the same throw.
void AssignMaterialSlots(Model& model, Renderer* renderer) {
    const MaterialRecordTable* materials = ModelMaterialsOf(renderer);
    TextureAtlasSet* atlases = ModelAtlasesOf(renderer);
    if (materials == nullptr || atlases == nullptr)
        KEL_THROW("Composite model: material slots need the renderer's material table and atlases");
    // The job has expanded the face colours already.
    model.AssignMaterialSlots(*materials, *atlases, false);
}

// Needs the main thread, since the buffers are made in the GL context. They come last, once the
// positions are quantised and the shader keys built.
void QuantiseAndUpload(Model& model) {
    model.QuantisePositions();
    model.BuildShaderKeys();
    model.CreateGpuBuffers();
}

}  // namespace kel::composite_steps
