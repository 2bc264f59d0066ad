// The outline and drop-shadow passes.
#include "gfx/shader/post/outline_and_shadow_effect.h"

#include <GL/glew.h>

#include "gfx/gl/buffers/full_screen_quad.h"
#include "gfx/gl/buffers/vertex_layout.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/program_cache.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/targets/render_target_pool.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/shader/common_program_sources.h"
#include "gfx/shader/shader_source.h"
#include "gfx/shader/shader_source_stream.h"

namespace kel {

namespace {

const UniformName kOutlineSourceTex("sSourceTex");
const UniformName kOutlineShadowSwitch("uOutlineAndShadowSwitch");
const UniformName kOutlineClampSwitch("uOutlineAndShadowClampSwitch");
const UniformName kOutlineRcpFrame("uOutlineAndShadowRcpFrame");
const UniformName kOutlineColour("uOutlineAndShadowColour");

constexpr uint32_t kOutlineFirstRing = 0xFF000002u;
constexpr uint32_t kOutlineLaterRings = 0xFFFFFFFFu;

BoundTexture OutlineBound(const Texture& texture) {
    return BoundTexture{texture.Name(), texture.target};
}

}  // namespace

int32_t OutlinePassCount(int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour) {
    return (outlineSteps + 1 + (shadowColour != 0 ? 1 : 0)) * passesPerStep;
}

uint32_t OutlinePassColour(int32_t pass, int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour) {
    if (pass < outlineSteps * passesPerStep)
        return pass < passesPerStep ? kOutlineFirstRing : kOutlineLaterRings;
    return shadowColour;
}

OutlineAndShadowEffect::OutlineAndShadowEffect() = default;
OutlineAndShadowEffect::~OutlineAndShadowEffect() = default;

bool OutlineAndShadowEffect::Init() {
    ProgramCache* cache = programs != nullptr ? programs : ProgramCache::Get();
    if (!program_ && cache != nullptr) {
        FragmentShaderSourceStream fragment;
        WriteShaderFile(fragment, "OutlineAndShadow.fs");
        const String vertex = PostProcessQuadShaderSource();
        const String text = fragment.Text();
        program_ = cache->GetOrCreate(vertex.CStr(), text.CStr());
    }
    if (!quad_) quad_ = std::make_unique<FullScreenQuad>();
    return static_cast<bool>(program_);
}

void OutlineAndShadowEffect::ReleaseResources() {
    program_.Reset();
    quad_.reset();
}

void OutlineAndShadowEffect::Render(GlContext& context, RenderTarget& destination, const Texture& input,
                                    int32_t width, int32_t height, RenderTargetPool& pool) {
    const int32_t passes = OutlinePassCount(outlineSteps, passesPerStep, shadowColour);
    if (passes <= 0 || !Init()) return;
    TextureDesc desc = input.desc;
    desc.levels = 1;
    desc.mipmaps = 0;
    TextureDesc colourOnly;
    SharedRef<RenderTarget> other;
    pool.Acquire(other, "OutlineAndShadowRT", GL_TEXTURE_2D, desc, 1, colourOnly, 0);
    if (!other || other->colourTextures.Empty()) return;
    // Pass 0 cannot read the texture it writes: an input that is the
    // destination's own colour is read from a copy.
    SharedRef<RenderTarget> copy;
    const Texture* first = &input;
    const Texture* destinationColour =
        destination.colourTextures.Empty() ? nullptr : destination.colourTextures[0];
    if (destinationColour != nullptr && destinationColour->Name() == input.Name()) {
        pool.Acquire(copy, "OutlineAndShadowSource", GL_TEXTURE_2D, desc, 1, colourOnly, 0);
        if (!copy || copy->colourTextures.Empty()) {
            pool.Release(other);
            return;
        }
        glCopyImageSubData(input.Name(), GL_TEXTURE_2D, 0, 0, 0, 0, copy->colourTextures[0]->Name(),
                           GL_TEXTURE_2D, 0, 0, 0, 0, width, height, 1);
        first = copy->colourTextures[0];
    }

    ShaderProgram* p = program_.Get();
    // Every pass replaces what it covers.
    DepthStencilState noDepth;
    noDepth.depthTest = false;
    noDepth.depthWrite = false;
    context.ApplyDepthStencilState(noDepth);
    context.ApplyBlendState(BlendState{});
    context.SetViewport(Viewport{0, 0, width, height, 0.0f, 1.0f});
    context.UseProgram(p);
    context.SetVertexBuffer(&quad_->positionsUv);
    context.SetupVertexAttributes(QuadPositionsUvLayout());
    const bool odd = (passes & 1) != 0;
    for (int32_t i = 0; i < passes; ++i) {
        // The last pass writes the destination whatever the count.
        const bool toDestination = odd ? (i % 2 == 0) : (i % 2 == 1);
        RenderTarget& target = toDestination ? destination : *other;
        const Texture* source =
            i == 0 ? first : (toDestination ? other->colourTextures[0] : destination.colourTextures[0]);
        BindRenderTarget(context, &target);
        const uint32_t c = OutlinePassColour(i, outlineSteps, passesPerStep, shadowColour);
        p->SetUniform1i(kOutlineShadowSwitch, i >= outlineSteps * passesPerStep ? 1 : 0);
        p->SetUniform1i(kOutlineClampSwitch, i == passes - 1 ? 1 : 0);
        p->SetUniform2f(kOutlineRcpFrame, 1.0f / static_cast<float>(width),
                        1.0f / static_cast<float>(height));
        p->SetUniform4f(kOutlineColour, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f,
                        static_cast<float>(c >> 24) / 255.0f);
        context.BindTextureUnit1(OutlineBound(*source), p->GetUniformLocation(kOutlineSourceTex));
        DrawFullscreenQuad(*quad_, context);
    }
    pool.Release(other);
    if (copy) pool.Release(copy);
}

}  // namespace kel
