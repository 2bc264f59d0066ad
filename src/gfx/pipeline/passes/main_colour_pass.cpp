// The main colour pass; see main_colour_pass.h.
#include "gfx/pipeline/passes/main_colour_pass.h"

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/pipeline/passes/pass_states.h"
#include "gfx/pipeline/render_list.h"
#include "gfx/pipeline/render_queue.h"

namespace kel {

namespace {

// Stamps the drawables queued for the main colour pass; `row` selects which pass's stamp is
// written, not which queue is read. Submitters that are not drawables are passed over.
void KeepVisibleUntil(RenderQueue& queue, int32_t row, uint32_t frame, bool usable) {
    for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) {
        for (DrawEntry& entry : queue.Get(kPassMainColour, s).entries) {
            auto* drawable = dynamic_cast<RenderDrawable*>(entry.submitter);
            if (drawable == nullptr) continue;
            uint32_t& v = drawable->visibleUntil[row];
            // At frame 100, another row or an unusable grid always gives 130. Otherwise a stamp of
            // 98 or less becomes 130, 99 becomes 100, and 100 or more stays.
            if (row != kPassMainColour || !usable)
                v = frame + 30;
            else if (v < frame - 1)
                v = frame + 30;
            else if (v < frame)
                v = frame;
        }
    }
}

}  // namespace

MainColourPass::MainColourPass(RenderTargetPool* pool, PostProcessChain* postProcess)
    : ScenePass(kPassMainColour, pool), postProcess(postProcess) {
    depthState.depthWrite = false;
    depthState.depthFunc = GL_LEQUAL;
    minimumDraws = 200;
}

MainColourPass::~MainColourPass() {
    secondTarget.Reset();
    normalDepthInput.Reset();
}

// Runs before `Execute` and keeps the queue's address for `AfterExecute`, so the queue must live
// until then. The tester's window moves on even when the list has no frame resources.
void MainColourPass::Prepare(Renderer& renderer, RenderFeatureSet&, const RenderList& list,
                             RenderQueue& queue) {
    lastQueue = &queue;
    tester.AdvanceWindow();
    if (!list.frameResources) return;
    ReadOcclusion(renderer, list, queue);
    // The depth pass's grid stands in when it is usable and recent.
    const bool depthSource = depthPass != nullptr && depthPass->OcclusionReadbackUsable(renderer) &&
                             depthPass->tester.HasRecentResult();
    if (!depthSource) return;
    const uint32_t frame = OcclusionFrameNumber();
    KeepVisibleUntil(queue, kPassMainColour, frame, OcclusionReadbackUsable(renderer));
    // Passing false gives the depth pass's row the full 30 frames, whatever its old stamp.
    KeepVisibleUntil(queue, kPassDepthNormal, frame, false);
}

void MainColourPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                             RenderQueue& queue) {
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    const bool usable = OcclusionReadbackUsable(renderer, list);
    // Culling needs a usable grid and a recent result; lacking either, `cull` is false for every
    // layer.
    const bool cull = usable && tester.HasRecentResult();
    const RasterState& back = PassStates::RasterCullBack(list);
    const DepthStencilState& lessWrite = PassStates::DepthLessWrite();
    // The override reaches layers 0 and 1 only; later layers use the plain less-and-write state.
    const DepthStencilState& opaqueDepth = useDepthOverride ? depthOverride : lessWrite;

    PassStates::Apply(context, PassStates::BlendOff(), back, opaqueDepth);
    DrawQueueLayer(renderer, features, list, queue, 0, 1.0f, cull);
    // Set again before each layer, so it does not depend on the state the previous layer's draws
    // left behind.
    PassStates::Apply(context, PassStates::BlendOff(), back, opaqueDepth);
    DrawQueueLayer(renderer, features, list, queue, 1, 1.0f, cull);

    // The sky and other far things, in key order, never culled.
    PassStates::Apply(context, PassStates::BlendAlpha(), back, lessWrite);
    queue.Sort(kPassMainColour, 3);
    queue.DrawSubList(renderer, list, 3, kPassMainColour, features);

    // Comes after the sky and before layers 4, 5 and 2, so those three are drawn over the fog.
    DrawVolumetricFog(renderer, features, list, context);
    // Not built yet: the refraction copy and its blurred levels (they come
    // with their effect); that bit draws nothing here.

    if (usable) {
        // The depth is taken here, before layers 4, 5 and 2 can add theirs. Without a state cache
        // or a bound target a null texture is passed.
        RenderTarget* scene = context.stateCache ? context.stateCache->currentRenderTarget : nullptr;
        StartReadback(renderer, features, list, queue, scene != nullptr ? scene->depthTexture : nullptr);
    }

    PassStates::Apply(context, PassStates::BlendOff(), back, lessWrite);
    DrawQueueLayer(renderer, features, list, queue, 4, 1.0f, cull);
    PassStates::Apply(context, PassStates::BlendOff(), back, lessWrite);
    DrawQueueLayer(renderer, features, list, queue, 5, 1.0f, cull);
    PassStates::Apply(context, PassStates::BlendAlpha(), back, lessWrite);
    // Blended draws come last because they mix with the colours already in the target.
    DrawQueueLayer(renderer, features, list, queue, 2, 1.0f, cull);

    // Copied after the last layer so that it holds the whole image; the texture's own size sets
    // the area.
    if (copyTexture != nullptr)
        context.CopyToTexture(copyTexture, 0, 0, 0, static_cast<int32_t>(copyTexture->desc.width),
                              static_cast<int32_t>(copyTexture->desc.height));
    context.ResetVertexArray();
}

// Works on the queue that `Prepare` stored, and does nothing if `Prepare` has not yet run.
void MainColourPass::AfterExecute() {
    if (lastQueue != nullptr) VisitSubmitters(*lastQueue);
}

// An absent readback is taken to mean there are no frame resources to release.
void MainColourPass::OnRelease() {
    if (!readback) return;
    ReleaseFrameResources();
}

// A disabled pass neither releases nor creates frame resources here. The normal-depth input is
// dropped in both cases, and the restore does not bring it back.
void MainColourPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) {
        if (enabled) ReleaseFrameResources();
        normalDepthInput.Reset();
    } else if (kind == kGlContextRestored) {
        if (enabled) CreateFrameResources();
    }
}

}  // namespace kel
