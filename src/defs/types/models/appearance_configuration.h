// The registry's appearance configuration: the hand slots an animation may
// fill and the slots each hides, and the colour and texture swaps a kit-based
// entity's choices pick from (per choice slot the values to find, and per
// found value a palette of replacements indexed by the choice).
#pragma once

#include <cstdint>
#include <vector>

#include "defs/types/models/model_build_params.h"

namespace kel {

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

}  // namespace kel
