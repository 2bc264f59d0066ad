// PNG decoding on libpng into the 8-bit RGBA Image, whatever the colour type
// and depth. Pictures past the image size limits are refused before their
// pixels are allocated; safe to call on several threads at once.
#pragma once

#include "cache/image/image.h"

namespace kel {

class ByteBuffer;

// Decodes one PNG from the buffer's read position, which advances by the
// bytes read. False on any failure, with `out` empty.
bool DecodePngRgba(Image& out, ByteBuffer& in);

}  // namespace kel
