// The main colour pass; see main_colour_pass.h.
#include "render/passes/main_colour_pass.h"

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/builtin_programs.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/feature_handlers.h"
#include "render/passes/pass_states.h"
#include "render/refraction_map.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "shader/post/post_process_chain.h"

#include <algorithm>

namespace kel {

namespace {

// Both calls walk the main colour pass's own sub-lists; row only picks which visibleUntil slot is
// written. Submitters that are not drawables are passed over. Without a usable read-back, or for
// another row, the value becomes frame + 30. Otherwise at frame 100 a value of 98 or less becomes
// 130, 99 becomes 100, and 100 or more stays, so a drawable met twice in the queue ends with the
// same value.
void KeepVisibleUntil(RenderQueue& queue, int32_t row, uint32_t frame, bool usable) {
    for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) {
        for (DrawEntry& entry : queue.Get(kPassMainColour, s).entries) {
            auto* drawable = dynamic_cast<RenderDrawable*>(entry.submitter);
            if (drawable == nullptr) continue;
            uint32_t& v = drawable->visibleUntil[row];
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

void MainColourPass::Prepare(Renderer& renderer, RenderFeatureSet&, const RenderList& list,
                             RenderQueue& queue) {
    // Kept for AfterExecute, so the queue has to live at least until then.
    lastQueue = &queue;
    // Comes before the early return, so the window moves on even in a frame without frame
    // resources.
    tester.AdvanceWindow();
    if (!list.frameResources) return;
    ReadOcclusion(renderer, list, queue);
    // The depth pass's grid serves the frame when it is usable and recent;
    // its own prepare keeps row 2's values then. Otherwise this pass is the
    // source and keeps rows 3 and 2 itself.
    const bool depthSource = depthPass != nullptr && depthPass->OcclusionReadbackUsable(renderer) &&
                             depthPass->tester.HasRecentResult();
    if (depthSource) return;
    const uint32_t frame = OcclusionFrameNumber();
    KeepVisibleUntil(queue, kPassMainColour, frame, OcclusionReadbackUsable(renderer));
    KeepVisibleUntil(queue, kPassDepthNormal, frame, false);
}

void MainColourPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                             RenderQueue& queue) {
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    const bool usable = OcclusionReadbackUsable(renderer, list);
    // Culling asks for more than the read-back does: with usable true but no recent result, the
    // layers are drawn with culling off while the read-back further down is still started.
    const bool cull = usable && tester.HasRecentResult();
    const RasterState& back = PassStates::RasterCullBack(list);
    const DepthStencilState& lessWrite = PassStates::DepthLessWrite();
    const DepthStencilState& opaqueDepth = useDepthOverride ? depthOverride : lessWrite;

    PassStates::Apply(context, PassStates::BlendOff(), back, opaqueDepth);
    DrawQueueLayer(renderer, features, list, queue, 0, 1.0f, cull);
    PassStates::Apply(context, PassStates::BlendOff(), back, opaqueDepth);
    DrawQueueLayer(renderer, features, list, queue, 1, 1.0f, cull);

    // The sky and other far things, in key order, never culled.
    PassStates::Apply(context, PassStates::BlendAlpha(), back, lessWrite);
    queue.Sort(kPassMainColour, 3);
    queue.DrawSubList(renderer, list, 3, kPassMainColour, features);

    // The fog comes before the copy into the refraction map, so the map shows the fogged scene,
    // and before sub-lists 4, 5 and 2, which it therefore does not cover.
    DrawVolumetricFog(renderer, features, list, context);
    RefractionBinding* refraction = Refraction(features);
    if (refraction != nullptr && !list.viewports.Empty())
        CopySceneIntoRefraction(BuiltinPrograms::Get() != nullptr ? &BuiltinPrograms::Get()->copy : nullptr,
                                context, *refraction, list.viewports[0]);

    // The scene depth holds sub-lists 0, 1 and 3 at this point; starting later would let the draws
    // of 4, 5 and 2 count as occluders. A null texture is passed when no target is current.
    if (usable) {
        RenderTarget* scene = context.stateCache ? context.stateCache->currentRenderTarget : nullptr;
        StartReadback(renderer, features, list, queue, scene != nullptr ? scene->depthTexture : nullptr);
    }

    // The fog and the read-back apply states of their own, so the opaque state is laid down
    // afresh.
    PassStates::Apply(context, PassStates::BlendOff(), back, lessWrite);
    DrawQueueLayer(renderer, features, list, queue, 4, 1.0f, cull);
    // Sub-lists 4 and 2 are drawn a second time only when sub-list 5 holds something that can look
    // into the map.
    if (refraction != nullptr && !queue.Get(kPassMainColour, 5).entries.empty())
        DrawIntoRefraction(renderer, features, list, queue, *refraction, cull);
    PassStates::Apply(context, PassStates::BlendOff(), back, lessWrite);
    DrawQueueLayer(renderer, features, list, queue, 5, 1.0f, cull);
    PassStates::Apply(context, PassStates::BlendAlpha(), back, lessWrite);
    DrawQueueLayer(renderer, features, list, queue, 2, 1.0f, cull);

    if (copyTexture != nullptr)
        context.CopyToTexture(copyTexture, 0, 0, 0, static_cast<int32_t>(copyTexture->desc.width),
                              static_cast<int32_t>(copyTexture->desc.height));
    context.ResetVertexArray();
}

// A non-null result has a target, which DrawIntoRefraction uses without testing it.
RefractionBinding* MainColourPass::Refraction(RenderFeatureSet& features) {
    if (!features.Enabled(kFeatureRefraction) || !features.handlers[kFeatureRefraction]) return nullptr;
    auto* refraction = dynamic_cast<RefractionBinding*>(features.handlers[kFeatureRefraction].get());
    return refraction != nullptr && refraction->target ? refraction : nullptr;
}

void MainColourPass::DrawIntoRefraction(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                                        RenderQueue& queue, RefractionBinding& refraction, bool cull) {
    // Device and context are not tested here: Execute has already returned if either is missing.
    GlContext& context = *GlDevice::Get()->mainContext;
    RenderTarget* target = refraction.target.Get();
    if (target->colourTextures.Empty()) return;
    RenderTarget* scene = context.stateCache ? context.stateCache->currentRenderTarget : nullptr;
    const Texture& copy = *target->colourTextures[0];
    const auto width = static_cast<int32_t>(copy.desc.width), height = static_cast<int32_t>(copy.desc.height);
    auto* lookup = features.handlers[kFeatureViewportLookupScale]
                       ? dynamic_cast<ViewportLookupScale*>(features.handlers[kFeatureViewportLookupScale].get())
                       : nullptr;
    {
        ViewportScope viewport(context);
        context.SetViewport(Viewport{0, 0, width, height, 0.0f, 1.0f});
        BindRenderTarget(context, target);
        RenderStateScope states(context);
        const RasterState& back = PassStates::RasterCullBack(list);
        PassStates::Apply(context, PassStates::BlendOff(), back, PassStates::DepthLessWrite());
        // Shaders that look up by viewport have to see the map's size while it is the target; the
        // first viewport's size goes back in below.
        if (lookup != nullptr) lookup->SetSize(static_cast<float>(width), static_cast<float>(height));
        // The water going into the map reads neither map.
        const float drawing[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::copy(drawing, drawing + 4, refraction.waterFeatureFlags);
        DrawQueueLayer(renderer, features, list, queue, 4, 1.0f, cull);
        PassStates::Apply(context, PassStates::BlendAlpha(), back, PassStates::DepthLessWrite());
        DrawQueueLayer(renderer, features, list, queue, 2, 1.0f, cull);
        // The flags belong to the handler and outlast this call, so they return to ones before
        // Execute draws sub-list 5 into the scene.
        const float whole[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        std::copy(whole, whole + 4, refraction.waterFeatureFlags);
        if (lookup != nullptr && !list.viewports.Empty())
            lookup->SetSize(static_cast<float>(list.viewports[0].width), static_cast<float>(list.viewports[0].height));
        // Follows both layers so that the blurred levels contain them too.
        if (features.Enabled(kFeatureTransblurency) && postProcess != nullptr)
            BlurRefractionLevels(postProcess->gaussianBlur, context, refraction);
    }
    // Execute goes straight on with sub-lists 5 and 2 and binds no target itself, so the scene has
    // to be current again here.
    BindRenderTarget(context, scene);
}

// Uses the queue of the latest Prepare; with none yet, nothing is visited.
void MainColourPass::AfterExecute() {
    if (lastQueue != nullptr) VisitSubmitters(*lastQueue);
}

void MainColourPass::OnRelease() {
    if (!readback) return;
    ReleaseFrameResources();
}

// On loss the frame resources go only if the pass is enabled, but the normal-depth input is
// dropped either way. Restoring makes the frame resources again and leaves that input alone.
void MainColourPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) {
        if (enabled) ReleaseFrameResources();
        normalDepthInput.Reset();
    } else if (kind == kGlContextRestored) {
        if (enabled) CreateFrameResources();
    }
}

}  // namespace kel
