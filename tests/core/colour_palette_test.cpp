// Palette entries against values worked by hand from the formulas, the ramp
// and the 30-bit generator.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/math/colour_palette.h"

namespace kel {
namespace {

// Packs a palette index: lightness in bits 0 to 6, saturation in bits 7 to 9, hue above. Hsl(0, 7,
// 64) is 896 + 64 = 960. Nothing is masked, so s must stay below 8 and l below 128.
uint32_t Hsl(uint32_t h, uint32_t s, uint32_t l) {
    return h << 10 | s << 7 | l;
}

TEST(ColourPaletteTest, HslEntriesWorkedByHand) {
    struct Case {
        uint32_t index;
        float gamma;
        uint32_t rgb;
    } cases[] = {
        {0, 0.7f, 0x000000},
        // hue 0, saturation 7 (0.9375), lightness 64 (0.5): q 0.96875, p 0.03125,
        // red q, green p + (q - p) x 6 x 0.0078125, blue p.
        {Hsl(0, 7, 64), 1.0f, 0xF81308},
        {Hsl(0, 7, 64), 0.7f, 0xFA2916},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HslEntry(c.index, c.gamma), c.rgb)
            << std::hex << c.index << " got " << HslEntry(c.index, c.gamma);
}

TEST(ColourPaletteTest, HsvEntriesWorkedByHand) {
    // Sector 0, f 0.046875, v 0.5: (v, t, p) = (0.5, 0.05322, 0.03125).
    EXPECT_EQ(HsvEntry(Hsl(0, 7, 64), 1.0f), 0xFF800D08u);
    // Shifting by 7 leaves the low seven bits zero, so every hue and saturation tried must give
    // opaque black.
    for (uint32_t k : {0u, 77u, 511u}) EXPECT_EQ(HsvEntry(k << 7, 0.7f), 0xFF000000u);
}

TEST(ColourPaletteTest, BuiltTablesKeepTheirTopBytes) {
    BuildHslPalette();
    BuildHsvPalette();
    EXPECT_GE(HslPaletteGamma(), 0.685f);
    EXPECT_LT(HslPaletteGamma(), 0.715f);
    EXPECT_EQ(HslToRgb(0), 0u);
    const uint32_t nearWhite = HslToRgb(127);
    EXPECT_EQ(nearWhite >> 24, 0u);
    EXPECT_GT(nearWhite & 0xFF, 200u);
    for (uint32_t i = 0; i < 65536; i += 97) {
        EXPECT_EQ(HslToRgb(i) >> 24, 0u);
        EXPECT_EQ(HsvToRgb(i) >> 24, 0xFFu);
        // The table's gamma may lie anywhere in the range above, so entries are recomputed with
        // the gamma actually used, not 0.7.
        EXPECT_EQ(HslToRgb(i), HslEntry(i, HslPaletteGamma()));
    }
}

// Low gives red and high gives green, also when low exceeds high: 250 between 1000 and 0 lies
// three quarters of the way to green.
TEST(ColourRampTest, GreenToRedCases) {
    struct Case {
        int32_t value, low, high;
        uint8_t r, g, b;
    } cases[] = {{30, 0, 60, 255, 254, 64},
                 {60, 0, 60, 0, 255, 64},
                 {90, 0, 60, 127, 128, 255},
                 {0, 0, 60, 255, 0, 64},
                 {250, 1000, 0, 128, 255, 64}};
    for (const Case& c : cases) {
        uint8_t out[4] = {1, 2, 3, 4};
        ColourRamp::GreenToRed(out, c.value, c.low, c.high);
        EXPECT_EQ(out[0], 255);
        EXPECT_EQ(out[1], c.b) << c.value;
        EXPECT_EQ(out[2], c.g) << c.value;
        EXPECT_EQ(out[3], c.r) << c.value;
    }
    uint8_t untouched[4] = {1, 2, 3, 4};
    // An empty range would divide by zero, so the output stays as it was.
    ColourRamp::GreenToRed(untouched, 5, 0, 0);
    EXPECT_EQ(untouched[0], 1);
}

// The new value is the low 30 bits of 123456789 x 31415821 + 1, and the float is that value over
// 2^30, about 0.238.
TEST(RandomState30Test, FirstStepOfTheConsoleGenerator) {
    RandomState30 r{123456789, 31415821};
    const float f = RandomState30::NextFloat(r, 1.0f);
    EXPECT_EQ(r.value, 0xF422012);
    EXPECT_FLOAT_EQ(f, float(0xF422012) / float(1 << 30));
}

}  // namespace
}  // namespace kel
