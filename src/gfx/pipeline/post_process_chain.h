// Not built yet: the post-processing chain's effects (PostProcessChain:
// bloom, depth of field, antialiasing, colour grading and the ambient
// occlusion execute). What stands is the chain's last step: the scene's
// colour target copied as it is into the view's rectangle of the bound
// framebuffer.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

class GlContext;
class RenderTarget;

// One entry of the renderer's post-processing settings stack.
struct PostProcessSettings {
    bool antialiasing = false;
    int32_t antialiasingQuality = 0;
    bool bloom = false;
    int32_t bloomParameters[5] = {0, 0, 0, 0, 0};
    bool depthOfField = false;
};

class PostProcessChain {
public:
    // Copies `source`'s colour (width x height from its corner) into the
    // rectangle {x, y, w, h} of the framebuffer `context` has bound.
    void Apply(GlContext& context, const RenderTarget& source, int32_t width, int32_t height, int32_t x,
               int32_t y, int32_t w, int32_t h);
    bool Build() { return true; }
    void ReleaseGpuObjects() {}
};

}  // namespace kel
