// Copies the detected device's capabilities into the graphics settings' record.
#include "gl/device/graphics_capabilities.h"

namespace kel {

// Copies the listed capabilities by value into a fresh record, so the result is a snapshot that
// does not follow later changes to the device. Call it after detection: before that it returns the
// device's initial values, such as shader level 1 and one sample per texture.
GraphicsCapabilities GraphicsCapabilitiesOf(const GlDevice& d) {
    GraphicsCapabilities c;
    c.shaderLevel = d.shaderLevel;
    c.vendorCode = d.vendorCode;
    c.maxProgramTexelOffset = d.maxProgramTexelOffset;
    c.maxColourTextureSamples = d.maxColourTextureSamples;
    c.maxDepthTextureSamples = d.maxDepthTextureSamples;
    c.hasMultisampleTextures = d.hasMultisampleTextures;
    c.hasAnisotropicFiltering = d.hasAnisotropicFiltering;
    c.hasDepthTextures = d.hasDepthTextures;
    c.canRenderR11G11B10F = d.canRenderR11G11B10F;
    c.canRenderRgba16F = d.canRenderRgba16F;
    c.canRenderRgba32F = d.canRenderRgba32F;
    c.hasSwapControl = d.hasSwapControl;
    c.hasSwapControlTear = d.hasSwapControlTear;
    c.hasTextureBarrier = d.hasTextureBarrier;
    c.videoMemoryTier = d.videoMemoryTier;
    return c;
}

}  // namespace kel
