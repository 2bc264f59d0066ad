// The outline and drop-shadow passes.
#include "shader/post/outline_and_shadow_effect.h"

#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/program_cache.h"
#include "gl/targets/render_target_pool.h"
#include "shader/common_program_sources.h"
#include "shader/post/post_pass.h"
#include "shader/shader_source.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Repeats one fragment program over an image, each pass reading what the pass before it wrote, to
// grow rings and then a shadow. Both Render forms lead to RunPasses, which gets the number of
// passes from OutlinePassCount, builds program and quad on demand through Init, and borrows its
// work targets from the pool. The passes alternate between a work target and the destination, and
// the start is picked from the parity of the count so that the last pass lands in the destination.
// Borrowed targets go back on each way out, including the failures.
const UniformName kOutlineSourceTex("sSourceTex", kDataInteger);
const UniformName kOutlineShadowSwitch("uOutlineAndShadowSwitch", kDataInteger);
const UniformName kOutlineClampSwitch("uOutlineAndShadowClampSwitch", kDataInteger);
const UniformName kOutlineRcpFrame("uOutlineAndShadowRcpFrame", kDataFloat2);
const UniformName kOutlineColour("uOutlineAndShadowColour", kDataFloat4);

// Packed as ARGB. RunPasses unpacks this one to red 0, green 0, blue 2/255 and alpha 1.
constexpr uint32_t kOutlineFirstRing = 0xFF000002u;
constexpr uint32_t kOutlineLaterRings = 0xFFFFFFFFu;

}  // namespace

// The 1 is a step that runs even with no rings and no shadow. Two steps of one pass with a shadow
// give (2 + 1 + 1) x 1 = 4 passes; zero steps without a shadow still give 1.
int32_t OutlinePassCount(int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour) {
    return (outlineSteps + 1 + (shadowColour != 0 ? 1 : 0)) * passesPerStep;
}

// With 2 steps of 2 passes, passes 0 and 1 take the first ring's colour, 2 and 3 the later one,
// and from 4 on the shadow colour, which is 0 when there is no shadow.
uint32_t OutlinePassColour(int32_t pass, int32_t outlineSteps, int32_t passesPerStep, uint32_t shadowColour) {
    if (pass < outlineSteps * passesPerStep)
        return pass < passesPerStep ? kOutlineFirstRing : kOutlineLaterRings;
    return shadowColour;
}

OutlineAndShadowEffect::OutlineAndShadowEffect() : PostEffect(kPostEffectOutlineAndShadow, 0) {}
// The class is final, so this call during destruction reaches the override below and nothing
// further derived.
OutlineAndShadowEffect::~OutlineAndShadowEffect() {
    ReleaseResources();
}

// Can be called again at no cost: program and quad are made only while missing, so RunPasses calls
// it before each run.
bool OutlineAndShadowEffect::Init() {
    ProgramCache* cache = programs != nullptr ? programs : ProgramCache::Get();
    if (!program_ && cache != nullptr) {
        FragmentShaderSourceStream fragment;
        WriteShaderFile(fragment, "OutlineAndShadow.fs");
        const String vertex = PostProcessQuadShaderSource();
        const String text = fragment.Text();
        program_ = cache->GetOrCreate(vertex.CStr(), text.CStr());
    }
    // Whenever `quad` is null this leaves `ownQuad_` filled, which RunPasses relies on when it
    // dereferences it.
    if (quad == nullptr && !ownQuad_) ownQuad_ = std::make_unique<FullScreenQuad>();
    return ProgramUsable(program_);
}

void OutlineAndShadowEffect::ReleaseResources() {
    // ReleaseProgram hands programs to the process-wide cache, so a program that came from
    // `programs` has its handle dropped here instead.
    if (programs != nullptr)
        program_.Reset();
    else
        ReleaseProgram(program_);
    ownQuad_.reset();
}

void OutlineAndShadowEffect::Render(GlContext& context, RenderTarget* destination, Texture* input, Texture*,
                                    const Viewport& viewport, PostProcessChain&) {
    // This form borrows from the `pool` member, so it draws nothing until that is set; the other
    // form is handed its pool by the caller.
    if (input == nullptr || pool == nullptr) return;
    RunPasses(context, destination, *input, viewport, *pool);
}

void OutlineAndShadowEffect::Render(GlContext& context, RenderTarget& destination, const Texture& input,
                                    int32_t width, int32_t height, RenderTargetPool& targets) {
    RunPasses(context, &destination, input, Viewport{0, 0, width, height, 0.0f, 1.0f}, targets);
}

void OutlineAndShadowEffect::RunPasses(GlContext& context, RenderTarget* destination, const Texture& input,
                                       const Viewport& viewport, RenderTargetPool& targets) {
    const int32_t total = OutlinePassCount(outlineSteps, passesPerStep, shadowColour);
    // The count is tested first, so a run with no passes does not build a program.
    if (total <= 0 || !Init()) return;
    FullScreenQuad& drawQuad = quad != nullptr ? *quad : *ownQuad_;
    const uint32_t width = input.desc.width;
    const uint32_t height = input.desc.height;
    SharedRef<RenderTarget> work;
    AcquireColourTarget(targets, work, "OutlineAndShadowRT", width, height, input.desc.format);
    if (!work) return;
    // A destination without a readable texture (the window) gets only the
    // last pass; a second pooled target stands in for it before that.
    SharedRef<RenderTarget> standIn;
    RenderTarget* readable = destination;
    // True for a null destination and for a target without colour textures. Later passes have to
    // sample what earlier ones drew, which such a destination does not allow.
    if (ColourOf(destination) == nullptr) {
        AcquireColourTarget(targets, standIn, "OutlineAndShadowRT", width, height, input.desc.format);
        if (!standIn) {
            // `work` is already borrowed at this point and has to go back before leaving.
            targets.Release(work);
            return;
        }
        readable = standIn.Get();
    }
    // Pass 0 cannot read the texture it writes: an input that is the
    // destination's own colour is read from a copy.
    SharedRef<RenderTarget> copy;
    const Texture* from = &input;
    const Texture* destinationColour = ColourOf(readable);
    // Compared by GL name, so two Texture objects that wrap the same GL texture also count as a
    // match.
    if (destinationColour != nullptr && destinationColour->Name() == input.Name()) {
        AcquireColourTarget(targets, copy, "OutlineAndShadowSource", width, height, input.desc.format);
        if (!copy || ColourOf(copy.Get()) == nullptr) {
            ReturnTarget(&targets, standIn);
            targets.Release(work);
            return;
        }
        // The copy was acquired with the input's size and format, as a raw image copy of the whole
        // level 0 needs.
        glCopyImageSubData(input.Name(), GL_TEXTURE_2D, 0, 0, 0, 0, ColourOf(copy.Get())->Name(),
                           GL_TEXTURE_2D, 0, 0, 0, 0, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height), 1);
        from = ColourOf(copy.Get());
    }
    // Every pass replaces what it covers.
    DepthStencilState noDepth;
    noDepth.depthTest = false;
    noDepth.depthWrite = false;
    context.ApplyDepthStencilState(noDepth);
    context.ApplyBlendState(BlendState{});
    // Index of the first pass after the rings; from here on the shader's shadow switch is 1.
    const int32_t ring = outlineSteps * passesPerStep;
    const bool odd = (total % 2) == 1;
    for (int32_t i = 0; i < total; ++i) {
        const uint32_t colour = OutlinePassColour(i, outlineSteps, passesPerStep, shadowColour);
        // The passes alternate so that the last one lands in the destination.
        const bool toDestination = odd ? (i % 2) == 0 : (i % 2) == 1;
        // With 4 passes the targets are work, readable, work, destination; with 3 they are
        // readable, work, destination. When the destination can be sampled, `readable` is the
        // destination itself.
        RenderTarget* target = toDestination ? (i == total - 1 ? destination : readable) : work.Get();
        ShaderProgram* bound = BeginPostPass(context, target, viewport, program_.Get(), drawQuad);
        // Leaves the loop rather than the function, so the targets below are still given back.
        if (bound == nullptr) break;
        bound->SetUniform1i(kOutlineShadowSwitch, i >= ring ? 1 : 0);
        bound->SetUniform1i(kOutlineClampSwitch, i == total - 1 ? 1 : 0);
        bound->SetUniform2f(kOutlineRcpFrame, 1.0f / static_cast<float>(viewport.width),
                            1.0f / static_cast<float>(viewport.height));
        // Turns the packed ARGB value into floats from 0 to 1 in red, green, blue, alpha order;
        // alpha comes from the top byte and is passed last.
        bound->SetUniform4f(kOutlineColour, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(colour & 0xFF) / 255.0f,
                            static_cast<float>(colour >> 24) / 255.0f);
        BindPostTexture(context, *bound, 1, kOutlineSourceTex, from);
        DrawFullscreenQuad(drawQuad, context);
        // The next pass samples this one's result. For the window this becomes null, but that
        // happens only after the last pass.
        from = ColourOf(target);
    }
    // `copy` is empty unless the input was the destination's own colour; ReturnTarget accepts an
    // empty handle.
    ReturnTarget(&targets, copy);
    if (standIn) {
        standIn->Invalidate();
        targets.Release(standIn);
    }
    work->Invalidate();
    targets.Release(work);
}

}  // namespace kel
