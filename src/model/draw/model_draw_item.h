// The queued draws of a model: one ModelDrawItem per mesh and pass, one
// BillboardDrawItem per billboard and pass, from pools of their own (the heap
// while a pool is full). A mesh item draws its mesh's program for the pass
// with the model's uniforms, its pose and its atlas page, then the level of
// detail it was queued with, leaving out the parts the visibility list hides.
// Main thread only, the renderer's GL context current.
#pragma once

#include <cstdint>

#include "gl/buffers/vertex_layout.h"
#include "render/render_queue.h"
#include "model/draw/part_visibility.h"

namespace kel {

class BillboardMesh;
class GlContext;
class MeshDrawContext;
class ModelDrawContext;
class ModelMesh;
class ShaderProgram;

// The two-stream layout of mesh vertices every model program is built for
// and every mesh vertex array is set up with: stream 0 the 8-byte packed
// position, stream 1 the 24-byte attributes.
const VertexLayout& ModelMeshLayout();

// What the model draws take from the renderer's clocks and switches.
struct ModelDrawSettings {
    // Off: no draw is HDR-scaled.
    bool hdrScale = false;
    // Seconds behind "uTextureAnimationTime"; the frame step advances it.
    float textureAnimationTime = 0.0f;

    static ModelDrawSettings& Instance();
};

// The clock value the shaders get: wrapped into [0, 65535).
float WrapTextureAnimationTime(float seconds);

// "uAlphaTestThreshold" of a mesh draw (see ModelDrawItem::Draw).
float MeshAlphaTestThreshold(bool alphaEnabled, float modelFade, int32_t alphaMode, uint8_t cutoff,
                             int32_t passId, bool animationPlaying);

class ModelDrawItem final : public PooledDrawItem<ModelDrawItem, 4096> {
public:
    ModelDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    // The renderer's mesh draw context: the mesh layout and the two atlas units.
    void* GetDrawContext(Renderer& renderer) override;

    // The draw itself, given the pass's drawing context.
    void DrawWith(const MeshDrawContext* drawContext, GlContext& context, const RenderList& list,
                  int32_t passId, RenderFeatureSet& features);

    int32_t materialBits = 0;
    PartVisibilityList visibility;
    int32_t lod = 0;
    ModelMesh* mesh = nullptr;
};

// A billboard's camera-facing quads for one pass, with the model's fade and
// matrix, its bone and label animation and its atlas page.
class BillboardDrawItem final : public PooledDrawItem<BillboardDrawItem, 1024> {
public:
    BillboardDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    // The renderer's model draw context: the two billboard layouts and the atlas units.
    void* GetDrawContext(Renderer& renderer) override;

    void DrawWith(const ModelDrawContext* drawContext, GlContext& context, int32_t passId,
                  RenderFeatureSet& features);

    int32_t materialBits = 0;
    PartVisibilityList visibility;
    BillboardMesh* mesh = nullptr;
};

}  // namespace kel
