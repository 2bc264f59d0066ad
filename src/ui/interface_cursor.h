// Sprite cursors for the window: the cursor definition's sprite, taken from
// the sprite cache like every interface picture, decoded to its first frame.
#pragma once

#include <cstdint>

#include "platform/cursors.h"

namespace kel {

class SpriteCache;

// Frame 0 of sprite `spriteId` with its offsets and the hot spot (hotX,
// hotY); not yet while the sprite's file is on its way, failed when it never
// comes or does not decode.
CursorLoad LoadCursorFrame(SpriteCache& sprites, int32_t spriteId, uint8_t hotX, uint8_t hotY,
                           CursorSprite& out);

}  // namespace kel
