// Bit sets over arrays of 64-bit words, as the renderer's feature sets keep
// them: bit n is bit n mod 64 of word n / 64.
#pragma once

#include <cstdint>

namespace kel {

// Sets bit n and answers the mask that was set in its word. The caller's
// array holds word n / 64.
inline uint64_t SetBit64(uint64_t* words, uint32_t n) {
    const uint64_t mask = uint64_t{1} << (n % 64);
    words[n / 64] |= mask;
    return mask;
}

}  // namespace kel
