// One sun shadow cascade (pass id 0): it draws row 0 of the queue (the shadow
// casters) into its tile of the shadow atlas, seen from the sun through a
// projection fitted to its slice of the camera frustum. The world view
// refits due cascades (`UpdateSlice`) and runs them; the atlas owns them.
// Cascades never read back occlusion. Main thread.
#pragma once

#include <string>

#include "core/math/bounds.h"
#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "gl/device/gl_state_cache.h"
#include "render/passes/scene_pass.h"

namespace kel {

class ShadowAtlas;
struct SunlightShadowsData;

// A shadow data block several views may read in place of their own, with the
// frame it was last filled on.
struct SharedShadowBlock {
    const SunlightShadowsData* block = nullptr;
    int32_t stamp = 0;
};

// The smallest of three spheres around the points: box centre, centroid and
// an incremental fit from the farthest pair of axis extremes.
struct SliceSphere {
    Vec3f centre{0, 0, 0};
    float radius = 0.0f;
    static SliceSphere Around(const Vec3f* points, int32_t count);
};

class ShadowCascadePass : public ScenePass {
public:
    ShadowCascadePass(int32_t cascade, ShadowAtlas* atlas);

    // Frames the slice [near, far] of the main camera for the light view.
    void UpdateSlice(float nearDepth, float farDepth, const ViewProjection& camera, const Matrix4& lightView);
    void Prepare(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    // Viewport, the tile's clear, the fit to the queued casters and the
    // "ViewTransforms" upload.
    void Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet& features,
               const RenderList& list, RenderQueue& queue) override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;
    // Names the resources and asks about read-back, but makes nothing.
    void CreateFrameResources() override;
    const char* NameOcclusionResources() const override { return resourceName.c_str(); }
    // Fits the projection to the slice bounds and the queued boxes of row 0
    // (no GL); Setup's step 3 to 7.
    void FitToQueue(const RenderQueue& queue);
    // The block this cascade's receivers read: its own, or the shared one
    // while sharing is on for it and the shared block is at most 9 frames old.
    const SunlightShadowsData* SelectShadowBlock(const SharedShadowBlock& shared, int32_t frameCounter) const;

    // Whether any cascade may take the shared block.
    static inline bool shadowSharing = false;

    int32_t index;
    ShadowAtlas* atlas;
    float sliceNear = 0.0f;
    float sliceFar = 0.0f;
    float boundsMin[4] = {0, 0, 0, 1};
    float boundsMax[4] = {0, 0, 0, 1};
    // Light view, projection and view-projection.
    ViewProjection lightTransforms;
    // World space.
    Bounds sliceBox{};
    SliceSphere sliceSphere;
    Frustum cullingFrustum;
    Viewport viewport;
    bool active = false;
    bool clearTile = false;
    bool gridReady = false;
    bool occlusionFlag = false;
    const SunlightShadowsData* ownShadowBlock = nullptr;
    // Both must be set for the cascade to share.
    bool shareEnabled[2] = {false, false};
    bool shareReady = false;
    // The list the world view ran the cascade from.
    RenderList* mainList = nullptr;
    std::string resourceName;
    // Set by CreateFrameResources: the device could read back.
    bool readbackPossible = false;
};

}  // namespace kel
