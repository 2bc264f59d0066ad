// The filter table and the sampler comparison.
#include "gl/textures/sampler_state.h"

namespace kel {

namespace {

// Gives each filter mode its GL filter and comparison settings, and tells whether two sampler
// states are the same. Texture::ApplySamplerState indexes the table by mode, and
// Texture::SetSampler makes no GL call when SameState finds no difference.
bool FloatDiffers(float a, float b) {
    return a < b || a > b;
}

}  // namespace

// The position is the mode, so the rows must keep their order. Mode 5 is binary 101: linear
// minification, nearest magnification, linear between levels, hence GL_LINEAR_MIPMAP_LINEAR with
// GL_NEAREST. Mode 14 is that row with depth comparison.
const FilterModeRow kFilterModes[kFilterModeCount] = {
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_NONE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_NONE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_NONE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_NONE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_NONE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_NONE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_NONE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_NONE},
    {GL_LINEAR, GL_LINEAR, GL_NONE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
    {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_COMPARE_REF_TO_TEXTURE},
};

// A field left out here would let SetSampler drop a change made only to it.
bool SameState(const SamplerState& a, const SamplerState& b) {
    if (a.filterMode != b.filterMode || a.wrapS != b.wrapS || a.wrapT != b.wrapT || a.wrapR != b.wrapR ||
        FloatDiffers(a.lodBias, b.lodBias) || FloatDiffers(a.maxAnisotropy, b.maxAnisotropy) ||
        a.compareFunc != b.compareFunc)
        return false;
    for (int i = 0; i < 4; ++i)
        if (FloatDiffers(a.borderColour[i], b.borderColour[i])) return false;
    return !FloatDiffers(a.minLod, b.minLod) && !FloatDiffers(a.maxLod, b.maxLod);
}

}  // namespace kel
