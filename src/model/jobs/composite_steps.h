// The model library's own operations that a composite build runs, each under
// the name the build calls it by. A step that lacks what it needs (the
// renderer's material table, the atlases) raises a clear error, so the build
// fails and is logged instead of publishing a model that skipped a step.
#pragma once

#include <cstdint>

#include "core/containers/zero_array.h"

namespace kel {

class Model;
class Renderer;
class TextureAtlasSet;
struct MaterialRecordTable;
struct Quaternion;

namespace composite_steps {

void Scale(Model& model, float x, float y, float z);
void Rotate(Model& model, const Quaternion& rotation);
void Translate(Model& model, float x, float y, float z);
void Recolour(Model& model, const U16Array& find, const U16Array& replace);
void Retexture(Model& model, const U16Array& find, const U16Array& replace);
void ScaleLightness(Model& model, uint16_t factor);
void SetMeshDirtyFlag(Model& model, uint8_t value);
void ComputeBounds(Model& model);
void WeldVertexGroups(Model& model);
void ApplyMaterials(Model& model, const MaterialRecordTable* materials, TextureAtlasSet* textures);
void MergeCompatibleMeshes(Model& model, TextureAtlasSet* textures);
void SortDrawBatches(Model& model);
// Face colours of the meshes and quad colours of the billboards into their
// vertex colours, by the material records of the model's batches.
void ExpandColours(Model& model, const MaterialRecordTable* materials);
void ComputeGroupCentres(Model& model);
void AssignMaterialSlots(Model& model, Renderer* renderer);
// Quantised positions, shader keys and GPU buffers.
void QuantiseAndUpload(Model& model);

}  // namespace composite_steps

}  // namespace kel
