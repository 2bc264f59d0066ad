// The world view: draws the 3D world of one world scene from one camera into
// one render target. A call builds the frame's render lists in a fixed order
// (main list, shadow cascades, the optional depth-and-normal pre-pass, the
// reflection and caustics sub-views, the main colour run) and runs them on
// its two view renderers; the feature bits as they stand when the call begins,
// the device's capabilities and the mode flags decide which run.
// Main thread, the renderer's GL context current.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/scene_bounds.h"
#include "core/math/vec3f.h"
#include "core/math/view_projection.h"
#include "gl/device/gl_state_cache.h"
#include "render/water_reflection.h"
#include "render/world_view_source.h"

namespace kel {

class Renderer;
class RenderDrawable;
class RenderFeatureSet;
class RenderPass;
class RenderTarget;
class ShadowCascadePass;
class ViewRenderer;
struct RenderList;
struct RendererPasses;

// Mode flags of `WorldView::Render`.
constexpr uint32_t kWorldViewCubeFace = 1;
constexpr uint32_t kWorldViewMain = 4;
// The view slot the irradiance capture gathers its entities for.
constexpr int32_t kCaptureViewSlot = 8;

// The drawables registered with one of the world view's view renderers.
// Kept for the world scene's registration until it registers through
// `WorldView::AddDrawable`.
struct WorldViewSubPass {
    std::vector<const void*> drawables;

    // Adds the drawable only when it is not already present.
    void Register(const void* drawable) {
        if (std::find(drawables.begin(), drawables.end(), drawable) == drawables.end())
            drawables.push_back(drawable);
    }
    // Swaps with the last element, then shrinks.
    void Unregister(const void* drawable) {
        auto it = std::find(drawables.begin(), drawables.end(), drawable);
        if (it == drawables.end()) return;
        *it = drawables.back();
        drawables.pop_back();
    }
};

// One run of a view renderer, as the world view made it; kept for the last
// call so that the order of runs can be looked at.
struct WorldViewRun {
    // The ids of the passes that ran, in order.
    std::vector<int32_t> passes;
    uint32_t clearFlags = 0;
    float clearColour[4] = {0, 0, 0, 0};
    // 'A' or 'B'.
    char viewRenderer = 'B';
};

class WorldView {
public:
    explicit WorldView(Renderer* renderer);
    ~WorldView();
    WorldView(const WorldView&) = delete;
    WorldView& operator=(const WorldView&) = delete;

    // Draws the view (mode bit 0: an environment-map face; bit 2: the main
    // view of the frame). A view slot of -1 means slot 1.
    void Render(RenderTarget* target, WorldViewSource& scene, int32_t viewKey, int32_t viewSlot,
                RenderFeatureSet& features, const ViewProjection& camera, const Viewport& viewport,
                uint32_t mode);

    // Registers a drawable with both view renderers (once each).
    void AddDrawable(RenderDrawable* drawable);
    void RemoveDrawable(RenderDrawable* drawable);
    // Empties both entity lists.
    void ClearDrawLists();

    // The pre-pass rule: depth textures, a target, "GBufferNormalDepth" of the
    // target's size, and SSAO or HBAO on.
    bool UsesPrePass(const RenderTarget* target, const RenderFeatureSet& features) const;

    Renderer* renderer;
    // The renderer's passes; the world view draws nothing until they are given.
    RendererPasses* passes = nullptr;
    GatheredEntities mainEntities;
    GatheredEntities secondaryEntities;
    std::unique_ptr<ViewRenderer> viewRendererA;
    std::unique_ptr<ViewRenderer> viewRendererB;
    // Read by the shadow-caster filter during a cascade run.
    Frustum storedMainFrustum;
    ShadowCascadePass* currentCascade = nullptr;
    int32_t currentSlot = 0;
    Vec3f cascadeSunDirection{0, 0, 0};
    EntityFilter shadowCasterFilter;
    EntityFilter entityFilter;
    Vec3f sunDirection{0, 0, 0};
    Vec3f previousSunDirection{0, 0, 0};
    bool shadowReuse = false;
    bool waterInView = false;
    int32_t waterHeight = 0;
    // The mirror of the nearest water, kept from frame to frame.
    WaterReflection reflection;
    Frustum reflectionFrustum;
    // How many squares' water the last set-up looked at.
    int32_t waterSquaresSeen = 0;
    // One square's water surfaces while the set-up looks at it; kept so the
    // per-frame search reuses its room.
    std::vector<WaterSurfaceView> waterSurfaces;
    uint32_t cascadeFrames[4] = {0, 0, 0, 0};
    // The split distances of the last set-up: s[1..4] (s[0] is 0).
    float cascadeSplits[5] = {0, 0, 0, 0, 0};
    Matrix4 causticsView = Matrix4::Identity;
    ViewProjection causticsCamera;
    float reflectionClipPlane[4] = {0, 0, 0, 0};
    ViewProjection previousCamera;
    Frustum previousFrustum;
    Matrix4 previousInverseViewProjection = Matrix4::Identity;
    Frustum previousFrustum2;
    bool hasPrevious = false;

    // The sun's view this frame (the shadow atlas's light view).
    Matrix4 sunView = Matrix4::Identity;

    // The runs of the last call, in order.
    std::vector<WorldViewRun> lastRuns;
    // The pass lists of earlier calls' runs, emptied, for the next runs to
    // reuse: a view records several runs every frame.
    std::vector<std::vector<int32_t>> sparePassLists;
    // Registered drawables, handed to both view renderers once they exist.
    std::vector<RenderDrawable*> drawables;

    // Until the world scene registers through AddDrawable.
    WorldViewSubPass subPasses[2];
    std::vector<const void*> drawListA, drawListB;
    int32_t valueA = 0, valueB = 0;

private:
    bool EnsureViewRenderers();
    // Runs `list` on a view renderer the way RunPasses does and records it.
    void Run(ViewRenderer& viewRenderer, char name, const GatheredEntities* entities, RenderList& list,
             WorldViewSource& scene, RenderFeatureSet& features, bool push, uint32_t filter);
    void Record(char name, const RenderList& list, uint32_t filter);
    void AfterRun(const RenderList& list, uint32_t filter);
    void SetUpSun(WorldViewSource& scene, RenderFeatureSet& features, const RenderList& mainList);
    // Draws the due cascades into the atlas and fills both shadow blocks.
    void RunCascades(WorldViewSource& scene, RenderFeatureSet& features, RenderList& mainList,
                     int32_t viewKey);
    void AcquireRefraction(RenderFeatureSet& features);
    // Finds the nearest horizontal water in the main frustum, keeps its
    // height smooth and builds the mirrored camera and clip plane.
    void PrepareWaterReflection(RenderFeatureSet& features, const RenderList& mainList,
                                WorldViewSource& scene);
    // Draws the world mirrored in the water into the reflection target, cut
    // at the water plane.
    void RenderReflection(WorldViewSource& scene, int32_t viewKey, RenderFeatureSet& features);
    // The caustics camera straight above the water ahead of the eye, given
    // to the caustics handler.
    void SetUpCausticsCamera(RenderFeatureSet& features, const RenderList& mainList);
    // The water drawn from the caustics camera twice: once counting the sun's
    // refracted rays per texel of the count map, once turning the counts
    // into the light the lit surfaces under it read.
    void RunCaustics(WorldViewSource& scene, int32_t viewKey, RenderFeatureSet& features);
};

}  // namespace kel
