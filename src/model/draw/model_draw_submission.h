// How a model's meshes and billboards become queue entries: the sub-list a
// mesh goes to, the features of each pass, the key layout and the level of
// detail. Model::SubmitDraws runs these for every visible part and pass.
// Main thread only.
#pragma once

#include <cstdint>

#include "shader/shader_feature_names.h"

namespace kel {

class PointLightBinding;
class RenderFeatureSet;
struct Matrix4;

// The point-light object at a model's position (the translation of its
// matrix), or null when no lookup is registered or none covers it.
PointLightBinding* ModelPointLights(const Matrix4& modelMatrix);

// Sets or clears one bit of a feature key.
void SetFeatureBit(ShaderFeatureBits& bits, int bit, bool on);

// The key of a model draw: marker bit 57 (passes 0 to 3) or 58 (pass 4), the
// depth, the layer L and the program number P in the layout of `sortMode`.
uint64_t ModelSortKey(uint32_t sortMode, int32_t passId, float depth, uint8_t layer, uint16_t program);

// What a main-rule pass (1 and 3) asks for, beside the view's own features.
struct MeshMainInputs {
    bool pointLights = false;
    uint64_t renderFlags = 0;
    bool animates = false;
    bool vertexGroups = false;
    bool tinted = false;
    bool reflective = false;  // reflection amount or material value above 0
    bool wholeModel = false;
    int32_t alphaMode = 0;
    float squaredDistance = 0.0f;
    float depth = 0.0f;
    bool hdrScale = false;
    bool hasTextureSet = false;
};

// Writes the wanted features of a pass 1 or 3 record and returns the active ones.
ShaderFeatureBits MeshMainFeatures(ShaderFeatureBits& wanted, const MeshMainInputs& in,
                                   const RenderFeatureSet& context);

// The pass context's fog start and shadow distance, and its volumetric test
// (true when the volumetric scattering cannot be drawn for this view).
float ContextFogStart(const RenderFeatureSet& context);
float ContextShadowDistance(const RenderFeatureSet& context);
bool ContextVolumetricTest(const RenderFeatureSet& context);

}  // namespace kel
