// The backdrop; see backdrop.h.
#include "scene_draw/backdrop.h"

#include "asset/texture/texture_manager.h"

namespace kel {

void Backdrop::SetTexture(int32_t id, TextureManager* textures) {
    if (id == textureId) return;
    textureId = id;
    if (id < 0 || textures == nullptr) {
        texture.Reset();
        return;
    }
    // The new entry is held before the old one goes, so a shared page stays.
    SharedRef<TextureEntry> fresh = textures->Acquire(id);
    texture = fresh;
}

void Backdrop::SetModel(int32_t marker) {
    if (marker == modelMarker) return;
    modelMarker = marker;
    if (marker < 0)
        model.reset();
    else
        model = std::make_unique<Model>();
}

}  // namespace kel
