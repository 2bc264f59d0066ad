// The bright pass's program choice, exposure ramp and draw.
#include "shader/post/bloom_bright_pass.h"

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_context.h"
#include "gl/device/program_cache.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "shader/common_program_sources.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Filters the HDR scene into the bright-pass target with one full-screen draw. Draw joins the tone
// mapping and luminance sections with the pass's own file, and does so only when the variant
// differs from the one last used. It then binds target, viewport, program and quad, and sets the
// uniforms and the two textures before drawing. The exposure limit is computed anew for each draw
// from the ramp and the frame clock.
constexpr uint32_t kBrightPassFile = 4;

const UniformName kMaxAutoExposure("uMaxAutoExposure");
const UniformName kBrightnessThreshold("uBrightnessThreshold");
const UniformName kSceneHdrTex("sSceneHDRTex");
const UniformName kAvgLumTex("sAvgLumTex");

BoundTexture Bound(const Texture& texture) {
    return BoundTexture{texture.Name(), texture.target};
}

}  // namespace

float ExposureLimitAt(const ExposureRamp& ramp, uint64_t nowMs) {
    // Testing the end first means a ramp with equal start and end times returns here and never
    // reaches the division.
    if (nowMs >= ramp.endTimeMs) return ramp.endValue;
    if (nowMs < ramp.startTimeMs) return ramp.startValue;
    const double t = static_cast<double>(nowMs - ramp.startTimeMs) /
                     static_cast<double>(ramp.endTimeMs - ramp.startTimeMs);
    // From 2 at 1000 ms to 6 at 3000 ms, a time of 1500 ms gives t = 0.25 and a limit of 3.
    return ramp.startValue + static_cast<float>(t) * (ramp.endValue - ramp.startValue);
}

void BloomBrightPass::Draw(GlContext& context, RenderTarget& target, const Texture& sceneHdr,
                           const Texture& averageLuminance, int32_t variant, float threshold,
                           const ExposureRamp& ramp, int32_t packingMode) {
    // currentVariant starts at -1, which no operator uses, so the first draw with a valid variant
    // builds the program.
    if (variant != currentVariant) {
        FragmentShaderSourceStream fragment;
        fragment << ToneMappingShaderSource(variant) << LuminanceUnpackShaderSource(packingMode)
                 << ShaderFileSource(kBrightPassFile);
        const String vertex = PostProcessQuadShaderSource();
        const String fragmentText = fragment.Text();
        // The old handle is only dropped, not given back: the cache keeps the
        // old variant's program for a later return to it.
        program = ProgramCache::Get()->GetOrCreate(vertex.CStr(), fragmentText.CStr());
        currentVariant = variant;
    }

    // The viewport covers the whole first colour texture of the target, whatever size the scene
    // has. The limits 0 and 1 are the depth range.
    const Texture* colour = target.colourTextures.Empty() ? nullptr : target.colourTextures[0];
    const Viewport viewport{0,
                            0,
                            colour ? static_cast<int32_t>(colour->desc.width) : 0,
                            colour ? static_cast<int32_t>(colour->desc.height) : 0,
                            0.0f,
                            1.0f};
    BindRenderTarget(context, &target);
    context.SetViewport(viewport);
    ShaderProgram* p = program.Get();
    context.UseProgram(p);
    // The quad belongs to the owner and is dereferenced here and in the draw, so it must be set
    // before the first call.
    context.SetVertexBuffer(&quad->positionsUv);
    context.SetupVertexAttributes(QuadPositionsUvLayout());

    p->SetUniform1f(kMaxAutoExposure, ExposureLimitAt(ramp, FrameClock::Instance().currentMs));
    p->SetUniform1f(kBrightnessThreshold, threshold);
    context.BindTextureUnit1(Bound(sceneHdr), p->GetUniformLocation(kSceneHdrTex));
    context.BindTextureUnit2(Bound(averageLuminance), p->GetUniformLocation(kAvgLumTex));
    DrawFullscreenQuad(*quad, context);
}

}  // namespace kel
