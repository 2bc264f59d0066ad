// The sprite file of the sprite archive (archive 8, group = sprite id, file 0):
// one or more frames of one picture, in a palette form or a direct-colour form
// told apart by the two-byte trailer. Every count, size and palette index is
// checked against the file before anything is allocated or indexed.
#pragma once

#include <cstdint>

#include "cache/image/image.h"

namespace kel {

class ByteBuffer;

// Decodes the whole file into exactly as many frames as it holds. False on a
// damaged file, with the list emptied and a log line naming the sprite and the
// fault. The buffer's read position is left anywhere.
bool DecodeSprite(ImageList& frames, ByteBuffer& file, int32_t spriteId = -1);

// Decodes a sprite file and keeps its first frame with its margins.
bool DecodeSpriteFirstFrame(Image& out, ByteBuffer& file, int32_t spriteId = -1);

}  // namespace kel
