// State-cache reset values and block comparisons.
#include "gl/device/gl_state_cache.h"

namespace kel {

namespace {

// Unordered pairs (a NaN on either side) count as equal.
bool FloatDiffers(float a, float b) {
    // With a != b, a NaN would differ even from itself and the state would look changed at every
    // comparison. 0.0 and -0.0 also count as equal.
    return a < b || a > b;
}

}  // namespace

// Compares members, not raw bytes, because the padding between the bools and the wider fields has
// no defined value. A field added to the struct must be added here too, or a change in it alone
// goes unnoticed.
bool SameState(const DepthStencilState& a, const DepthStencilState& b) {
    return a.depthTest == b.depthTest && a.depthClip == b.depthClip && a.depthWrite == b.depthWrite &&
           a.depthBoundsTest == b.depthBoundsTest && !FloatDiffers(a.depthBoundsMin, b.depthBoundsMin) &&
           !FloatDiffers(a.depthBoundsMax, b.depthBoundsMax) && a.depthFunc == b.depthFunc &&
           a.stencilTest == b.stencilTest && a.stencilReadMask == b.stencilReadMask &&
           a.stencilWriteMask == b.stencilWriteMask && a.stencilFail == b.stencilFail &&
           a.depthFail == b.depthFail && a.stencilPass == b.stencilPass && a.stencilFunc == b.stencilFunc &&
           a.backStencilFail == b.backStencilFail && a.backDepthFail == b.backDepthFail &&
           a.backStencilPass == b.backStencilPass && a.backStencilFunc == b.backStencilFunc;
}

bool SameState(const RasterState& a, const RasterState& b) {
    return a.polygonMode == b.polygonMode && a.cullFace == b.cullFace && a.reservedInt == b.reservedInt &&
           !FloatDiffers(a.reservedFloat, b.reservedFloat) &&
           !FloatDiffers(a.polygonOffsetFactor, b.polygonOffsetFactor) &&
           !FloatDiffers(a.polygonOffsetUnits, b.polygonOffsetUnits) && a.reservedFlag0 == b.reservedFlag0 &&
           a.reservedFlag1 == b.reservedFlag1 && a.multisample == b.multisample &&
           a.reservedFlag2 == b.reservedFlag2 && a.rasterizerDiscard == b.rasterizerDiscard;
}

// Factors and equations count even when blending is off in both states, so two disabled targets
// with different srcRgb values are not the same.
bool SameState(const BlendState& a, const BlendState& b) {
    const BlendTarget& x = a.target;
    const BlendTarget& y = b.target;
    return a.alphaToCoverage == b.alphaToCoverage && a.reservedFlag == b.reservedFlag &&
           x.enabled == y.enabled && x.srcRgb == y.srcRgb && x.dstRgb == y.dstRgb &&
           x.rgbEquation == y.rgbEquation && x.srcAlpha == y.srcAlpha && x.dstAlpha == y.dstAlpha &&
           x.alphaEquation == y.alphaEquation && x.colourWriteMask == y.colourWriteMask;
}

// The operations must be set before Reset runs, because Reset carries over whatever the cache
// holds.
GlStateCache::GlStateCache() {
    // The stencil operations are set once, here; Reset leaves them alone.
    depthStencil.stencilFail = depthStencil.depthFail = depthStencil.stencilPass = GL_KEEP;
    depthStencil.stencilFunc = GL_ALWAYS;
    depthStencil.backStencilFail = depthStencil.backDepthFail = depthStencil.backStencilPass = GL_KEEP;
    depthStencil.backStencilFunc = GL_ALWAYS;
    // Passing true also gives the texture targets and the uniform buffer list their starting
    // contents, which the member initialisers leave at zero and empty.
    Reset(true);
}

// Changes only the record and makes no GL call, so the caller must bring GL to the same values;
// depth testing, for one, is on here but off in a new GL context. swapMode is kept in both modes.
void GlStateCache::Reset(bool resetBindings) {
    if (resetBindings) {
        currentRenderTarget = nullptr;
        currentFramebuffer = 0;
        currentProgramName = 0;
        for (uint32_t& name : currentVertexBuffers) name = 0;
        currentIndexBuffer = 0;
        // Clearing first keeps the list at 32 entries; a second reset would otherwise grow it to
        // 64.
        uniformBufferBindings.Clear();
        for (int i = 0; i < 32; ++i) uniformBufferBindings.PushBack(0);
        activeTextureUnit = 0;
        for (int i = 0; i < kCachedTextureUnits; ++i) {
            boundTextures[i] = 0;
            boundTargets[i] = GL_TEXTURE_2D;
        }
        currentVertexArray = nullptr;
    }
    // Starts from the defaults and copies the eight stencil operations back, so masks, tests and
    // depth settings are reset while the operations survive.
    DepthStencilState fresh;
    fresh.stencilFail = depthStencil.stencilFail;
    fresh.depthFail = depthStencil.depthFail;
    fresh.stencilPass = depthStencil.stencilPass;
    fresh.stencilFunc = depthStencil.stencilFunc;
    fresh.backStencilFail = depthStencil.backStencilFail;
    fresh.backDepthFail = depthStencil.backDepthFail;
    fresh.backStencilPass = depthStencil.backStencilPass;
    fresh.backStencilFunc = depthStencil.backStencilFunc;
    depthStencil = fresh;
    raster.Reset();
    blend.Reset();
    for (int32_t& v : viewport) v = 0;
    depthRange[0] = 0.0f;
    depthRange[1] = 1.0f;
    scissorEnabled = false;
    for (int32_t& v : scissorBox) v = 0;
}

}  // namespace kel
