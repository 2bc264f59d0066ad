// Image sets: groups of PNG images with their smaller levels, turned into raw
// RGBA pixels on the update worker so that the main thread never decodes PNG.
// Output: level count, width and height of the first image's level 0, then
// every image's levels in order, each level (W >> k) by (H >> k) pixels.
#pragma once

#include <cstdint>

#include "core/text/byte_buffer.h"

namespace kel {

// No image set may unpack to more than this: a damaged PNG header must not
// make the worker take gigabytes.
inline constexpr uint64_t kMaxImageSetBytes = 256u << 20;

// Converts the image set in `buffer` (read from offset 0) into pixels, in
// place, position 0, each PNG level through DecodePngRgba. Count 0 gives an
// empty buffer. A PNG that does not decode, a truncated set, or an image whose
// level count or chain size differs from the first image's ends the
// conversion: the buffer keeps what was converted so far with the rest zero
// (empty when the first image fails). Answers whether every image was
// converted.
bool DecodeImageSet(ByteBuffer& buffer);
// The same conversion of `set` into `out`, replacing what `out` held; `set`
// stays as it is (the worker may still send it as received).
bool DecodeImageSet(ByteBuffer& out, const ByteBuffer& set);

}  // namespace kel
