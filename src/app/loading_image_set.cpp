// The loading images' readiness check.
#include "app/loading_image_set.h"

namespace kel {

bool LoadingImageSet::Ready(TextureManager& textures, SpriteCache& sprites) {
    if (!acquired_) {
        acquired_ = true;
        for (size_t i = 0; i < textureHandles.size(); ++i)
            textureHandles[i] = textures.Acquire(textureIds[i]);
    }
    // A sprite not in the cache yet is asked for again, or the check could
    // never pass once the first ask came too early.
    if (!sprite) sprite = sprites.Get(spriteId);
    for (const SharedRef<TextureEntry>& texture : textureHandles)
        if (!texture || !texture->IsValid()) return false;
    return static_cast<bool>(sprite);
}

}  // namespace kel
