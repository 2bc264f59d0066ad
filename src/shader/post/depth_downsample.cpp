// The min and max depth downsample passes.
#include "shader/post/depth_downsample.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_context.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "shader/post/post_effect.h"
#include "shader/post/post_pass.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Builds a depth mip chain by drawing one full-screen pass per level, each reading the depth
// texture the pass before it wrote. Init builds the same shader file twice, with min and with max,
// and Apply picks one of the two for the whole chain.
constexpr uint32_t kDepthDownsampleFile = 12;
const UniformName kViewportLookupScale("uViewportLookupScale", kDataFloat4);
const UniformName kDepthTex("sDepthTex", kDataInteger);

SharedRef<ShaderProgram> Build(const char* op) {
    FragmentShaderSourceStream s;
    s << "\n#define DEPTH_DOWNSAMPLE_OP " << op << "\n" << ShaderFileSource(kDepthDownsampleFile);
    // The text stays in a local so that the pointer from CStr is valid for the whole build.
    const String text = s.Text();
    return BuildPostProgram(text.CStr());
}

}  // namespace

bool DepthDownsample::Init() {
    Release();
    minProgram = Build("min");
    maxProgram = Build("max");
    return ProgramUsable(minProgram) && ProgramUsable(maxProgram);
}

void DepthDownsample::Release() {
    ReleaseProgram(minProgram);
    ReleaseProgram(maxProgram);
}

void DepthDownsample::Apply(GlContext& context, SharedRef<RenderTarget>* targets, int32_t targetCount,
                            Texture& source, int32_t levelCount, bool max) {
    if (quad == nullptr) return;
    RenderStateScope states(context);
    DepthStencilState always;
    // OpenGL writes depth only while the depth test is on, so the test is enabled and made to pass
    // for every fragment.
    always.depthTest = true;
    always.depthWrite = true;
    always.depthFunc = GL_ALWAYS;
    context.ApplyDepthStencilState(always);
    ShaderProgram* program = max ? maxProgram.Get() : minProgram.Get();
    const int32_t n = levelCount < targetCount ? levelCount : targetCount;
    for (int32_t i = 0; i < n; ++i) {
        Texture* from = i == 0 ? &source : (targets[i - 1] ? targets[i - 1]->depthTexture : nullptr);
        RenderTarget* to = targets[i].Get();
        // A gap ends the chain, since later levels would have nothing to read.
        if (from == nullptr || to == nullptr) return;
        // The texture's own sampler state is kept and put back below, even when the pass could not
        // begin.
        const SamplerState own = from->sampler;
        UseSamplerPreset(from, kSamplerBilinearClamp);
        ShaderProgram* bound = BeginPostPass(context, to, TargetViewport(to), program, *quad);
        if (bound != nullptr) {
            const float w = static_cast<float>(from->desc.width), h = static_cast<float>(from->desc.height);
            // A 1024 x 512 source sends (1/1024, 1/512, 1024, 512).
            bound->SetUniform4f(kViewportLookupScale, 1.0f / w, 1.0f / h, w, h);
            BindPostTexture(context, *bound, 1, kDepthTex, from);
            DrawFullscreenQuad(*quad, context);
        }
        from->SetSampler(own);
    }
}

}  // namespace kel
