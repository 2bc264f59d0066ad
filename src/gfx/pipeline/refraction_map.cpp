// The scene's copy into the refraction map; see refraction_map.h.
#include "gfx/pipeline/refraction_map.h"

#include "gfx/gl/builtin_programs.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_state_cache.h"
#include "gfx/gl/draw/target_blits.h"
#include "gfx/gl/targets/render_target.h"
#include "gfx/gl/textures/texture.h"
#include "gfx/pipeline/feature_handlers.h"

namespace kel {

// Fills the refraction target from whichever render target the state cache holds as current on
// entry, so the scene must still be bound when this is called. The checks come before any drawing,
// so a false return leaves both the target and the old lookup scale as they were.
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
    // The first two values are the share of the scene target that the view covers: an 800 x 600
    // view in a 1600 x 1200 target gives 0.5 and 0.5. A source side of 0 gives 1 instead of a
    // division by zero. The last two are the copy's size in texels.
    const float sw = static_cast<float>(source.desc.width), sh = static_cast<float>(source.desc.height);
    refraction.lookupScale[0] = sw > 0.0f ? static_cast<float>(viewport.width) / sw : 1.0f;
    refraction.lookupScale[1] = sh > 0.0f ? static_cast<float>(viewport.height) / sh : 1.0f;
    refraction.lookupScale[2] = static_cast<float>(width);
    refraction.lookupScale[3] = static_cast<float>(height);
    return true;
}

}  // namespace kel
