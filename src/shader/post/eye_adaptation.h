// Auto-exposure's state: a chain of reduction targets that shrink the scene
// to one log-average luminance texel, and the two one-texel targets of the
// adapted luminance of this frame and the last, which follows the average
// slowly as an eye does. The adapted pair is persistent: it must outlive
// the frame. Main thread only.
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

class EyeAdaptation {
public:
    EyeAdaptation(RenderTargetPool& pool, FullScreenQuad& quad) : pool(&pool), quad(&quad) {}
    ~EyeAdaptation();
    EyeAdaptation(const EyeAdaptation&) = delete;
    EyeAdaptation& operator=(const EyeAdaptation&) = delete;

    // The targets in the first luminance format that works, and the programs.
    bool Init();
    void ReleaseResources();
    // The frame's reduction of `source` (a quarter of the scene) and the
    // adaptation step over `timeDelta` seconds at exposure speed `speed`.
    void Run(GlContext& context, Texture& source, float timeDelta, float speed);

    // The adapted luminance of this frame, and the frame's own average.
    Texture* AdaptedLuminance() const;
    Texture* FrameLuminance() const;

    RenderTargetPool* pool;
    FullScreenQuad* quad;
    SharedRef<RenderTarget> reduction[4];  // "AvgLumIntermediateRT%d": 64, 16, 4, 1 texels a side
    SharedRef<RenderTarget> current;       // "AvgLumCurrRT"
    SharedRef<RenderTarget> previous;      // "AvgLumPrevRT"
    int32_t packingKind = 0;               // 0 float in red, 2 packed in RGBA8
    uint32_t format = 0;
    SharedRef<ShaderProgram> reduce3x3;
    SharedRef<ShaderProgram> reduceLog;
    SharedRef<ShaderProgram> reduceExp;
    SharedRef<ShaderProgram> adapt;
    bool firstFrame = true;
};

// Luminance text writers shared with the HDR effect.
// PackUtils.inc, UnpackUtils.inc and UnpackLuminanceLogFloat / ExpFloat of the kind.
String LuminanceOutputSource(int32_t kind);

}  // namespace kel
