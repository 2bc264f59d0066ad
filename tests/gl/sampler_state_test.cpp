// Sampler states: the reset values, the field-by-field comparison with its NaN
// rule, the filter table, and the sampler presets with their anisotropy.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>

#include "gl/render_state_presets.h"
#include "gl/textures/sampler_state.h"

namespace kel {
namespace {

// Works on plain values with no GL context; the GL constants serve only as numbers. The defaults
// set by Reset are the baseline for the rest, since the later tests start from a fresh
// SamplerState and change single fields or compare presets with it. SameState is the common
// measure, and because it lets a NaN match anything, the preset test also checks a float directly.
TEST(SamplerState, ResetGivesTheDefaults) {
    SamplerState s;
    // Five fields are moved off their defaults first, so their checks cannot pass merely because
    // construction had already set them.
    s.filterMode = 3;
    s.wrapS = GL_REPEAT;
    s.maxAnisotropy = 16.0f;
    s.borderColour[2] = 1.0f;
    s.minLod = 0.0f;
    s.Reset();
    EXPECT_EQ(s.filterMode, 7u);
    EXPECT_EQ(s.wrapS, static_cast<uint32_t>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(s.wrapT, static_cast<uint32_t>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(s.wrapR, static_cast<uint32_t>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(s.lodBias, 0.0f);
    EXPECT_EQ(s.maxAnisotropy, 1.0f);
    EXPECT_EQ(s.compareFunc, static_cast<uint32_t>(GL_NEVER));
    for (float c : s.borderColour) EXPECT_EQ(c, 0.0f);
    // The level range spans all finite floats, wider than GL's own initial range of -1000 to 1000.
    EXPECT_EQ(s.minLod, -FLT_MAX);
    EXPECT_EQ(s.maxLod, FLT_MAX);
}

TEST(SamplerState, EveryFieldTakesPartInTheComparison) {
    // Each change must pick a value other than the default, such as 6 against 7 for the filter
    // mode, or the two states would stay equal and the row would fail.
    const struct {
        const char* field;
        std::function<void(SamplerState&)> change;
    } cases[] = {
        {"filterMode", [](SamplerState& s) { s.filterMode = 6; }},
        {"wrapS", [](SamplerState& s) { s.wrapS = GL_REPEAT; }},
        {"wrapT", [](SamplerState& s) { s.wrapT = GL_REPEAT; }},
        {"wrapR", [](SamplerState& s) { s.wrapR = GL_REPEAT; }},
        {"lodBias", [](SamplerState& s) { s.lodBias = 0.5f; }},
        {"maxAnisotropy", [](SamplerState& s) { s.maxAnisotropy = 4.0f; }},
        {"compareFunc", [](SamplerState& s) { s.compareFunc = GL_LEQUAL; }},
        {"borderColour[0]", [](SamplerState& s) { s.borderColour[0] = 1.0f; }},
        {"borderColour[3]", [](SamplerState& s) { s.borderColour[3] = 1.0f; }},
        {"minLod", [](SamplerState& s) { s.minLod = 0.0f; }},
        {"maxLod", [](SamplerState& s) { s.maxLod = 8.0f; }},
    };
    for (const auto& c : cases) {
        // Both start equal. Changing only b must show in either argument order, and making the
        // same change to a must restore equality, which ties the difference to that one field.
        SamplerState a, b;
        c.change(b);
        EXPECT_FALSE(SameState(a, b)) << "a change of " << c.field << " went unseen";
        EXPECT_FALSE(SameState(b, a)) << c.field;
        c.change(a);
        EXPECT_TRUE(SameState(a, b)) << c.field;
    }
}

TEST(SamplerState, ANanMatchesAnyValueAndZeroesOfBothSignsMatch) {
    SamplerState a, b;
    // The three NaNs in a stand against 3, 0 and FLT_MAX in b. Swapping the arguments then puts
    // the NaN on the other side of the comparison.
    a.lodBias = std::nanf("");
    b.lodBias = 3.0f;
    a.borderColour[1] = std::nanf("");
    a.maxLod = std::nanf("");
    EXPECT_TRUE(SameState(a, b));
    EXPECT_TRUE(SameState(b, a));
    SamplerState c, d;
    // Negative zero equals zero as a float but has different bits, so a bytewise comparison would
    // fail here.
    c.lodBias = -0.0f;
    EXPECT_TRUE(SameState(c, d));
}

TEST(SamplerState, FilterTable) {
    // Bit 2 linear minification, bit 1 linear magnification, bit 0 blends mips.
    const uint32_t minFilters[8] = {GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                    GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR,
                                    GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR,
                                    GL_LINEAR_MIPMAP_NEAREST,  GL_LINEAR_MIPMAP_LINEAR};
    for (int mode = 0; mode < 8; ++mode) {
        const uint32_t mag = (mode & 2) ? GL_LINEAR : GL_NEAREST;
        for (int compare = 0; compare < 2; ++compare) {
            // Rows 0 to 7 are the plain modes and 9 to 16 the same modes with depth comparison,
            // hence the step of 9. Mode 5 with comparison is row 14: bit 1 is clear, so
            // magnification is nearest, while minification is linear and blends mips.
            const FilterModeRow& row = kFilterModes[mode + compare * 9];
            EXPECT_EQ(row.minFilter, minFilters[mode]) << "mode " << mode + compare * 9;
            EXPECT_EQ(row.magFilter, mag) << "mode " << mode + compare * 9;
            EXPECT_EQ(row.compareMode, compare ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE)
                << "mode " << mode + compare * 9;
        }
    }
    // Row 8 sits between the two halves: linear filtering that never reads mip levels, and no
    // comparison.
    EXPECT_EQ(kFilterModes[8].minFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(kFilterModes[8].magFilter, static_cast<uint32_t>(GL_LINEAR));
    EXPECT_EQ(kFilterModes[8].compareMode, static_cast<uint32_t>(GL_NONE));
}

TEST(SamplerPresets, ElevenStatesInTheirOrder) {
    RenderStatePresets p;
    const struct {
        int index;
        FilterMode mode;
        uint32_t wrap;
    } cases[] = {
        {kSamplerDefault, 7, GL_CLAMP_TO_EDGE},
        {kSamplerPointClamp, 0, GL_CLAMP_TO_EDGE},
        {kSamplerPointRepeat, 0, GL_REPEAT},
        {kSamplerTrilinearClamp, 7, GL_CLAMP_TO_EDGE},
        {kSamplerBilinearClamp, 6, GL_CLAMP_TO_EDGE},
        {kSamplerTrilinearRepeat, 7, GL_REPEAT},
        {kSamplerBilinearRepeat, 6, GL_REPEAT},
        {kSamplerAnisoTrilinearClamp, 7, GL_CLAMP_TO_EDGE},
        {kSamplerAnisoBilinearClamp, 6, GL_CLAMP_TO_EDGE},
        {kSamplerAnisoTrilinearRepeat, 7, GL_REPEAT},
        {kSamplerAnisoBilinearRepeat, 6, GL_REPEAT},
    };
    for (const auto& c : cases) {
        // Everything not set below keeps its default, so a preset that strayed in any other field
        // would fail too, unless the stray value were a NaN.
        SamplerState want;
        want.filterMode = c.mode;
        want.wrapS = want.wrapT = want.wrapR = c.wrap;
        EXPECT_TRUE(SameState(p.sampler[c.index], want))
            << "sampler preset " << c.index << ": mode " << p.sampler[c.index].filterMode << " wrap "
            << p.sampler[c.index].wrapS;
        // The NaN rule would hide a NaN field: check the floats are real.
        EXPECT_EQ(p.sampler[c.index].maxAnisotropy, 1.0f) << "sampler preset " << c.index;
    }
    EXPECT_TRUE(SameState(p.sampler[kSamplerDefault], SamplerState()));
}

TEST(SamplerPresets, AnisotropyRewritesOnlyTheFourAnisotropicCopies) {
    RenderStatePresets p;
    p.SetAnisotropy(8.0f);
    for (int i = 0; i < kSamplerPresetCount; ++i) {
        // This relies on the four anisotropic presets being the last ones in the enumeration.
        const float want = i >= kSamplerAnisoTrilinearClamp ? 8.0f : 1.0f;
        EXPECT_EQ(p.sampler[i].maxAnisotropy, want) << "sampler preset " << i;
    }
    // Apart from the anisotropy the copies still equal their originals.
    for (int i = 0; i < 4; ++i) {
        // Copies and originals are paired by offset, so both groups of four must keep the same
        // order: trilinear clamp, bilinear clamp, trilinear repeat, bilinear repeat.
        SamplerState copy = p.sampler[kSamplerAnisoTrilinearClamp + i];
        // The single field allowed to differ is set back to 1 so that the comparison covers all
        // the others.
        copy.maxAnisotropy = 1.0f;
        EXPECT_TRUE(SameState(copy, p.sampler[kSamplerTrilinearClamp + i])) << "copy " << i;
    }
}

}  // namespace
}  // namespace kel
