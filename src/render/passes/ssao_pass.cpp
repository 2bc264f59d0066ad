// The ambient-occlusion pass's draws and its noise textures; see ssao_pass.h.
#include "render/passes/ssao_pass.h"

#include <GL/glew.h>

#include <cmath>

#include "core/math/matrix4.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"
#include "shader/shader_source.h"

namespace kel {

namespace {

// Draws ambient occlusion from the pre-pass's normals and depth into `output`, by one of two
// programs that a process-wide mode selects. CreateNoiseTextures must have succeeded beforehand,
// or Execute just clears the output to white. Setup and Finish bracket the draw by pushing and
// popping the output on the target stack. The second mode can go on to blur its result in two
// draws, through a pooled target and back into the output.
constexpr int32_t kSsaoBlurVertical = 93;
constexpr int32_t kSsaoMultisample = 74;
constexpr int32_t kSsaoLookupScale = 85;
constexpr float kMinSamples = 4.0f;
constexpr float kBaseSamples = 10.0f;

// The occlusion target's own blur partner, pooled by this name.
constexpr const char* kSsaoBlurName = "SSAOBlur";

// The blur's four values: the view depth's (n * f, n - f, f), then sharpness.
const UniformName kGeometryAwareBlurParams{"uGeometryAwareBlurParams", kDataFloat4};

// Shared by every instance of the pass. A value other than the two known modes is stored as it is,
// and Execute then draws nothing.
int32_t gAmbientOcclusionMode = SsaoPass::kModeSsao;

// The fixed 30-bit sequence: the same textures on every start.
struct NoiseSequence {
    uint32_t s = 123456789u;
    uint32_t Draw() {
        // The product is formed in 64 bits, where a 25-bit factor times a 30-bit state fits, and
        // the mask keeps the low 30 bits. The first value handed out is already one step past the
        // seed.
        s = static_cast<uint32_t>((31415821ull * s + 1ull) & ((1ull << 30) - 1));
        return s;
    }
};

// Folds "no target" and "no colour texture" into one null, so callers need a single test.
const Texture* FirstColour(const RenderTarget* target) {
    return target != nullptr && !target->colourTextures.Empty() ? target->colourTextures[0] : nullptr;
}

BoundTexture Bound(const Texture& texture) {
    return BoundTexture{texture.Name(), texture.target};
}

// The lookup-scale block holds the pre-pass's size while the pass runs and
// the view's again afterwards.
class LookupScaleScope {
public:
    // The old size is read before it is overwritten. If the block is missing or of another type,
    // block_ stays null and the destructor leaves things alone.
    LookupScaleScope(RenderFeatureSet& features, const Texture& depth) {
        if (!features.Initialised(kSsaoLookupScale) || !features.handlers[kSsaoLookupScale]) return;
        block_ = dynamic_cast<ViewportLookupScale*>(features.handlers[kSsaoLookupScale].get());
        if (block_ == nullptr) return;
        width_ = block_->width;
        height_ = block_->height;
        block_->SetSize(static_cast<float>(depth.desc.width), static_cast<float>(depth.desc.height));
    }
    ~LookupScaleScope() {
        if (block_ != nullptr) block_->SetSize(width_, height_);
    }
    // Two live copies would both write the size back, the later one perhaps over a newer value.
    LookupScaleScope(const LookupScaleScope&) = delete;
    LookupScaleScope& operator=(const LookupScaleScope&) = delete;

private:
    ViewportLookupScale* block_ = nullptr;
    float width_ = 1.0f;
    float height_ = 1.0f;
};

}  // namespace

int32_t AmbientOcclusionMode() {
    return gAmbientOcclusionMode;
}

void SetAmbientOcclusionMode(int32_t mode) {
    gAmbientOcclusionMode = mode;
}

SsaoPass::SsaoPass() : ScreenPass(kPassAmbientOcclusion) {
    // ProgramKey sets no bits besides these three, and it masks its result with them.
    featureMask.Set(kSsaoMultisample).Set(kSsaoLookupScale).Set(kSsaoBlurVertical);
}

SsaoPass::~SsaoPass() {
    rotationNoise.Destroy();
    offsets.Destroy();
    output.Reset();
    depthInput.Reset();
}

void SsaoPass::Setup(GlContext& context, RenderTargetStack& targets, RenderFeatureSet&, const RenderList&,
                     RenderQueue&) {
    pushed = false;
    // Binding and pushing go together: with a full stack neither happens, and Finish then has
    // nothing to undo. The viewport is left to Execute, which takes it from the list.
    if (!output || targets.Full()) return;
    BindRenderTarget(context, output.Get());
    targets.entries[targets.count++] = output.Get();
    pushed = true;
}

void SsaoPass::Finish(GlContext& context, RenderTargetStack& targets, RenderFeatureSet&, RenderQueue&) {
    if (!pushed) return;
    // Lowered before the pop, so that calling Finish twice removes one entry, not two. If the
    // stack is then empty, the output simply stays bound.
    pushed = false;
    if (!targets.Empty()) --targets.count;
    if (!targets.Empty()) BindRenderTarget(context, targets.Top());
}

ShaderFeatureBits SsaoPass::ProgramKey(const RenderFeatureSet& features, bool vertical) const {
    ShaderFeatureBits key;
    // Multisampling and direction describe the pass's own inputs, whatever
    // the view has switched on; only the lookup scale is the view's.
    const Texture* depth = depthInput ? depthInput->depthTexture : nullptr;
    // A four-sample depth texture sets the multisample bit, a single-sample one does not. A
    // vertical blur over the former, with the view's lookup scale on, gives the key {74, 85, 93}.
    if (depth != nullptr && depth->desc.samples >= 2) key.Set(kSsaoMultisample);
    if (vertical) key.Set(kSsaoBlurVertical);
    if (features.Enabled(kSsaoLookupScale)) key.Set(kSsaoLookupScale);
    for (int w = 0; w < 2; ++w) key.words[w] &= featureMask.words[w];
    return key;
}

namespace {

// The program of `type` for `key`, current and with the view's blocks bound,
// or null while it cannot draw.
ShaderProgram* UseProgram(GlContext& context, Renderer& renderer, RenderFeatureSet& features, uint32_t type,
                          const ShaderFeatureBits& key, const VertexLayout& layout) {
    SharedRef<CachedProgram> record = renderer.programs->GetOrCreate(type, &features, key, layout, 0, -1);
    ShaderProgram* program = record ? renderer.programs->Prepare(record) : nullptr;
    if (program == nullptr) return nullptr;
    context.UseProgram(program);
    // The blocks are bound only to a program that is ready. Callers treat null as "skip this
    // draw", so the same draw can be tried again on a later frame.
    if (!program->IsReady()) return nullptr;
    ShaderFeatureSet blocks;
    blocks.words[0] = key.words[0];
    blocks.words[1] = key.words[1];
    features.BindUniformBlock(context, *program, blocks);
    return program;
}

// Apart from the inverse, which is computed for the pass, these are borrowed pointers: the list,
// the pass and the textures must outlive the struct.
struct CommonInputs {
    const Matrix4* projection;
    Matrix4 inverseProjection;
    const Matrix4* quadProjection;
    const Texture* normals;
    const Texture* depth;
};

void SetCommonInputs(GlContext& context, ShaderProgram& program, const CommonInputs& in) {
    program.SetUniformMatrix4(Uniforms::uSceneProjectionMatrix, in.projection->m, true);
    program.SetUniformMatrix4(Uniforms::uProjectionMatrix, in.quadProjection->m, true);
    program.SetUniformMatrix4(Uniforms::uSceneInvProjMatrix, in.inverseProjection.m, true);
    // Units 1 and 2 are taken here and unit 3 is left for the noise texture; the blur keeps depth
    // on 2 and puts its source on 3.
    context.BindTextureUnit1(Bound(*in.normals), program.GetUniformLocation(Uniforms::uNormalTexture));
    context.BindTextureUnit2(Bound(*in.depth), program.GetUniformLocation(Uniforms::uDepthTexture));
}

}  // namespace

// Draws into whatever target the caller has bound, which must not hold `source`: GL leaves reading
// a texture while rendering to it undefined.
void SsaoPass::DrawBlur(GlContext& context, Renderer& renderer, RenderFeatureSet& features, const Texture& source,
                        bool vertical, float n, float f, float sharpness) {
    const Texture* depth = depthInput ? depthInput->depthTexture : nullptr;
    if (depth == nullptr || !renderer.programs) return;
    ShaderProgram* program = UseProgram(context, renderer, features, kProgramSsaoBlur,
                                        ProgramKey(features, vertical), layout);
    if (program == nullptr) return;
    program->SetUniformMatrix4(Uniforms::uProjectionMatrix, customProjection.m, true);
    context.BindTextureUnit2(Bound(*depth), program->GetUniformLocation(Uniforms::uDepthTexture));
    context.BindTextureUnit3(Bound(source), program->GetUniformLocation(Uniforms::uSSAOTexture));
    program->SetUniform4f(kGeometryAwareBlurParams, n * f, n - f, f, sharpness);
    FinishQuad(context, *program);
}

void SsaoPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list, RenderQueue&) {
    GlDevice* device = GlDevice::Get();
    if (!output || !depthInput || device == nullptr || !device->mainContext || !renderer.programs) return;
    const Texture* normals = FirstColour(depthInput.Get());
    const Texture* depth = depthInput->depthTexture;
    const Texture* occlusion = FirstColour(output.Get());
    // The output's own texture is needed as well, because the blur reads it and copies its
    // description.
    if (normals == nullptr || depth == nullptr || occlusion == nullptr) return;
    GlContext& context = *device->mainContext;
    RenderStateScope states(context);
    if (!list.viewports.Empty())
        context.SetViewportArray(list.viewports.Data(), static_cast<int>(list.viewports.Size()));
    // Without its noise the pass cannot sample: "no occlusion" rather than
    // last frame's.
    if (rotationNoise.Name() == 0 || offsets.Name() == 0) {
        const float open[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());
        context.ClearColour(open);
        return;
    }
    LookupScaleScope lookupScale(features, *depth);
    PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());
    // Without a quad nothing can be drawn, so this ends the pass before a program is looked up.
    // FinishQuad asks again, and a live buffer answers at once.
    if (!quad.Ensure()) return;

    // The inverse starts as a copy of the projection, because the next line inverts it in place
    // and the list's camera must stay as it is.
    CommonInputs common{&list.camera.projection, list.camera.projection, &customProjection, normals, depth};
    Matrix4Invert(common.inverseProjection);
    float n = 0.0f, f = 0.0f;
    RenderList::GetClipDepths(list, n, f);
    const SsaoSettings& settings = renderer.ssaoSettings;
    const int32_t mode = AmbientOcclusionMode();
    if (mode == kModeSsao) {
        ShaderProgram* program =
            UseProgram(context, renderer, features, kProgramSsao, ProgramKey(features, false), layout);
        if (program == nullptr) return;
        SetCommonInputs(context, *program, common);
        program->SetUniform1f(Uniforms::uZFar, f - n);
        program->SetUniform1f(Uniforms::uMinSamples, kMinSamples);
        program->SetUniform1f(Uniforms::uBaseSamples, kBaseSamples);
        // The size of one noise texel in texture coordinates: the 4 x 4 texture gives 0.25 both
        // ways.
        program->SetUniform2f(Uniforms::uInverseNoiseTexSize, 1.0f / static_cast<float>(offsets.desc.width),
                              1.0f / static_cast<float>(offsets.desc.height));
        context.BindTextureUnit3(Bound(offsets), program->GetUniformLocation(Uniforms::uNoiseTexture));
        program->SetUniform4f(Uniforms::uParams, settings.ssaoRadiusScale, settings.ssaoIntensity,
                              settings.ssaoBias, settings.ssaoRadiusScale * settings.ssaoRadiusFactor);
        FinishQuad(context, *program);
        // This mode ends here; the blur below belongs to the other one.
        return;
    }
    if (mode != kModeHbao) return;
    ShaderProgram* program =
        UseProgram(context, renderer, features, kProgramHbao, ProgramKey(features, false), layout);
    if (program == nullptr) return;
    SetCommonInputs(context, *program, common);
    context.BindTextureUnit3(Bound(rotationNoise), program->GetUniformLocation(Uniforms::uNoiseTexture));
    const float r = settings.hbaoRadius;
    // The second value is worked out once here instead of in the shader: a radius of 2 gives
    // -0.25. The radius must not be zero, as its square is the divisor.
    program->SetUniform4f(Uniforms::uParams, r, -1.0f / (r * r), settings.hbaoAngleBias, settings.hbaoPower);
    FinishQuad(context, *program);
    // With the blur off or no pool to borrow from, the unblurred occlusion already in the output
    // is the result.
    if (settings.blur == 0 || !renderer.targetPool) return;

    SharedRef<RenderTarget> blurred;
    TextureDesc none;
    none.width = occlusion->desc.width;
    none.height = occlusion->desc.height;
    // The partner takes the output's own description, so the two match in size and format and the
    // blur does not rescale.
    renderer.targetPool->Acquire(blurred, kSsaoBlurName, GL_TEXTURE_2D, occlusion->desc, 1, none, 0);
    const Texture* between = FirstColour(blurred.Get());
    // No partner texture means no blur; the output keeps what was just drawn.
    if (between == nullptr) {
        renderer.targetPool->Release(blurred);
        return;
    }
    // The blur goes output to partner, then partner to output with the direction switched, so
    // neither draw reads the texture it writes. It also leaves the output bound, as Setup had it.
    BindRenderTarget(context, blurred.Get());
    DrawBlur(context, renderer, features, *occlusion, false, n, f, settings.sharpness);
    BindRenderTarget(context, output.Get());
    DrawBlur(context, renderer, features, *between, true, n, f, settings.sharpness);
    // Given back only after the second draw has read it, since the pool may then hand it to
    // another user.
    renderer.targetPool->Release(blurred);
}

// Fills 16 texels of three floats, then 16 texels of two. The draw order is part of the result:
// changing how many values the first loop takes changes the second texture too.
void SsaoPass::NoiseTexels(float rotation[48], float offsetValues[32]) {
    NoiseSequence sequence;
    // One over 2^30, which brings a 30-bit value into the range 0 to 1.
    constexpr double kScale = 1.0 / 1073741824.0;
    for (int i = 0; i < 16; ++i) {
        const uint32_t a = sequence.Draw();
        const uint32_t b = sequence.Draw();
        // The largest draw, just under 2^30, gives about 0.7854, an eighth of a turn. A draw of
        // 2^29 gives 0.3927, stored as cosine 0.924 and sine 0.383.
        const float angle = 7.3145906e-10f * static_cast<float>(a);
        rotation[3 * i] = std::cos(angle);
        rotation[3 * i + 1] = std::sin(angle);
        rotation[3 * i + 2] = static_cast<float>(b * kScale);
    }
    for (int i = 0; i < 32; ++i) offsetValues[i] = static_cast<float>(sequence.Draw() * kScale);
}

// Makes both textures or neither, and needs a current GL context. On false Execute falls back to
// its white clear.
bool SsaoPass::CreateNoiseTextures() {
    // A second creation (a new context after the start's) must not leak the first names.
    ReleaseGpuObjects();
    float rotation[48];
    float offsetValues[32];
    NoiseTexels(rotation, offsetValues);
    TextureDesc desc;
    desc.width = 4;
    desc.height = 4;
    desc.format = TextureFormat::RGB32F;
    TextureLevelList rotationLevels;
    rotationLevels.Add(rotation);
    // The byte count matches the format: 4 x 4 texels of three floats are 192 bytes here, and of
    // two floats 128 bytes below.
    const bool a = rotationNoise.Create(desc, &rotationLevels, sizeof rotation);
    desc.format = TextureFormat::RG32F;
    TextureLevelList offsetLevels;
    offsetLevels.Add(offsetValues);
    const bool b = offsets.Create(desc, &offsetLevels, sizeof offsetValues);
    if (a && b) {
        // Point sampling with repeat also before the render start-up made
        // the presets: the shaders pick texels by whole-pixel coordinates.
        static const RenderStatePresets fallback;
        // The presets may not exist yet; the fallback is static, so the reference taken from it
        // stays valid.
        const RenderStatePresets* presets = RenderStatePresets::Get();
        const SamplerState& point = (presets != nullptr ? *presets : fallback).sampler[kSamplerPointRepeat];
        rotationNoise.ApplySampler(point);
        offsets.ApplySampler(point);
        return true;
    }
    // One texture without the other is of no use to the pass, so a half success is undone.
    rotationNoise.Destroy();
    offsets.Destroy();
    return false;
}

void SsaoPass::ReleaseGpuObjects() {
    // The quad's buffer is not released here, because it handles a lost context itself.
    rotationNoise.Destroy();
    offsets.Destroy();
}

void SsaoPass::OnDeviceEvent(int32_t kind) {
    if (kind == kGlContextLost) ReleaseGpuObjects();
    // The noise comes from a fixed seed, so the textures made after a restore hold the same texels
    // as before and the picture does not change.
    if (kind == kGlContextRestored) CreateNoiseTextures();
}

}  // namespace kel
