// The shadow-buffer pass's set-up and its full-screen resolve; see
// shadow_buffer_pass.h.
#include "render/passes/shadow_buffer_pass.h"

#include <cmath>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/textures/texture.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/post_pass.h"
#include "shader/shader_source.h"

namespace kel {

namespace {

// Resolves the sun's shadows for the whole screen with one quad: Execute reads the first colour
// texture and the depth texture of `input`, and the quad writes into `output`. Setup must run
// first, as it binds `output` and notes in `pushed` whether that went on the target stack; Finish
// undoes exactly that push. A missing target, texture or program ends Execute before the quad is
// drawn.
const UniformName kCustomProjectionMatrix("uCustomProjectionMatrix", kDataMat4);
const UniformName kSceneInvProjSunlightViewMatrix("uSceneInvProjSunlightViewMatrix", kDataMat4);
const UniformName kInvViewSpaceSunDirection("uInvViewSpaceSunDirection", kDataFloat4);
constexpr int kSunlightFeature = 27;
constexpr int kShadowsFeature = 28;
constexpr int kLookupScaleFeature = 85;

// The lookup scale set to the depth texture's size while the pass draws, and
// given back as it was found.
class DepthSizeScope {
public:
    // Without the block, or with a handler of another type in its place, block_ stays null and the
    // destructor has nothing to give back.
    DepthSizeScope(RenderFeatureSet& features, const Texture& depth) {
        if (!features.Initialised(kLookupScaleFeature) || !features.handlers[kLookupScaleFeature]) return;
        block_ = dynamic_cast<ViewportLookupScale*>(features.handlers[kLookupScaleFeature].get());
        if (block_ == nullptr) return;
        width_ = block_->width;
        height_ = block_->height;
        block_->SetSize(static_cast<float>(depth.desc.width), static_cast<float>(depth.desc.height));
    }
    ~DepthSizeScope() {
        if (block_ != nullptr) block_->SetSize(width_, height_);
    }
    // A copy would give the old size back a second time, possibly while the pass still draws.
    DepthSizeScope(const DepthSizeScope&) = delete;
    DepthSizeScope& operator=(const DepthSizeScope&) = delete;

private:
    ViewportLookupScale* block_ = nullptr;
    float width_ = 1.0f;
    float height_ = 1.0f;
};

}  // namespace

// Execute keeps just these bits of the view's enabled features, so switching on some other feature
// does not ask for another program.
ShadowBufferPass::ShadowBufferPass() : ScreenPass(kPassShadowBuffer) {
    for (int bit : {27, 28, 30, 31, 32, 33, 34, 65, 74, 85}) featureMask.Set(bit);
}

ShadowBufferPass::~ShadowBufferPass() {
    output.Reset();
    input.Reset();
}

void ShadowBufferPass::Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet&,
                             const RenderList&, RenderQueue&) {
    // Cleared first, so that a Finish after the early return below pops nothing.
    pushed = false;
    if (!output) return;
    if (!targets.Full()) {
        BindRenderTarget(context, output.Get());
        targets.entries[targets.count++] = output.Get();
        pushed = true;
    }
    const Texture* colour = output->colourTextures.Empty() ? nullptr : output->colourTextures[0];
    if (colour != nullptr)
        context.SetViewport(Viewport{0, 0, static_cast<int32_t>(colour->desc.width),
                                     static_cast<int32_t>(colour->desc.height), 0.0f, 1.0f});
}

void ShadowBufferPass::Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet&, RenderQueue&) {
    if (!pushed) return;
    // The flag goes down before the pop, so a second Finish cannot take another pass's target off.
    // With [A, output] on the stack the count falls from 2 to 1 and A is bound again; with nothing
    // left below, no bind happens.
    pushed = false;
    if (!targets.Empty()) --targets.count;
    if (!targets.Empty()) BindRenderTarget(context, targets.Top());
}

void ShadowBufferPass::ViewSpaceSunDirection(const float d[3], const Matrix4& view, float out[4]) {
    // Row vectors: a direction turns by the upper 3 x 3 rows.
    float v[3];
    for (int c = 0; c < 3; ++c) v[c] = d[0] * view.At(0, c) + d[1] * view.At(1, c) + d[2] * view.At(2, c);
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Scales to length 1: (0, 2, 0) under an identity view has length 2, so s is 0.5 and the
    // result (0, 1, 0, 0). A zero direction stays zero instead of dividing by zero.
    const float s = length > 0.0f ? 1.0f / length : 0.0f;
    out[0] = v[0] * s;
    out[1] = v[1] * s;
    out[2] = v[2] * s;
    out[3] = 0.0f;
}

void ShadowBufferPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                               RenderQueue&) {
    if (!output || !input) return;
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext || !renderer.programs) return;
    const Texture* normals = input->colourTextures.Empty() ? nullptr : input->colourTextures[0];
    const Texture* depth = input->depthTexture;
    if (normals == nullptr || depth == nullptr) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    DepthSizeScope lookupScale(features, *depth);
    PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());

    ShaderFeatureBits key;
    for (int w = 0; w < 2; ++w) key.words[w] = features.enabled.words[w] & featureMask.words[w];
    SharedRef<CachedProgram> record =
        renderer.programs->GetOrCreate(kProgramDeferredShadows, &features, key, layout, 0, -1);
    ShaderProgram* program = record ? renderer.programs->Prepare(record) : nullptr;
    if (program == nullptr) return;
    context.UseProgram(program);
    // A program that is not ready leaves the output without this draw; uniforms are set only past
    // this point.
    if (!program->IsReady()) return;

    program->SetUniformMatrix4(kCustomProjectionMatrix, customProjection.m, true);
    // Matrix4Invert works in place, so the list's camera matrices are copied before they are
    // inverted.
    Matrix4 inverseView = list.camera.view;
    Matrix4Invert(inverseView);
    program->SetUniformMatrix4(Uniforms::uSceneInvViewMatrix, inverseView.m, true);
    Matrix4 inverseViewProjection = list.camera.viewProjection;
    Matrix4Invert(inverseViewProjection);
    const auto* shadows = features.handlers[kShadowsFeature]
                              ? dynamic_cast<SunlightShadows*>(features.handlers[kShadowsFeature].get())
                              : nullptr;
    // With row vectors the left factor applies first: clip space to world, then world to the sun's
    // view. Without a shadow block the matrix stops at world space.
    Matrix4 toSunView = inverseViewProjection;
    if (shadows != nullptr)
        Matrix4Multiply(toSunView, inverseViewProjection, shadows->viewTransform.sunlightViewMatrix);
    program->SetUniformMatrix4(kSceneInvProjSunlightViewMatrix, toSunView.m, true);
    const auto* sun = features.handlers[kSunlightFeature]
                          ? dynamic_cast<Sunlight*>(features.handlers[kSunlightFeature].get())
                          : nullptr;
    float sunDirection[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (sun != nullptr) ViewSpaceSunDirection(sun->data.invSunDirection, list.camera.view, sunDirection);
    program->SetUniform4fv(kInvViewSpaceSunDirection, sunDirection);

    // The shadow maps keep their own units through the shadow block's bind.
    int32_t units[2];
    // Units are handed out from 1 upwards, passing over the two the shadow block holds. With
    // shadowMapUnit 1 and translucencyMapUnit 2 the numbers 2 and 3 are taken, so the normals get
    // 1 and the depth 4; a plain `if` would stop at 3.
    int32_t next = 1;
    for (int32_t& unit : units) {
        while (shadows != nullptr && (next == shadows->shadowMapUnit + 1 || next == shadows->translucencyMapUnit + 1))
            ++next;
        unit = next++;
    }
    BindPostTexture(context, *program, units[0], Uniforms::uNormalTexture, normals);
    BindPostTexture(context, *program, units[1], Uniforms::uDepthTexture, depth);
    // The bits that chose the program also choose the blocks, so the two cannot disagree.
    ShaderFeatureSet blocks;
    blocks.words[0] = key.words[0];
    blocks.words[1] = key.words[1];
    features.BindUniformBlock(context, *program, blocks);
    FinishQuad(context, *program);
}

}  // namespace kel
