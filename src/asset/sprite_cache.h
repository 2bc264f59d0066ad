// Not built yet: the sprite cache.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"

namespace kel {

// Main thread only.
class SpriteCache {
public:
    virtual ~SpriteCache() = default;
    // The image of sprite `id`, loaded when needed; empty while it is not there.
    virtual SharedRef<void> Get(int32_t) { return SharedRef<void>(); }
};

}  // namespace kel
