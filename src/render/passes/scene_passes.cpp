// The reflection, depth-and-normal and caustics passes; see scene_passes.h.
#include "render/passes/scene_passes.h"

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "render/passes/pass_states.h"
#include "render/render_queue.h"
#include "render/renderer.h"

namespace kel {

namespace {

// Runs three scene passes: each takes the device's main context, applies its fixed states and
// draws its part of the queue inside a scope that puts the states back. The depth pass also binds
// its own target in PushTarget and unbinds it in PopTarget, around its Execute. It draws its two
// sub-lists, starts a read-back of the depth just drawn, then trims rows 3 and 2 with the same
// predicate, so the main colour row shrinks before it is drawn. The reflection pass tests boxes
// while drawing, and the caustics pass does not test them.
GlContext* MainContext() {
    GlDevice* device = GlDevice::Get();
    return device != nullptr ? device->mainContext.Get() : nullptr;
}

// The depth of whatever target the pass draws into now.
Texture* CurrentDepth(GlContext& context) {
    // Null when nothing is bound or the target has no depth texture; StartReadback then returns
    // without starting a copy.
    RenderTarget* target = context.stateCache ? context.stateCache->currentRenderTarget : nullptr;
    return target != nullptr ? target->depthTexture : nullptr;
}

// Handed to the queue as a void pointer. The frame number is taken once, so all entries of one
// Execute are judged against the same frame.
struct DepthPassPredicate {
    ScenePassId2* pass;
    const RenderList* list;
    uint32_t frame;
};

// Never-cull submitters pass; a submitter inside its grace window passes untested.
bool DepthPassKeeps(void* context, DrawSubmitter* submitter, DrawItem* item) {
    auto* p = static_cast<DepthPassPredicate*>(context);
    if (submitter != nullptr && (submitter->submitterFlags & kSubmitterNeverCull) != 0) return true;
    auto* drawable = dynamic_cast<RenderDrawable*>(submitter);
    // A submitter that is null or not a RenderDrawable gets 0, so its box is tested on every
    // frame. With a value of 130, frame 129 still passes untested and frame 130 is tested. An
    // entry without an item has no box and is kept.
    const uint32_t until = drawable != nullptr ? drawable->visibleUntil[kPassDepthNormal] : 0;
    if (p->frame >= until && item != nullptr) return p->pass->tester.TestBox(item->box, *p->list, 1.0f);
    return true;
}

}  // namespace

ScenePassId1::ScenePassId1(RenderTargetPool* pool) : ScenePass(kPassReflection, pool) {
    depthState.depthFunc = GL_ALWAYS;
    // Below 100 entries in its row the pass neither starts a read-back nor tests boxes.
    minimumDraws = 100;
}

void ScenePassId1::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                           RenderQueue& queue) {
    GlContext* context = MainContext();
    if (context == nullptr) return;
    RenderStateScope states(*context);
    ScissorScope scissor(*context);
    // Depth writes on first: a clear under a write mask left off clears nothing.
    PassStates::Apply(*context, PassStates::BlendOff(), PassStates::RasterCullFront(), depthState);
    context->ClearDepthStencil(0, 2, 1.0f);
    // Row 5's far things come first, as they lie in the queue.
    for (DrawEntry& entry : queue.Get(5, 3).entries) {
        // Selects on bit 57 of the sort key: a top byte of 3 is drawn here, a top byte of 1 is
        // skipped.
        if (((entry.sortKey >> 56) & 2u) == 0 || entry.item == nullptr) continue;
        // These items are drawn directly, without DrawQueueLayer, so the drawn flag is set by
        // hand.
        if (entry.submitter != nullptr) entry.submitter->submitterFlags |= kSubmitterDrawn;
        entry.item->Draw(renderer, list, 5, features);
    }
    bool cull = false;
    // `cull` stays false until the tester has a recent result, so early frames draw every box. The
    // layer states are applied after this block, since StartReadback runs the full-screen pass in
    // between.
    if (OcclusionReadbackUsable(renderer, list)) {
        StartReadback(renderer, features, list, queue, reflectionDepth);
        cull = tester.HasRecentResult();
    }
    // Chosen by the list's winding. The helper names do not match the GL constants:
    // RasterCullFront sets GL_BACK, and the default state behind RasterCullBack culls GL_FRONT.
    const RasterState& back = PassStates::RasterCullBack(list);
    const DepthStencilState& depth = PassStates::DepthLessWrite();
    PassStates::Apply(*context, PassStates::BlendOffRgb(), back, depth);
    DrawQueueLayer(renderer, features, list, queue, 0, 1.0f, cull);
    PassStates::Apply(*context, PassStates::BlendOff(), back, depth);
    DrawQueueLayer(renderer, features, list, queue, 1, 1.0f, cull);
    // Blended sub-lists go last, over the finished opaque ones, and 3 goes before 2. Blending
    // depends on order, so swapping them changes the image where they overlap.
    PassStates::Apply(*context, PassStates::BlendAlpha(), back, depth);
    DrawQueueLayer(renderer, features, list, queue, 3, 1.0f, cull);
    DrawQueueLayer(renderer, features, list, queue, 2, 1.0f, cull);
    context->ResetVertexArray();
}

void ScenePassId1::AfterExecute() {
    // Set by PrepareOcclusion and null before the first one. The queue must outlive the pass's
    // run, as only a pointer is kept.
    if (lastQueue != nullptr) VisitSubmitters(*lastQueue);
}

ScenePassId2::ScenePassId2(RenderTargetPool* pool) : ScenePass(kPassDepthNormal, pool) {
    minimumDraws = 200;
}

ScenePassId2::~ScenePassId2() {
    target.Reset();
}

void ScenePassId2::Prepare(Renderer& renderer, RenderFeatureSet&, const RenderList& list,
                           RenderQueue& queue) {
    PrepareOcclusion(renderer, list, queue);
}

// `pushed` is cleared first and set last, so a push that returns early makes PopTarget do nothing
// and leaves the stack balanced. The Full check guards the write to `entries`.
void ScenePassId2::PushTarget(GlContext& context, RenderTargetStack& targets, const RenderList& list) {
    pushed = false;
    if (!target || targets.Full()) return;
    BindRenderTarget(context, target.Get());
    targets.entries[targets.count++] = target.Get();
    savedViewport = Viewport{context.stateCache->viewport[0],   context.stateCache->viewport[1],
                             context.stateCache->viewport[2],   context.stateCache->viewport[3],
                             context.stateCache->depthRange[0], context.stateCache->depthRange[1]};
    if (!list.viewports.Empty())
        context.SetViewportArray(list.viewports.Data(), static_cast<int>(list.viewports.Size()));
    // Nothing else clears the pre-pass target, and the main colour run keeps
    // the depth it leaves: start every pre-pass from the far plane.
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context.ClearColour(clear);
    // The flags follow the depth texture's format; a target without a depth texture falls back to
    // kClearDepth.
    const uint32_t depthFlags =
        target->depthTexture != nullptr
            ? DepthClearFlagsFor(static_cast<int32_t>(target->depthTexture->desc.format))
            : kClearDepth;
    // GL clears obey the depth write mask, so a state with writes on is applied first. The scope
    // ends with this function, so that state does not leak into the pass.
    RenderStateScope states(context);
    DepthStencilState writes;
    context.ApplyDepthStencilState(writes);
    context.ClearDepthStencil(0, depthFlags, 1.0f);
    pushed = true;
}

void ScenePassId2::PopTarget(GlContext& context, RenderTargetStack& targets) {
    if (!target || !pushed) return;
    pushed = false;
    context.SetViewport(savedViewport);
    // With two entries the count drops to one and the remaining target is bound again; with one it
    // drops to zero and nothing is bound in its place.
    if (!targets.Empty()) --targets.count;
    if (!targets.Empty()) BindRenderTarget(context, targets.Top());
}

void ScenePassId2::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                           RenderQueue& queue) {
    GlContext* context = MainContext();
    if (!target || context == nullptr) return;
    RenderStateScope states(*context);
    PassStates::Apply(*context, PassStates::BlendOff(), PassStates::RasterCullBack(list),
                      PassStates::DepthLessWrite());
    DepthPassPredicate predicate{this, &list, OcclusionFrameNumber()};
    const bool usable = OcclusionReadbackUsable(renderer, list);
    const bool cull = usable && tester.HasRecentResult();
    // Culls before drawing, using an image from an earlier copy; this frame's depth does not exist
    // yet.
    FilterInStep(renderer, features, list, queue, 0, cull, &DepthPassKeeps, &predicate);
    FilterInStep(renderer, features, list, queue, 1, cull, &DepthPassKeeps, &predicate);
    // Follows both draws, so the copy holds the depth they left. It must run while the pass's
    // target is still bound, because CurrentDepth looks at the bound one.
    if (usable) StartReadback(renderer, features, list, queue, CurrentDepth(*context));
    if (usable && tester.HasRecentResult()) {
        // Both rows go through the same predicate and the same grace window, so the two passes
        // agree on what is hidden.
        queue.RemoveFailing(3, &DepthPassKeeps, &predicate);
        queue.RemoveFailing(2, &DepthPassKeeps, &predicate);
    }
    context->ResetVertexArray();
}

void ScenePassId2::AfterExecute() {
    if (lastQueue != nullptr) VisitSubmitters(*lastQueue);
}

void ScenePassId6::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                           RenderQueue& queue) {
    GlContext* context = MainContext();
    if (context == nullptr) return;
    RenderStateScope states(*context);
    // With depth off, the draws neither test against the target's depth nor change it.
    PassStates::Apply(*context, PassStates::BlendOff(), PassStates::RasterCullBack(list),
                      PassStates::DepthOff());
    queue.DrawSubList(renderer, list, 3, kPassCaustics, features);
    context->ResetVertexArray();
}

}  // namespace kel
