// Where a composite build reaches the rest of the model library.
#include "model/jobs/composite_steps.h"

#include <span>
#include "core/diag/kel_exception.h"

#include "model/model.h"

namespace kel::composite_steps {

namespace {

// Not built yet: the operation named comes with its own part of the model
// library; a build that needs it fails with this error until then.
[[noreturn]] void NotBuiltYet(const char* operation) {
    KEL_THROW("Composite model: %s is not built yet", operation);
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
    model.ApplyRecolours(std::span<const uint16_t>(find.Data(), find.Count()),
                         std::span<const uint16_t>(replace.Data(), replace.Count()));
}
void Retexture(Model& model, const U16Array& find, const U16Array& replace) {
    model.ApplyRetextures(std::span<const uint16_t>(find.Data(), find.Count()),
                          std::span<const uint16_t>(replace.Data(), replace.Count()));
}
void ScaleLightness(Model& model, uint16_t factor) {
    model.ScaleLightness(factor);
}

void SetMeshDirtyFlag(Model& model, uint8_t value) {
    model.SetMeshDirtyFlag(value);
}

void ComputeBounds(Model&) {
    NotBuiltYet("Model::ComputeBounds");
}
void WeldVertexGroups(Model& model) {
    model.WeldVertexGroups();
}
void ApplyMaterials(Model&, const MaterialRecordTable*, TextureAtlasSet*) {
    NotBuiltYet("Model::ApplyMaterials");
}
void MergeCompatibleMeshes(Model& model, TextureAtlasSet* textures) {
    if (textures == nullptr) KEL_THROW("Composite model: merging needs the texture atlases");
    model.MergeCompatibleMeshes(*textures);
}
void SortDrawBatches(Model&) {
    NotBuiltYet("Model::SortDrawBatches");
}
void ExpandColours(Model&, const MaterialRecordTable*) {
    NotBuiltYet("ModelMesh::ExpandFaceColours");
}
void ComputeGroupCentres(Model&) {
    NotBuiltYet("Model::ComputeGroupCentres");
}
void AssignMaterialSlots(Model&, Renderer*) {
    NotBuiltYet("Model::AssignMaterialSlots");
}
void QuantiseAndUpload(Model&) {
    NotBuiltYet("Model::QuantisePositions");
}

}  // namespace kel::composite_steps
