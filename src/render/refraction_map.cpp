// The scene's copy into the refraction map; see refraction_map.h.
#include "render/refraction_map.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/buffers/full_screen_quad.h"
#include "gl/builtin_programs.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_state_cache.h"
#include "gl/draw/target_blits.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "gl/targets/render_target_pool.h"
#include "render/feature_handlers.h"
#include "render/passes/pass_states.h"
#include "shader/post/blur_filters.h"
#include "shader/post/post_pass.h"

namespace kel {

namespace {

const UniformName kSourceTex("sSourceTex", kDataInteger);
const UniformName kSourceTexSlice("uSourceTexSlice", kDataFloat);
// Thirteen vec4 entries, one per tap: x and y hold the offset in texture coordinates, z the
// weight, w a constant 1.
const UniformName kSampleOffsetsWeights("uSampleOffsetsWeights", kDataFloat4);

// Follows the mip size rule: halve and round down per level, never below one texel. A side of 5
// gives 2 at level 1, and at level 3, where the shift gives 0, it gives 1.
uint32_t LevelSide(uint32_t side, uint32_t level) {
    return std::max(side >> level, 1u);
}

// The map's colour read at one level only: the level drawn into lies
// outside the range, so reading and writing the one texture never loop.
void ReadOnlyLevel(const Texture& texture, uint32_t level, uint32_t last) {
    // The range is stored in the texture object and outlasts the draw, so whoever narrows it must
    // widen it again before the map is sampled across its levels.
    glTextureParameteri(texture.Name(), GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(level));
    glTextureParameteri(texture.Name(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(last));
}

// Changes the framebuffer's attachment without binding it. The attachment stays until the next
// call, so level 0 has to be put back after drawing into another level.
void AttachLevel(const RenderTarget& target, const Texture& texture, uint32_t level) {
    glNamedFramebufferTextureLayer(target.framebuffer, GL_COLOR_ATTACHMENT0, texture.Name(),
                                   static_cast<GLint>(level), 0);
}

}  // namespace

// Call it while the scene's target is still the current one, since that is the copy's source. On a
// false return the binding's lookup scale keeps its earlier values.
bool CopySceneIntoRefraction(CopyPrograms* programs, GlContext& context, RefractionBinding& refraction,
                             const Viewport& viewport, uint32_t mask) {
    RenderTarget* target = refraction.target.Get();
    if (target == nullptr || target->colourTextures.Empty() || programs == nullptr || !context.stateCache)
        return false;
    const RenderTarget* scene = context.stateCache->currentRenderTarget;
    if (scene == nullptr || scene->colourTextures.Empty()) return false;
    const Texture& copy = *target->colourTextures[0];
    const auto width = static_cast<int32_t>(copy.desc.width);
    const auto height = static_cast<int32_t>(copy.desc.height);
    ResolveWithShader(*programs, context, target, mask & (kResolveColour | kResolveDepth), width, height);
    // The copy holds the whole scene target; the view may cover only part of it.
    const Texture& source = *scene->colourTextures[0];
    const float sw = static_cast<float>(source.desc.width), sh = static_cast<float>(source.desc.height);
    // The fraction of the scene target that the view covers: a view 960 wide in a target 1920 wide
    // gives 0.5. A source of zero size gives 1 instead of dividing by zero.
    refraction.lookupScale[0] = sw > 0.0f ? static_cast<float>(viewport.width) / sw : 1.0f;
    refraction.lookupScale[1] = sh > 0.0f ? static_cast<float>(viewport.height) / sh : 1.0f;
    // The last two components carry the copy's own size in texels, not a scale.
    refraction.lookupScale[2] = static_cast<float>(width);
    refraction.lookupScale[3] = static_cast<float>(height);
    return true;
}

// Levels must be filled in ascending order, because each one is blurred from the finished level
// before it and the softening builds up along the chain.
bool BlurRefractionLevels(GaussianBlur& blur, GlContext& context, RefractionBinding& refraction) {
    RenderTarget* target = refraction.target.Get();
    if (target == nullptr || target->colourTextures.Empty() || target->framebuffer == 0) return false;
    const Texture& colour = *target->colourTextures[0];
    const uint32_t levels = colour.levelCount;
    ShaderProgram* program = blur.arrayProgram.Get();
    if (levels < 2 || colour.target != GL_TEXTURE_2D_ARRAY || program == nullptr || blur.quad == nullptr ||
        blur.pool == nullptr)
        return false;
    // Built at start-up; a build still running is finished here once.
    program->WaitForBuild();
    if (!program->IsReady()) return false;
    RenderStateScope states(context);
    PassStates::Apply(context, PassStates::BlendOff(), PassStates::RasterCullBack(), PassStates::DepthOff());
    float weights[7];
    // The kernel is symmetric, so seven weights serve thirteen taps: index 0 is the centre and 6
    // the outermost on either side.
    GaussianWeights(3.0f, weights);
    for (uint32_t i = 1; i < levels; ++i) {
        const uint32_t w = LevelSide(colour.desc.width, i), h = LevelSide(colour.desc.height, i);
        const Viewport viewport{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h), 0.0f, 1.0f};
        SharedRef<RenderTarget> work;
        TextureDesc desc = ColourDesc(w, h, colour.desc.format);
        blur.pool->Acquire(work, "RefractionBlurRT", GL_TEXTURE_2D_ARRAY, desc, 1,
                           ColourDesc(w, h, TextureFormat::NONE), 0);
        // Leaves the loop rather than the function, so that the level range, attachment and
        // viewport are still restored below.
        if (!work) break;
        // Six taps each way cover 2i texels of the level written.
        const float reach = static_cast<float>(2 * i) / 6.0f;
        for (int pass = 0; pass < 2; ++pass) {
            // The colour texture is source in the first pass and destination in the second, with
            // the work target between them.
            const Texture* from = pass == 0 ? &colour : ColourOf(work.Get());
            RenderTarget* into = pass == 0 ? work.Get() : target;
            if (pass == 0) {
                ReadOnlyLevel(colour, i - 1, i - 1);
            } else {
                AttachLevel(*target, colour, i);
            }
            float taps[13][4];
            for (int t = 0; t < 13; ++t) {
                const int k = t - 6;
                // Dividing by level i's size turns texels into texture coordinates. At level 1
                // reach is 1/3, so tap 6 lies 2 texels out; at level 3 reach is 1 and it lies 6
                // out.
                taps[t][0] = pass == 0 ? static_cast<float>(k) * reach / static_cast<float>(w) : 0.0f;
                taps[t][1] = pass == 0 ? 0.0f : static_cast<float>(k) * reach / static_cast<float>(h);
                taps[t][2] = weights[k < 0 ? -k : k];
                taps[t][3] = 1.0f;
            }
            ShaderProgram* bound = BeginPostPass(context, into, viewport, program, *blur.quad);
            if (bound == nullptr) break;
            bound->SetUniform1f(kSourceTexSlice, 0.0f);
            bound->SetUniform4fvArray(kSampleOffsetsWeights, 13, &taps[0][0], true);
            BindPostTexture(context, *bound, 1, kSourceTex, from);
            DrawFullscreenQuad(*blur.quad, context);
        }
        AttachLevel(*target, colour, 0);
        work->Invalidate();
        blur.pool->Release(work);
    }
    // After four levels the range would otherwise still be pinned to level 2, the last one read.
    ReadOnlyLevel(colour, 0, levels - 1);
    // Level 0 is the target again.
    AttachLevel(*target, colour, 0);
    // The last pass leaves a viewport of the smallest level's size, so the full size is set again
    // along with the target.
    BindRenderTarget(context, target);
    context.SetViewport(Viewport{0, 0, static_cast<int32_t>(colour.desc.width),
                                 static_cast<int32_t>(colour.desc.height), 0.0f, 1.0f});
    return true;
}

}  // namespace kel
