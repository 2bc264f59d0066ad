// The depth-packing pass of the occlusion read-back; see full_screen_pass.h.
#include "render/passes/full_screen_pass.h"

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/uniform_name.h"
#include "render/passes/pass_states.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"

namespace kel {

namespace {

constexpr uint32_t kProgramTypeDepthPack = 22;
// MSAA: the packing program reads a multisampled source through its
// multisample sampler only with this bit.
constexpr int32_t kDepthPackMultisample = 74;
constexpr int32_t kDepthPackLookupScale = 85;

const UniformName kTexelSize("uTexelSize");
const UniformName kDepthTexture("uDepthTexture");

}  // namespace

FullScreenPass::FullScreenPass() : ScreenPass(kPassFullScreen) {
    featureMask.Set(kDepthPackLookupScale);
    blend.target.enabled = true;
    blend.target.srcRgb = GL_ONE;
    blend.target.dstRgb = GL_ONE;
    // GL_MIN keeps the smaller of the drawn and the stored value in each channel and takes no
    // account of the blend factors, so the factors set around it change nothing.
    blend.target.rgbEquation = GL_MIN;
    blend.target.srcAlpha = GL_ONE;
    blend.target.dstAlpha = GL_ZERO;
    blend.target.alphaEquation = GL_MIN;
    blend.target.colourWriteMask = 15;
}

FullScreenPass::~FullScreenPass() {
    output.Reset();
}

// Returns before touching any state when the target, the source, the device context or the program
// cache is missing.
void FullScreenPass::Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList&,
                             RenderQueue&) {
    GlDevice* device = GlDevice::Get();
    if (!output || source == nullptr || device == nullptr || !device->mainContext || !renderer.programs)
        return;
    GlContext& context = *device->mainContext;
    const Texture* colour = output->colourTextures.Empty() ? nullptr : output->colourTextures[0];
    if (colour == nullptr) return;
    const auto width = static_cast<int32_t>(colour->desc.width);
    const auto height = static_cast<int32_t>(colour->desc.height);
    RenderStateScope states(context);
    ViewportScope viewport(context);
    context.ResetVertexArray();
    BindRenderTarget(context, output.Get());
    context.SetViewport(Viewport{0, 0, width, height, 0.0f, 1.0f});
    PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());
    // Has to follow Apply, which has just turned blending off; set earlier it would be
    // overwritten.
    if (blendOverride) context.ApplyBlendState(blend);

    ShaderFeatureKey key = featureMask;
    // Set on the local copy, so featureMask stays clear of it for the next single-sampled source.
    if (source->desc.samples >= 2) key.Set(kDepthPackMultisample);
    ShaderFeatureKey effective;
    // A bit reaches the program only when it is both asked for here and on in features: a 4-sample
    // source asks for 74 and 85, and with 74 off in features the key holds 85 alone.
    for (int bit = 0; bit < kShaderFeatureCount; ++bit)
        if (key.Has(bit) && features.Enabled(bit)) effective.Set(bit);
    SharedRef<CachedProgram> record =
        renderer.programs->GetOrCreate(kProgramTypeDepthPack, nullptr, effective, layout, 0, -1);
    ShaderProgram* program = record ? renderer.programs->Prepare(record) : nullptr;
    if (program == nullptr) return;
    context.UseProgram(program);
    // The texel size is that of the output, not of the source: a 256 by 128 target gives
    // 0.00390625 and 0.0078125.
    program->SetUniform2f(kTexelSize, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    context.BindTextureUnit1(BoundTexture{source->Name(), source->target},
                             program->GetUniformLocation(kDepthTexture));
    FinishQuad(context, *program);
}

}  // namespace kel
