// The registry's appearance configuration: the hand slots an animation may
// fill and the slots each hides, and the colour and texture swaps a kit-based
// entity's choices pick from (per choice slot the values to find, and per
// found value a palette of replacements indexed by the choice). The game
// data's start-up records 3 and 6 give it.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/types/models/model_build_params.h"

namespace kel {

struct StartupRecord3;
struct StartupRecord6;

struct AppearanceConfiguration {
    int32_t mainHandSlot = -1;
    int32_t offHandSlot = -1;
    std::vector<uint32_t> mainHandHidden;
    std::vector<uint32_t> offHandHidden;
    U16ArrayList colourFind;
    U16ArrayListList colourPalettes;
    U16ArrayList textureFind;
    U16ArrayListList texturePalettes;
};

// The configuration the game data gives: colour and texture swaps from record
// 3's two tables, the hand slots and what each hides from record 6. A table
// that record 3 does not carry leaves its swaps empty.
AppearanceConfiguration ReadAppearanceConfiguration(const StartupRecord3& swaps, const StartupRecord6& slots);

}  // namespace kel
