// The outline and shadow passes.
#include "gfx/shader/post/outline_and_shadow_effect.h"

#include <GL/glew.h>

#include "gfx/gl/buffers/full_screen_quad.h"
#include "gfx/gl/targets/render_target_pool.h"
#include "gfx/shader/post/post_pass.h"
#include "gfx/shader/shader_files.h"
#include "gfx/shader/shader_source_stream.h"

namespace kel {

namespace {

constexpr uint32_t kOutlineAndShadowFile = 38;
const UniformName kSourceTex("sSourceTex", kDataInteger);
const UniformName kSwitch("uOutlineAndShadowSwitch", kDataInteger);
const UniformName kClampSwitch("uOutlineAndShadowClampSwitch", kDataInteger);
const UniformName kRcpFrame("uOutlineAndShadowRcpFrame", kDataFloat2);
const UniformName kColour("uOutlineAndShadowColour", kDataFloat4);

}  // namespace

// Can be called again: the earlier program is dropped first, and a failed build returns false.
bool OutlineAndShadowEffect::Init() {
    ReleaseProgram(program);
    FragmentShaderSourceStream s;
    s << ShaderFileSource(kOutlineAndShadowFile);
    // The named string keeps the characters alive while BuildPostProgram reads them through CStr.
    const String text = s.Text();
    program = BuildPostProgram(text.CStr());
    return ProgramUsable(program);
}

void OutlineAndShadowEffect::Render(GlContext& context, RenderTarget* destination, Texture* input, Texture*,
                                    const Viewport& viewport, PostProcessChain&) {
    if (input == nullptr || quad == nullptr || pool == nullptr) return;
    // One step is added to the outline steps, and another when there is a shadow colour. With 2
    // outline steps, a shadow and 1 pass per step this gives (2 + 1 + 1) * 1 = 4 passes.
    const int32_t total = (outlineSteps + 1 + (shadowColour != 0 ? 1 : 0)) * passesPerStep;
    if (total <= 0) return;
    SharedRef<RenderTarget> work;
    AcquireColourTarget(*pool, work, "OutlineAndShadowRT", input->desc.width, input->desc.height,
                        input->desc.format);
    if (!work) return;
    // A destination without a readable texture (the window) gets only the
    // last pass; a second pooled target stands in for it before that.
    SharedRef<RenderTarget> standIn;
    RenderTarget* readable = destination;
    if (ColourOf(destination) == nullptr) {
        AcquireColourTarget(*pool, standIn, "OutlineAndShadowRT", input->desc.width, input->desc.height,
                            input->desc.format);
        if (!standIn) {
            pool->Release(work);
            return;
        }
        readable = standIn.Get();
    }
    const int32_t ring = outlineSteps * passesPerStep;
    const bool odd = (total % 2) == 1;
    Texture* from = input;
    for (int32_t i = 0; i < total; ++i) {
        // Passes below `ring` draw the outline: the first step is near black, later ones white.
        // The rest use the shadow colour. With ring 2 and total 4, pass 0 is 0xFF000002, pass 1
        // white, passes 2 and 3 shadow.
        uint32_t colour = i < ring ? (i < passesPerStep ? 0xFF000002u : 0xFFFFFFFFu) : shadowColour;
        // The passes alternate so that the last one lands in the destination.
        const bool toDestination = odd ? (i % 2) == 0 : (i % 2) == 1;
        RenderTarget* target = toDestination ? (i == total - 1 ? destination : readable) : work.Get();
        if (target != nullptr) target->Invalidate();
        ShaderProgram* bound = BeginPostPass(context, target, viewport, program.Get(), *quad);
        // Leaves the loop rather than the method, so that the pooled targets below still go back.
        if (bound == nullptr) break;
        bound->SetUniform1i(kSwitch, i >= ring ? 1 : 0);
        bound->SetUniform1i(kClampSwitch, i == total - 1 ? 1 : 0);
        bound->SetUniform2f(kRcpFrame, 1.0f / static_cast<float>(viewport.width),
                            1.0f / static_cast<float>(viewport.height));
        // Unpacks ARGB into RGBA floats: 0xFF000002 becomes 0, 0, 2/255 and 1.
        bound->SetUniform4f(kColour, static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(colour & 0xFF) / 255.0f,
                            static_cast<float>(colour >> 24) / 255.0f);
        BindPostTexture(context, *bound, 1, kSourceTex, from);
        DrawFullscreenQuad(*quad, context);
        // The next pass reads what this one wrote. Source and target differ because the passes
        // alternate between two targets.
        from = ColourOf(target);
    }
    if (standIn) {
        standIn->Invalidate();
        pool->Release(standIn);
    }
    work->Invalidate();
    pool->Release(work);
}

}  // namespace kel
