// Texture blits and shader copies between render targets.
#include "gl/draw/target_blits.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/builtin_programs.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_state_cache.h"
#include "gl/device/shader_program.h"
#include "gl/device/uniform_name.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"

namespace kel {

namespace {

// Utility program slots drawn with.
constexpr int kTexturedProgram = 1;
// Used when a depth source goes onto a target that has depth; it writes depth while colour is
// masked off.
constexpr int kDepthWriteProgram = 6;
constexpr int kCubeFaceProgram = 7;

// Depth-stencil preset slots: depth test LESS with writes, test ALWAYS with
// writes, and no depth at all.
constexpr int kDepthCopyState = 0;
// ALWAYS lets the copied depth replace whatever the target held.
constexpr int kDepthResolveState = 3;
constexpr int kDepthOffState = 6;

const UniformName kWorldMat("uWorldMat");
const UniformName kViewProjMat("uViewProjMat");
const UniformName kSourceTexture("sTexture");
const UniformName kSourceCube("sTextureCube");
const UniformName kCubemapFace("uCubemapFace", kDataInteger);
const UniformName kViewportLookupScale("uViewportLookupScale");
const UniformName kDepthTexture("uDepthTexture");
const UniformName kColourTexture("uColourTexture");

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Null for the window and for a target without colour textures, so callers have to test the
// result.
Texture* FirstColour(const RenderTarget* target) {
    if (target == nullptr || target->colourTextures.Empty()) return nullptr;
    return target->colourTextures[0];
}

bool HasStorage(const Texture* texture) {
    return texture != nullptr && texture->Name() != 0;
}

bool Multisampled(const Texture* texture) {
    return texture != nullptr && texture->desc.samples > 1;
}

// Puts back the current target, as the cache had it, when the copy ends.
class CurrentTargetScope {
public:
    // Remembers the target at construction, so it has to be created before the copy binds its own.
    explicit CurrentTargetScope(GlContext& context)
        : context_(context), target_(context.stateCache->currentRenderTarget) {}
    ~CurrentTargetScope() { BindRenderTarget(context_, target_); }

private:
    GlContext& context_;
    RenderTarget* target_;
};

// Clears the bound target's depth to 1, and its stencil with a combined
// depth-stencil texture.
void ClearTargetDepth(GlContext& context, const RenderTarget* target) {
    uint32_t flags = kClearDepth;
    const Texture* depth = target != nullptr ? target->depthTexture : nullptr;
    // Stencil can live in the combined texture or in a renderbuffer of its own; either one adds
    // the stencil bit. The window, a null target, gets its depth cleared only.
    if ((depth != nullptr && depth->desc.format == TextureFormat::DEPTH24_STENCIL8) ||
        (target != nullptr && target->stencilRenderbuffer != 0))
        flags |= kClearStencil;
    context.ClearDepthStencil(0, flags, 1.0f);
}

const VertexLayout& CopyQuadLayout() {
    // Built once, on the first copy, and shared by all later ones.
    static const VertexLayout layout = [] {
        const VertexElement elements[1] = {{0, "aTexCoord", 1, false, kSemanticTexCoord, 0}};
        VertexLayout l;
        l.SetElements(elements, 1);
        return l;
    }();
    return layout;
}

// The depth-only programs leave their colour output undefined, which
// drivers do write: those copies keep the target's colour by masking it.
void ApplyDefaultRasterAndBlend(GlContext& context, const RenderStatePresets* presets, bool writeColour) {
    // A copy of the preset, so masking colour for one draw leaves the shared preset as it is.
    BlendState blend = presets != nullptr ? presets->blend[0] : BlendState();
    if (!writeColour) blend.target.colourWriteMask = 0;
    context.ApplyRasterState(presets != nullptr ? presets->raster[0] : RasterState());
    context.ApplyBlendState(blend);
}

void ApplyDepthPreset(GlContext& context, const RenderStatePresets* presets, int slot) {
    if (presets != nullptr) {
        context.ApplyDepthStencilState(presets->depthStencil[slot]);
        return;
    }
    DepthStencilState state;
    // Without presets the same three states are built by hand. The test stays on for the resolve
    // slot, with ALWAYS, because GL writes no depth while the depth test is disabled.
    state.depthTest = slot != kDepthOffState;
    state.depthWrite = slot != kDepthOffState;
    state.depthFunc = slot == kDepthResolveState ? GL_ALWAYS : GL_LESS;
    context.ApplyDepthStencilState(state);
}

// Sets a texture's sampler to a preset, keeping the cache's view of the
// active unit right (the sampler change binds the texture there).
void UsePreset(GlContext& context, Texture& texture, const RenderStatePresets* presets, int preset) {
    // Without presets the texture keeps its own sampler, and the later restore sets the same
    // values again.
    if (presets == nullptr) return;
    texture.SetSampler(presets->sampler[preset]);
    context.RebindActiveTexture();
}

void RestoreSampler(GlContext& context, Texture& texture, const SamplerState& saved) {
    texture.SetSampler(saved);
    context.RebindActiveTexture();
}

}  // namespace

// Picks the program from the mask and the source's sample counts. Mask 0x4100 holds both bits, so
// with colour and depth both multisampled and a smaller destination the result is
// kMultisampleColourAndMaxDepth. The multisampled pair is taken only when both textures are
// multisampled.
int32_t ResolveProgramSlot(uint32_t mask, bool colourMultisampled, bool depthMultisampled, bool downsampled) {
    const bool colour = (mask & kResolveColour) != 0;
    const bool depth = (mask & kResolveDepth) != 0;
    if (colour && depth) {
        if (colourMultisampled && depthMultisampled)
            return downsampled ? CopyPrograms::kMultisampleColourAndMaxDepth
                               : CopyPrograms::kMultisampleColourAndDepth;
        return downsampled ? CopyPrograms::kColourAndMaxDepth : CopyPrograms::kColourAndDepth;
    }
    // The colour-only choice ignores `downsampled`; only programs that copy depth come in two
    // variants.
    if (colour) return colourMultisampled ? CopyPrograms::kMultisampleColour : CopyPrograms::kColour;
    if (depth) {
        if (depthMultisampled)
            return downsampled ? CopyPrograms::kMultisampleMaxDepth : CopyPrograms::kMultisampleDepth;
        // Unlike the colour-and-depth pair, the same-size depth copy is the
        // gathered one.
        return downsampled ? CopyPrograms::kDepth : CopyPrograms::kMaxDepth;
    }
    return -1;
}

namespace {

// A cube source onto the face the cube target has attached. Face -1 tells
// the cube program to take no face of its own: it looks down -z.
void BlitCube(const BlitResources& resources, GlContext& context, RenderTarget& target, const Texture& colour,
              const Texture& source) {
    // The scopes are taken before anything is bound, so the early return for a program that is not
    // ready also ends them. There is no CurrentTargetScope here, unlike in ResolveWithShader.
    ViewportScope viewportScope(context);
    RenderStateScope stateScope(context);
    const RenderStatePresets* presets = RenderStatePresets::Get();
    BindRenderTarget(context, &target);
    context.SetViewport(Viewport{0, 0, static_cast<int32_t>(colour.desc.width),
                                 static_cast<int32_t>(colour.desc.height), 0.0f, 1.0f});
    context.ResetVertexArray();
    ApplyDefaultRasterAndBlend(context, presets, true);
    ApplyDepthPreset(context, presets, kDepthOffState);
    ShaderProgram* program = &resources.programs->programs[kCubeFaceProgram];
    if (!program->IsReady()) return;
    context.UseProgram(program);
    program->SetUniformMatrix4(kWorldMat, kIdentity, false);
    program->SetUniformMatrix4(kViewProjMat, kIdentity, false);
    program->SetUniform1i(kCubemapFace, -1);
    context.SetVertexBuffer(&resources.quad->positionsUv);
    context.SetupVertexAttributes(QuadPositionsUvLayout());
    // The quad has no colours; the program multiplies by white.
    const GLint colourInput = glGetAttribLocation(program->programName, "aColour");
    // GL reports location -1 when the program has no active input of that name. Otherwise this
    // sets the constant value that GL uses for an attribute without an enabled array.
    if (colourInput >= 0) glVertexAttrib4f(static_cast<GLuint>(colourInput), 1.0f, 1.0f, 1.0f, 1.0f);
    context.BindTextureUnit1(BoundTexture{source.Name(), static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP)},
                             program->GetUniformLocation(kSourceCube));
    context.DrawFullScreenQuad();
}

}  // namespace

void BlitTextureToTarget(const BlitResources& resources, GlContext& context, RenderTarget* target,
                         const Texture& source) {
    if (resources.quad == nullptr || resources.programs == nullptr) return;
    const Texture* colour = FirstColour(target);
    // The window and depth-only targets have no colour texture and count as 2D, so they pass the
    // kind checks below.
    const uint32_t kind = colour != nullptr ? colour->target : static_cast<uint32_t>(GL_TEXTURE_2D);
    if (target != nullptr && kind == GL_TEXTURE_CUBE_MAP && colour != nullptr) {
        BlitCube(resources, context, *target, *colour, source);
        return;
    }
    // A colour target that is neither 2D nor a cube map is left undrawn, before any state has
    // changed.
    if (target != nullptr && kind != GL_TEXTURE_2D) return;

    ViewportScope viewportScope(context);
    RenderStateScope stateScope(context);
    const RenderStatePresets* presets = RenderStatePresets::Get();
    Viewport viewport{0, 0, context.width, context.height, 0.0f, 1.0f};
    if (target != nullptr) {
        viewport.width = colour != nullptr ? static_cast<int32_t>(colour->desc.width) : 0;
        viewport.height = colour != nullptr ? static_cast<int32_t>(colour->desc.height) : 0;
        // A depth-only target takes its size from its depth texture, as there is no colour texture
        // to measure.
        if (colour == nullptr && target->depthTexture != nullptr) {
            viewport.width = static_cast<int32_t>(target->depthTexture->desc.width);
            viewport.height = static_cast<int32_t>(target->depthTexture->desc.height);
        }
    }
    BindRenderTarget(context, target);
    context.SetViewport(viewport);
    context.ResetVertexArray();
    const bool targetHasDepth =
        target != nullptr && (target->depthTexture != nullptr || target->depthRenderbuffer != 0);
    // Needs both halves: a depth source onto a target without depth goes through the textured
    // program and lands in colour instead.
    const bool depthCopy = TextureFormat::IsDepth(source.desc.format) && targetHasDepth;
    ApplyDefaultRasterAndBlend(context, presets, !depthCopy);
    ShaderProgram* program = &resources.programs->programs[depthCopy ? kDepthWriteProgram : kTexturedProgram];
    // Tested before the depth clear, so a program that is not ready leaves the target's depth
    // contents alone.
    if (!program->IsReady()) return;
    if (depthCopy) {
        ApplyDepthPreset(context, presets, kDepthCopyState);
        // The copy state tests LESS against this cleared 1. A source depth of 0.4 passes and is
        // written; a depth of 1 fails, but the clear has already put 1 there.
        ClearTargetDepth(context, target);
    } else {
        ApplyDepthPreset(context, presets, kDepthOffState);
    }
    context.UseProgram(program);
    program->SetUniformMatrix4(kWorldMat, kIdentity, false);
    program->SetUniformMatrix4(kViewProjMat, kIdentity, false);
    context.SetVertexBuffer(&resources.quad->positionsUv);
    context.SetupVertexAttributes(QuadPositionsUvLayout());
    context.BindTextureUnit1(BoundTexture{source.Name(), source.target},
                             program->GetUniformLocation(kSourceTexture));
    context.DrawFullScreenQuad();
}

// Works in three steps: choose a program from the mask and the current target's textures, bind the
// destination and the requested textures with preset samplers, then draw one quad and give the
// textures their own samplers back. All early returns come before the first bind.
void ResolveWithShader(CopyPrograms& programs, GlContext& context, RenderTarget* target, uint32_t mask,
                       int32_t width, int32_t height) {
    // Read before the destination is bound; afterwards the cache would name the destination as the
    // source.
    RenderTarget* source = context.stateCache->currentRenderTarget;
    Texture* colour = FirstColour(source);
    Texture* depth = source != nullptr ? source->depthTexture : nullptr;
    // Judged by depth size alone: 1920x1080 depth into 960x540 counts as downsampled, an equal
    // size does not. Without a depth texture it is false, whatever the colour size.
    const bool downsampled = depth != nullptr && (static_cast<int32_t>(depth->desc.width) > width ||
                                                  static_cast<int32_t>(depth->desc.height) > height);
    const int32_t slot = ResolveProgramSlot(mask, Multisampled(colour), Multisampled(depth), downsampled);
    if (slot < 0 || source == nullptr || programs.quadBuffer.name == 0) return;
    ShaderProgram& program = programs.programs[slot];
    // Waits for the build, whereas the texture blits simply skip their draw while a program is not
    // ready.
    program.WaitForBuild();
    if (program.programName == 0 || !program.IsReady()) return;

    // Scopes end in reverse order, so the render state and viewport scopes finish first and the
    // previous target is bound last.
    CurrentTargetScope targetScope(context);
    ViewportScope viewportScope(context);
    RenderStateScope stateScope(context);
    const RenderStatePresets* presets = RenderStatePresets::Get();
    BindRenderTarget(context, target);
    context.SetViewport(Viewport{0, 0, width, height, 0.0f, 1.0f});
    context.ResetVertexArray();
    context.UseProgram(&program);
    // Colour writes stay masked unless colour was requested and its texture has storage, so a
    // depth-only copy keeps the destination's colour.
    ApplyDefaultRasterAndBlend(context, presets, (mask & kResolveColour) != 0 && HasStorage(colour));

    SamplerState depthSampler;
    SamplerState colourSampler;
    const bool copyDepth = (mask & kResolveDepth) != 0 && HasStorage(depth);
    const bool copyColour = (mask & kResolveColour) != 0 && HasStorage(colour);
    if (copyDepth) {
        // Set only when the chosen program has this uniform. It carries the source size and its
        // inverse: 800x400 gives (800, 400, 0.00125, 0.0025), the last two being the step of one
        // texel.
        if (program.GetUniformLocation(kViewportLookupScale) >= 0) {
            const float w = static_cast<float>(depth->desc.width);
            const float h = static_cast<float>(depth->desc.height);
            program.SetUniform4f(kViewportLookupScale, w, h, 1.0f / w, 1.0f / h);
        }
        // The sampler is part of the texture, so it is saved before the preset overwrites it.
        // Point sampling keeps depths apart, where filtering would blend near and far values into
        // one that neither surface has.
        depthSampler = depth->sampler;
        UsePreset(context, *depth, presets, kSamplerPointClamp);
        context.BindTextureUnit2(BoundTexture{depth->Name(), depth->target},
                                 program.GetUniformLocation(kDepthTexture));
        ApplyDepthPreset(context, presets, kDepthResolveState);
        // The ALWAYS test does not depend on the cleared depth, but this also resets the stencil
        // where the target has one.
        ClearTargetDepth(context, target);
    } else {
        ApplyDepthPreset(context, presets, kDepthOffState);
    }
    if (copyColour) {
        colourSampler = colour->sampler;
        UsePreset(context, *colour, presets, kSamplerBilinearClamp);
        context.BindTextureUnit1(BoundTexture{colour->Name(), colour->target},
                                 program.GetUniformLocation(kColourTexture));
    }
    // The quad's buffer name goes straight into slot 0 of the cache, ahead of the attribute setup,
    // so that the layout is set up with this buffer current.
    context.stateCache->currentVertexBuffers[0] = programs.quadBuffer.name;
    context.SetupVertexAttributes(CopyQuadLayout());
    context.DrawFullScreenQuad();
    // Samplers go back only after the draw that reads through them. The conditions are those under
    // which they were saved, so an unfilled SamplerState is never applied to a texture.
    if (copyDepth) RestoreSampler(context, *depth, depthSampler);
    if (copyColour) RestoreSampler(context, *colour, colourSampler);
}

}  // namespace kel
