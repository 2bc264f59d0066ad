// Not built yet: shadow cascades. One pass per cascade (id 0) draws the
// shadow casters into its tile of the atlas; this holds the cascade's
// transforms and flags that the world view's set-up reads and writes, and
// queues and draws nothing.
#pragma once

#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "gfx/pipeline/passes/scene_pass.h"

namespace kel {

class ShadowCascadePass : public ScenePass {
public:
    ShadowCascadePass(int32_t index, RenderTargetPool* pool)
        : ScenePass(kPassShadowCascade, pool), index(index) {}
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override {
        (void)renderer, (void)features, (void)list, (void)queue;
    }
    const char* NameOcclusionResources() const override { return "ShadowOcclusion"; }
    // Frames the slice [near, far] of the main camera for the light view.
    void UpdateSlice(float nearDepth, float farDepth, const ViewProjection& camera,
                     const Matrix4& lightView) {
        (void)camera;
        sliceNear = nearDepth;
        sliceFar = farDepth;
        lightTransforms.view = lightView;
    }

    int32_t index;
    bool active = false;
    bool clearTile = false;
    uint32_t updateInterval = 1;
    float sliceNear = 0.0f;
    float sliceFar = 0.0f;
    ViewProjection lightTransforms;
    Frustum cullingFrustum;
    RenderList* mainList = nullptr;
};

}  // namespace kel
