// The three blur tools the chain lends its effects: a separable 13-tap
// Gaussian, a multi-pass Kawase blur that runs any Kawase-style program, and
// the dual-filtering (down then up) blur's two programs. Their intermediate
// targets come from the render-target pool and go back right after use.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/shader_program.h"

namespace kel {

class FullScreenQuad;
class GlContext;
class RenderTarget;
class RenderTargetPool;
class Texture;

// The 7 distinct weights (|k| = 0..6) of the 13-tap kernel of sigma; 0 gives 1/13 each.
void GaussianWeights(float sigma, float (&weights)[7]);
// The pass count and iteration values of a Kawase strength.
int32_t KawasePasses(int32_t strength, int32_t (&iterations)[10]);

class GaussianBlur {
public:
    bool Init();
    void Release();
    void Apply(GlContext& context, RenderTarget& destination, Texture& source, int32_t iterations,
               int32_t slice, float sigma);

    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;
    SharedRef<ShaderProgram> program;
    SharedRef<ShaderProgram> arrayProgram;
};

class KawaseBlur {
public:
    bool Init();
    void Release();
    // The passes of `strength` with `program` (null: the blur's own).
    void Apply(GlContext& context, RenderTarget& destination, Texture& source, int32_t strength,
               ShaderProgram* program);

    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;
    SharedRef<ShaderProgram> program;
};

class DualFilteringBlur {
public:
    bool Init();
    void Release();
    // `levels` (0..4) halvings down from `source`, then back up into `destination`.
    void Apply(GlContext& context, RenderTarget& destination, Texture& source, int32_t levels);

    FullScreenQuad* quad = nullptr;
    RenderTargetPool* pool = nullptr;
    SharedRef<ShaderProgram> downsample;
    SharedRef<ShaderProgram> upsample;
};

}  // namespace kel
