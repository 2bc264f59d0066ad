// Not built yet: the texture manager. It hands out texture entries by image
// key, but nothing loads them, so no entry ever becomes ready.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"

namespace kel {

// One texture by image key; the preloading pins the ones it wants kept.
struct TextureEntry {
    uint64_t key = 0;
    int32_t pinCount = 0;
    bool ready = false;  // set once the texture's image is uploaded
};

// Main thread only.
class TextureManager {
public:
    virtual ~TextureManager() = default;
    // The entry of `key`, made when there is none; empty when none can be made.
    virtual SharedRef<TextureEntry> Acquire(uint64_t) { return SharedRef<TextureEntry>(); }
};

}  // namespace kel
