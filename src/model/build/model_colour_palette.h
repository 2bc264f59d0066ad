// Where model code turns 16-bit HSL colours into RGB: the scene's palette,
// which the application hands over at start-up (the palette lives above the
// models). Until then every colour reads as 0. Any thread may read it.
#pragma once

#include <cstdint>

namespace kel {

// 0x00RRGGBB of an HSL colour; the lookup must be complete before it is set.
using HslColourLookup = uint32_t (*)(uint32_t hsl);

void SetModelHslPalette(HslColourLookup lookup);
uint32_t ModelHslColour(uint32_t hsl);

}  // namespace kel
