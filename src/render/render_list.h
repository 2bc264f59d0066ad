// One view to draw (camera, frustum, target, viewports, clears and the
// passes to run) and the view renderer that runs such lists: it has its
// drawables fill its render queue, lets each pass prepare, binds the list's
// target and viewports on stacks of at most 8, clears (scissored only when
// the viewport is smaller than the target), uploads the "ViewTransforms"
// block from the list's camera and runs the passes in list order.
// Main thread only, with the GL context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/containers/vector.h"
#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "gl/device/gl_state_cache.h"
#include "render/render_pass_stand_in.h"
#include "render/render_queue.h"
#include "render/render_submitters.h"

namespace kel {

class GlContext;
class RenderFeatureSet;
class RenderTarget;
class Renderer;

// x, y, width, height in pixels of the target, then the depth range: the
// record the GL context's viewport setters take.
using ViewportRect = Viewport;

// Clear flags of a render list.
constexpr uint32_t kClearListColour = 1u << 0;
constexpr uint32_t kClearListDepth = 1u << 1;
constexpr uint32_t kClearListStencil = 1u << 2;

struct RenderList {
    ViewProjection camera;
    Frustum frustum;
    // Not owned; null draws into the window's framebuffer.
    RenderTarget* target = nullptr;
    float clearColour[4] = {0, 0, 0, 0};
    uint32_t clearFlags = 0;
    float depthClearValue = 1.0f;
    int32_t stencilClearValue = 0;
    InlineVector<ViewportRect, 1> viewports;
    // Not owned; the order of Add is the order the passes prepare and run.
    InlineVector<RenderPass*, 8> passes;
    // Set: the passes use and advance their per-frame resources.
    uint8_t frameResources = 0;
    // Read by the occlusion box test (world units).
    float minimumBoxExtent = 0.0f;
    float boxStretchLimit = 0.0f;
    // Bit (pass id & 31) for every listed pass.
    uint32_t passMask = 0;
    float stippleNear[2] = {0.0f, 0.01f};
    float stippleFar[2] = {0.0f, 0.01f};
    // The world's front faces reach the screen counter-clockwise through
    // every camera the client builds (game, reflection, cube faces, sprites
    // and the minimap's upright area); a view drawn through a mirror would
    // clear it. The passes cull the other winding.
    bool frontFacesCounterClockwise = true;

    // A fresh list: identity camera and frustum, nothing to clear, no passes.
    static void Reset(RenderList& list);
    static void Add(RenderList& list, RenderPass* pass);
    // Drops the last pass and its id bit (even when another listed pass has that id).
    static void RemoveLast(RenderList& list);
    static void Assign(RenderList& list, const ViewportRect* first, const ViewportRect* last);
    // View-space depths of the near and far planes from the list's projection.
    static void GetClipDepths(const RenderList& list, float& nearDepth, float& farDepth);
    // The same from any projection: the view depths that clip depth -1 and +1
    // unproject to at the centre of the screen.
    static void ProjectionClipDepths(const Matrix4& projection, float& nearDepth, float& farDepth);
};

// The render-target stack of a view renderer: at most 8 entries, in place.
struct RenderTargetStack {
    static constexpr size_t kCapacity = 8;
    RenderTarget* entries[kCapacity] = {};
    size_t count = 0;

    bool Full() const { return count == kCapacity; }
    bool Empty() const { return count == 0; }
    RenderTarget* Top() const { return entries[count - 1]; }
};

// The bytes of the "ViewTransforms" block: the camera record, then
// "uZBufferParams" = (n * f, n - f, f, 0).
struct ViewTransformsRecord {
    ViewProjection camera;
    float zBufferParams[4];
};
static_assert(sizeof(ViewTransformsRecord) == 224, "the block's std140 size");

// Fills the block's bytes from the list's camera.
void BuildViewTransforms(const RenderList& list, ViewTransformsRecord& out);

// Whether a pass passes a filter mask (0 lets every pass through).
inline bool PassFilterAllows(const uint32_t* filter, int32_t passId) {
    return filter == nullptr || *filter == 0 || (*filter & (1u << (passId & 31))) != 0;
}

class ViewRenderer {
public:
    using ViewportList = InlineVector<ViewportRect, 1>;
    static constexpr size_t kStackCapacity = 8;

    // `context` is the renderer's GL context, which all drawing of this view
    // renderer uses; every sub-list of the queue gets room for `entries`.
    ViewRenderer(Renderer& renderer, GlContext& context, size_t entries = 0);
    virtual ~ViewRenderer();
    ViewRenderer(const ViewRenderer&) = delete;
    ViewRenderer& operator=(const ViewRenderer&) = delete;

    // A hook for the world view's renderers; empty here.
    virtual void OnEntity(RenderEntity* /*entity*/) {}
    // Has the gathered entities queue their draws for the list; empty here.
    virtual void SubmitEntities(const GatheredEntity* /*first*/, const GatheredEntity* /*last*/,
                                const RenderList& /*list*/, void* /*sceneRoot*/,
                                RenderFeatureSet& /*features*/) {}

    // Appends to list B unless already there.
    void AddDrawable(RenderDrawable* drawable);
    // One full run of a list: queue, prepare, bind and clear, passes, pop.
    void RunPasses(const GatheredEntity* first, const GatheredEntity* last, const RenderList& list,
                   void* sceneRoot, RenderFeatureSet& features, bool push, const uint32_t* passFilter);
    // The preparation half: the passes' prepare, then (with push) target,
    // viewports and clears, then the "ViewTransforms" upload.
    void RenderToTarget(GlContext& context, const RenderList& list, RenderFeatureSet& features, bool push,
                        const uint32_t* passFilter);
    // Set-up, execute and finish of each pass the filter lets through.
    void RunPassList(const RenderList& list, GlContext& context, RenderFeatureSet& features,
                     const uint32_t* passFilter);
    // Undoes one push of RenderToTarget.
    void PopTarget(GlContext& context);

    Renderer* renderer;
    GlContext* context;
    // List A is the owner's; list B is filled by AddDrawable. Not owned.
    std::vector<RenderDrawable*> drawablesA;
    std::vector<RenderDrawable*> drawablesB;
    RenderQueue queue;
    RenderTargetStack targets;
    InlineVector<ViewportList, kStackCapacity> viewportStack;
};

}  // namespace kel
