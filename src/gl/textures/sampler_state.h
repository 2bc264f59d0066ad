// The sampling parameters a texture carries (the program has no GL sampler
// objects), and the filter table a filter mode indexes. Plain values: copied
// freely, compared field by field so that an unchanged state costs no GL call.
#pragma once

#include <GL/glew.h>

#include <cfloat>
#include <cstdint>

namespace kel {

// Index into `kFilterModes`. Modes 0..7: bit 2 linear minification, bit 1
// linear magnification, bit 0 linear blending between mip levels; 8 plain
// linear; 9..16 as 0..7 with depth comparison.
using FilterMode = uint32_t;
constexpr int kFilterModeCount = 17;

struct FilterModeRow {
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t compareMode;
};

extern const FilterModeRow kFilterModes[kFilterModeCount];

struct SamplerState {
    FilterMode filterMode = 7;
    uint32_t wrapS = GL_CLAMP_TO_EDGE;
    uint32_t wrapT = GL_CLAMP_TO_EDGE;
    uint32_t wrapR = GL_CLAMP_TO_EDGE;
    // Stored and compared, never sent.
    float lodBias = 0.0f;
    float maxAnisotropy = 1.0f;
    uint32_t compareFunc = GL_NEVER;
    // Stored and compared, never sent.
    float borderColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float minLod = -FLT_MAX;
    float maxLod = FLT_MAX;

    void Reset() { *this = SamplerState(); }
};

// Integers by value, floats by "neither less nor greater", so a NaN matches
// anything on the other side.
bool SameState(const SamplerState& a, const SamplerState& b);

}  // namespace kel
