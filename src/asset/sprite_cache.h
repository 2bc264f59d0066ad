// Not built yet: the sprite cache.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class SpriteCache {
public:
    virtual ~SpriteCache() = default;
};

}  // namespace kel
