// The model code's palette hook.
#include "model/build/model_colour_palette.h"

#include <atomic>

namespace kel {
namespace {

// Keeps one function pointer in an atomic; the setter's release store pairs with the acquire load,
// and a null pointer reads as 0.
std::atomic<HslColourLookup> gLookup{nullptr};

}  // namespace

void SetModelHslPalette(HslColourLookup lookup) {
    gLookup.store(lookup, std::memory_order_release);
}

uint32_t ModelHslColour(uint32_t hsl) {
    const HslColourLookup lookup = gLookup.load(std::memory_order_acquire);
    return lookup != nullptr ? lookup(hsl) : 0u;
}

}  // namespace kel
