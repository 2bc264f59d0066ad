// The shared steps of the full-screen post passes.
#include "shader/post/post_pass.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_program.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "shader/common_program_sources.h"
#include "shader/post/post_effect.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

// Holds the small steps from which the post effects build their full-screen draws. A pass borrows
// a target with AcquireColourTarget, starts with BeginPostPass, sets uniforms and textures on the
// program that returns, draws the quad, and ends with ReturnTarget. The program helpers go through
// the process-wide ProgramCache and give an empty handle, or just drop the one they hold, when
// there is no cache.
Texture* ColourOf(const RenderTarget* target) {
    if (target == nullptr || target->colourTextures.Empty()) return nullptr;
    return target->colourTextures[0];
}

// Falls back to the depth texture so that depth-only targets have a size too. The window, passed
// as null, has no texture to measure and gets a default Viewport.
Viewport TargetViewport(const RenderTarget* target) {
    const Texture* t = ColourOf(target);
    if (t == nullptr && target != nullptr) t = target->depthTexture;
    if (t == nullptr) return Viewport{};
    return Viewport{0,    0,   static_cast<int32_t>(t->desc.width), static_cast<int32_t>(t->desc.height),
                    0.0f, 1.0f};
}

ShaderProgram* BeginPostPass(GlContext& context, RenderTarget* target, const Viewport& viewport,
                             ShaderProgram* program, FullScreenQuad& quad) {
    // Target and viewport are set before the program is looked at, so they have changed even when
    // this returns null.
    BindRenderTarget(context, target);
    context.SetViewport(viewport);
    if (program == nullptr) return nullptr;
    context.UseProgram(program);
    // By now the program is already in use on the context; a null return here skips just the
    // quad's buffer and attributes.
    if (!program->IsReady()) return nullptr;
    context.SetVertexBuffer(&quad.positionsUv);
    context.SetupVertexAttributes(QuadPositionsUvLayout());
    return program;
}

// Callers count units from 1 while the context counts from 0, so unit 1 becomes index 0. With a
// null texture the unit keeps what it had.
void BindPostTexture(GlContext& context, ShaderProgram& program, int32_t unit, const UniformName& name,
                     const Texture* texture) {
    if (texture == nullptr) return;
    context.BindTextureUnit(unit - 1, BoundTexture{texture->Name(), texture->target},
                            program.GetUniformLocation(name));
}

TextureDesc ColourDesc(uint32_t width, uint32_t height, uint32_t format) {
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.format = format;
    desc.samples = 1;
    return desc;
}

// The colour size is raised to at least 1 x 1, since callers halve sizes by shifting: a width of 1
// shifted by 1 is 0 and becomes 1 here. The NONE format in the second descriptor asks for no
// depth.
void AcquireColourTarget(RenderTargetPool& pool, SharedRef<RenderTarget>& target, const char* name,
                         uint32_t width, uint32_t height, uint32_t format, int32_t flags) {
    pool.Acquire(target, name, GL_TEXTURE_2D,
                 ColourDesc(width < 1 ? 1 : width, height < 1 ? 1 : height, format), 1,
                 ColourDesc(width, height, TextureFormat::NONE), flags);
}

// The handle is empty afterwards in each case, so callers can return a target without first
// checking whether they got one.
void ReturnTarget(RenderTargetPool* pool, SharedRef<RenderTarget>& target) {
    if (!target) return;
    if (pool != nullptr) pool->Release(target);
    target.Reset();
}

// Without presets the texture keeps the sampler it has.
void UseSamplerPreset(Texture* texture, int preset) {
    const RenderStatePresets* presets = RenderStatePresets::Get();
    if (texture == nullptr || presets == nullptr) return;
    texture->SetSampler(presets->sampler[preset]);
}

void ReleaseProgram(SharedRef<ShaderProgram>& program) {
    if (!program) return;
    if (ProgramCache* cache = ProgramCache::Get()) cache->Release(program);
    program.Reset();
}

SharedRef<ShaderProgram> BuildPostProgram(const char* fragmentText) {
    ProgramCache* cache = ProgramCache::Get();
    if (cache == nullptr) return SharedRef<ShaderProgram>();
    // Kept in a local because CStr points into it and has to stay valid during the call below.
    const String vertex = PostProcessQuadShaderSource();
    return cache->GetOrCreate(vertex.CStr(), fragmentText);
}

SharedRef<ShaderProgram> BuildPostFileProgram(const char* defines, uint32_t file) {
    FragmentShaderSourceStream s;
    // The defines go in front of the file's text so that its preprocessor conditions see them.
    s << defines << ShaderFileSource(file);
    const String text = s.Text();
    return BuildPostProgram(text.CStr());
}

}  // namespace kel
