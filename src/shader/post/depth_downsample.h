// Fills chains of depth-only targets, each half the previous, keeping the
// nearest (min) or farthest (max) depth of every 2 x 2 block. Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/shader_program.h"

namespace kel {

class FullScreenQuad;
class GlContext;
class RenderTarget;
class Texture;

class DepthDownsample {
public:
    bool Init();
    void Release();
    // Level 0 from `source`, each later level from the one before.
    void Apply(GlContext& context, SharedRef<RenderTarget>* targets, int32_t targetCount, Texture& source,
               int32_t levelCount, bool max);

    FullScreenQuad* quad = nullptr;
    SharedRef<ShaderProgram> minProgram;
    SharedRef<ShaderProgram> maxProgram;
};

}  // namespace kel
