// The text that opens every GLSL source the client compiles: the #version
// line for the device's GLSL version, the optional extensions, and the
// compatibility layer that lets one shader body build on GLSL 1.10 to 4.60.
// Pure text work; rebuilt for each source, nothing is cached.
#pragma once

#include <cstdint>

#include "core/text/string.h"

namespace kel {

class GlDevice;

// What the prelude reads of the device besides the GLSL version.
struct GlslPreludeCaps {
    bool textureGather = false;
    bool multisampleTextures = false;
    bool shaderTextureLod = false;
    bool uniformBuffers = false;
    int32_t maxProgramTexelOffset = 0;

    static GlslPreludeCaps FromDevice(const GlDevice& device);
    // The current device's, or all off when there is none.
    static GlslPreludeCaps Current();
};

// Stage is GL_FRAGMENT_SHADER or GL_VERTEX_SHADER; only the fragment stage
// changes the text. The minor version is in hundredths (1.20: 1, 20).
String GlslPrelude(int32_t major, int32_t minor, uint32_t stage, const GlslPreludeCaps& caps);
// The same for the current device's version and capabilities.
String GlslPrelude(uint32_t stage);

// The constant-index and array-element macros for a count.
String GlslIndexingMacros(int32_t count);

}  // namespace kel
