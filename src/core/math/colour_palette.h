// The two 65,536-entry tables that turn the game's 16-bit colours (6 bits of
// hue, 3 of saturation, 7 of lightness or value) into RGB, each with a display
// gamma drawn at random once per table build, so two runs may differ very
// slightly. Also the green-to-red ramp of the statistics overlays and the
// 30-bit generator of the console overlay. The HSL table is one for the whole
// program (definitions, models, the scene): built once under a one-time
// guard on first use from any thread, or by an explicit build on the main
// thread, and only read afterwards.
#pragma once

#include <cstdint>

namespace kel {

// Allocates a table (a previous one is not freed), draws its gamma, fills it.
void BuildHslPalette();
void BuildHsvPalette();
// The HSL table, built on first use; null only when it could not be built.
const uint32_t* HslPaletteTable();
// 0x00RRGGBB of an HSL colour, 0 without a table; builds it on first use.
uint32_t HslToRgb(uint32_t colour);
// 0xFFRRGGBB of an HSV colour; 0 before the table is built.
uint32_t HsvToRgb(uint32_t colour);
// The gamma each table was last built with.
float HslPaletteGamma();
float HsvPaletteGamma();

// One entry of either table for a given gamma: the formulas without the table.
uint32_t HslEntry(uint32_t index, float gamma);
uint32_t HsvEntry(uint32_t index, float gamma);

namespace ColourRamp {
// Writes bytes alpha, blue, green, red, read as little-endian 0xRRGGBBAA:
// red at low, yellow half-way, green at high, fading to blue beyond.
uint8_t* GreenToRed(uint8_t* out, int32_t value, int32_t low, int32_t high);
}  // namespace ColourRamp

struct RandomState30 {
    int32_t value;
    int32_t multiplier;

    // Advances the state and returns range x value x 2^-30.
    static float NextFloat(RandomState30& state, float range);
};

}  // namespace kel
