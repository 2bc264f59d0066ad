// Not built yet: the sprite store. It holds no sprites, so every load comes
// back empty; the frame record is the one the sprite lookups hand out.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"

namespace kel {

// One frame of a sprite: two values of the sprite format and the image.
struct SpriteFrameRecord {
    int32_t first = 0;
    int32_t second = 0;
    SharedRef<void> image;
};

struct Sprite {
    Vector<SpriteFrameRecord> frames;
};

// Main thread only.
class SpriteStore {
public:
    virtual ~SpriteStore() = default;
    // The sprite with `id`, kept for later loads when `cache`; empty when the
    // store does not have it.
    virtual SharedRef<Sprite> Load(int32_t, bool) { return SharedRef<Sprite>(); }
};

}  // namespace kel
