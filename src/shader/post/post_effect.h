// The interface of the post-processing effects the chain runs, the kinds the
// configuration finds them by, and the bits of what they need the chain to
// prepare. Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "gl/device/shader_program.h"

namespace kel {

class GlContext;
class PostProcessChain;
class RenderTarget;
class Texture;

enum PostEffectKind : int32_t {
    kPostEffectHdr = 1,
    kPostEffectFxaa = 2,
    kPostEffectOutlineAndShadow = 3,
    kPostEffectCubeToEquirect = 4,
    kPostEffectDepthOfField = 6,
};

// `PostEffect::RequiredInputs` bits.
enum PostEffectInput : uint32_t {
    kPostInputDownsample = 1,
    kPostInputDepth = 2,
    kPostInputMinDepth = 4,
    kPostInputMaxDepth = 8,
    kPostInputEyeAdaptation = 16,
};

class PostEffect {
public:
    PostEffect(int32_t kind, int32_t order) : kind(kind), order(order) {}
    virtual ~PostEffect() = default;
    PostEffect(const PostEffect&) = delete;
    PostEffect& operator=(const PostEffect&) = delete;

    // Draws the effect from `input` into `destination` (the window for null)
    // within `viewport`.
    virtual void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                        const Viewport& viewport, PostProcessChain& chain) = 0;
    // Whether the chain runs the effect this frame.
    virtual bool IsEnabled() const { return enabled; }
    // Builds the programs; false when one could not be made.
    virtual bool Init() = 0;
    // Gives the programs and pooled targets back.
    virtual void ReleaseResources() = 0;
    virtual uint32_t RequiredInputs() const { return 0; }

    bool enabled = false;
    const int32_t kind;
    const int32_t order;
};

// Gives a program back to the program cache and empties the handle.
void ReleaseProgram(SharedRef<ShaderProgram>& program);
// The post program of the fragment text behind the full-screen quad's vertex text.
SharedRef<ShaderProgram> BuildPostProgram(const char* fragmentText);
// The same for the shader file `file` behind `defines`.
SharedRef<ShaderProgram> BuildPostFileProgram(const char* defines, uint32_t file);
// Whether a program handle holds a program that can draw.
inline bool ProgramUsable(const SharedRef<ShaderProgram>& program) {
    return program && program->buildState != kProgramFailed;
}

}  // namespace kel
