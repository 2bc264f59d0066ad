// The record that sprite decoding and cursor building fill for one frame: two
// values, up to six 32-bit values kept inline, and the pixel bytes in the shared
// pools. Destroying it frees the pixels first, then any heap storage the values
// spilled into; the inline room is never freed.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/containers/zero_array.h"

namespace kel {

struct PooledInlineArray {
    uint32_t width = 0;
    uint32_t height = 0;
    InlineVector<uint32_t, 6> values;
    // Declared last so that it is destroyed first.
    PooledByteArray pixels;
};

}  // namespace kel
