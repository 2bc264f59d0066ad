// The images the world shows while it loads: three textures and a sprite,
// asked for the first time the world update checks them and kept after.
#pragma once

#include <array>
#include <cstdint>

#include "asset/image/sprite_cache.h"
#include "asset/texture/texture_manager.h"
#include "core/memory/shared_ref.h"

namespace kel {

// Main thread only.
class LoadingImageSet {
public:
    // True once all three textures are placed and the sprite is there. The
    // first call asks for the textures; the sprite is asked for until it comes.
    bool Ready(TextureManager& textures, SpriteCache& sprites);

    std::array<int64_t, 3> textureIds{};
    int32_t spriteId = -1;
    std::array<SharedRef<TextureEntry>, 3> textureHandles;
    SharedRef<SpriteCacheItem> sprite;

private:
    bool acquired_ = false;
};

}  // namespace kel
