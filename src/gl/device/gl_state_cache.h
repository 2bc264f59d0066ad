// The GL state the program last set: the three fixed-function blocks and the
// bindings. Setters compare with it first and reach GL only on a difference.
// Owned by one context and touched only on the thread where it is current.
#pragma once

#include <GL/glew.h>

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

class RenderTarget;
class VertexArray;

struct DepthStencilState {
    bool depthTest = true;
    bool depthClip = true;  // false: depth clamping
    bool depthWrite = true;
    bool depthBoundsTest = false;
    float depthBoundsMin = 0.0f;
    float depthBoundsMax = 1.0f;
    uint32_t depthFunc = GL_LESS;
    bool stencilTest = false;
    uint8_t stencilReadMask = 0xFF;  // compared, not sent
    uint8_t stencilWriteMask = 0xFF;
    uint32_t stencilFail = GL_KEEP;
    uint32_t depthFail = GL_KEEP;
    uint32_t stencilPass = GL_KEEP;
    uint32_t stencilFunc = GL_ALWAYS;
    // Back face: compared, never sent; GL gets the front values on both faces.
    uint32_t backStencilFail = GL_KEEP;
    uint32_t backDepthFail = GL_KEEP;
    uint32_t backStencilPass = GL_KEEP;
    uint32_t backStencilFunc = GL_ALWAYS;

    void Reset() { *this = DepthStencilState(); }
};

struct RasterState {
    uint32_t polygonMode = GL_FILL;
    uint32_t cullFace = GL_FRONT;      // 0: no culling
    int32_t reservedInt = 0;           // compared, not sent
    float reservedFloat = 0.0f;        // compared, not sent
    float polygonOffsetFactor = 0.0f;  // 0 disables polygon offset
    float polygonOffsetUnits = 0.0f;
    uint8_t reservedFlag0 = 1;
    uint8_t reservedFlag1 = 0;
    uint8_t multisample = 1;
    uint8_t reservedFlag2 = 0;
    bool rasterizerDiscard = false;

    void Reset() { *this = RasterState(); }
};

struct BlendTarget {
    bool enabled = false;
    uint32_t srcRgb = GL_ONE;
    uint32_t dstRgb = GL_ZERO;
    uint32_t rgbEquation = GL_FUNC_ADD;
    uint32_t srcAlpha = GL_ONE;
    uint32_t dstAlpha = GL_ZERO;
    uint32_t alphaEquation = GL_FUNC_ADD;
    uint8_t colourWriteMask = 15;  // R=1, G=2, B=4, A=8
};

struct BlendState {
    bool alphaToCoverage = false;
    bool reservedFlag = false;  // compared, not sent
    BlendTarget target;

    void Reset() { *this = BlendState(); }
};

// Field-by-field comparison in field order; a float pair with a NaN counts as equal.
bool SameState(const DepthStencilState& a, const DepthStencilState& b);
bool SameState(const RasterState& a, const RasterState& b);
bool SameState(const BlendState& a, const BlendState& b);

struct Viewport {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    float nearZ = 0.0f;
    float farZ = 1.0f;
};

constexpr int kCachedTextureUnits = 32;
constexpr int kCachedVertexStreams = 8;

struct GlStateCache {
    GlStateCache();

    // Writes the reset values; bindings only when asked. The stencil operations
    // of both faces keep what the cache got at creation.
    void Reset(bool resetBindings);

    RenderTarget* currentRenderTarget = nullptr;
    uint32_t currentFramebuffer = 0;
    uint32_t currentProgramName = 0;
    uint32_t currentVertexBuffers[kCachedVertexStreams] = {};
    uint32_t currentIndexBuffer = 0;
    Vector<uint32_t> uniformBufferBindings;
    DepthStencilState depthStencil;
    RasterState raster;
    BlendState blend;
    uint32_t activeTextureUnit = 0;
    uint32_t boundTextures[kCachedTextureUnits] = {};
    uint32_t boundTargets[kCachedTextureUnits] = {};
    int32_t viewport[4] = {};
    float depthRange[2] = {0.0f, 1.0f};
    bool scissorEnabled = false;
    int32_t scissorBox[4] = {};
    VertexArray* currentVertexArray = nullptr;
    int32_t swapMode = 0;
};

}  // namespace kel
