// The offscreen draw of one model through the main colour pass.
#include "scene_draw/offscreen_model_render.h"

#include <map>

#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "model/model.h"
#include "render/passes/renderer_passes.h"
#include "render/render_feature_set.h"
#include "render/view_uniform_blocks.h"
#include "scene_draw/particle_system.h"

namespace kel {

namespace {

constexpr int kSunlightBit = 27;
constexpr int kColourPass = 3;

// What the render queues for the one model of the picture and its particles.
class OffscreenModelDrawable final : public RenderDrawable {
public:
    OffscreenModelDrawable(Model& m, ParticleSystem* p) : model(m), particles(p) {}
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override {
        // The state is tested when the draws are queued, and only the model depends on it:
        // particles are submitted even while the model is not ready.
        if (model.State() == kModelReady) model.SubmitDraws(queue, renderer, list, features, nullptr);
        if (particles != nullptr) particles->SubmitDraws(queue, renderer, list, features);
    }
    Model& model;
    ParticleSystem* particles;
};

}  // namespace

// Applies the two mesh filters of the colour pass, then asks each remaining request whether it is
// prepared. One unprepared mesh makes the answer false; a model without meshes, or with none in
// this pass, gives true.
bool OffscreenModelProgramsBuilt(const Model& model) {
    for (const ModelMeshPtr& mesh : model.meshes) {
        if ((mesh->drawState.renderFlags & kMeshFlagCpuOnly) != 0) continue;
        if ((mesh->drawState.passMask & (1u << kColourPass)) == 0) continue;
        if (!mesh->drawState.requests[kColourPass].Prepared()) return false;
    }
    return true;
}

void RenderModelOffscreen(Renderer& renderer, GlContext& context, Model& model, const OffscreenModelView& v) {
    // Leaves before the model's matrix is touched, so without passes the call changes nothing.
    if (!renderer.passes) return;
    model.matrixA = v.modelMatrix;

    RenderList list;
    RenderList::Reset(list);
    list.target = v.target;
    // A single viewport passed as a one-element range, hence the pointer just past it.
    RenderList::Assign(list, &v.viewport, &v.viewport + 1);
    ViewProjection::Set(list.camera, v.view, v.projection);
    Frustum::SetFromMatrices(list.frustum, v.view, v.projection);
    MainColourPass& pass = renderer.passes->mainColour;
    RenderList::Add(list, &pass);

    // The colour pass draws with its own depth: no pre-pass ran.
    const Renderer::ClipRect savedClip = renderer.clipRect;
    renderer.clipRect = v.clip;
    const bool savedOverride = pass.useDepthOverride;
    // Held by a counted reference, so the target cannot be freed while the pass's own reference is
    // reset for the draw.
    SharedRef<RenderTarget> savedInput = pass.normalDepthInput;
    pass.useDepthOverride = false;
    pass.normalDepthInput.Reset();
    {
        // The inner braces matter: the sunlight override and then the feature scope end at the
        // closing brace, in reverse order of construction, before the pass fields and the clip
        // rectangle are put back.
        const std::map<uint8_t, bool> requested(v.features.begin(), v.features.end());
        RenderFeatureScope features(renderer.features, requested);
        // The handler slot can be empty, in which case the override is given null.
        Sunlight* sun = renderer.features.handlers[kSunlightBit]
                            ? &renderer.features.HandlerAs<Sunlight>(kSunlightBit)
                            : nullptr;
        SunlightOverride still(sun, v.sunDirection, v.sunColour, v.secondColour);
        OffscreenModelDrawable drawable(model, v.particles);
        ViewRenderer views(renderer, context, 16);
        views.AddDrawable(&drawable);
        const uint32_t mask = 0;
        views.RunPasses(nullptr, nullptr, list, nullptr, renderer.features, true, &mask);
        // Queued entries point at the drawable on this stack frame, so they are dropped before it
        // goes out of scope.
        views.queue.Clear();
    }
    pass.useDepthOverride = savedOverride;
    pass.normalDepthInput = savedInput;
    renderer.clipRect = savedClip;
}

}  // namespace kel
