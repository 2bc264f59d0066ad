// A minimal PNG writer (8-bit RGBA, no interlace) for image-set fixtures, and
// the image-set group form: an image count, then per image its levels, each a
// big-endian length and the PNG bytes.
#pragma once

#include "kx9/wire_bytes.h"

namespace kel::kx9peer {

// `rgba` holds width * height * 4 bytes, rows top to bottom.
Bytes EncodePngRgba(uint32_t width, uint32_t height, const Bytes& rgba);

// images[i][k] is level k of image i, as PNG bytes.
Bytes EncodeImageSet(const std::vector<std::vector<Bytes>>& images);

}  // namespace kel::kx9peer
