// The backdrop drawn behind the login and loading screens: a texture from
// the texture manager and a model. Scripts choose them by id; a changed id
// lets the old one go, the same id keeps what is held.
#pragma once

#include <cstdint>
#include <memory>

#include "asset/texture/texture_entry.h"
#include "core/memory/shared_ref.h"
#include "model/model.h"

namespace kel {

class TextureManager;

// Main thread only.
class Backdrop {
public:
    // A negative id drops the texture; `textures` null acquires nothing.
    void SetTexture(int32_t id, TextureManager* textures);
    // A negative marker drops the model; any other changed value makes a new empty one.
    void SetModel(int32_t marker);

    int32_t textureId = -1;
    int32_t modelMarker = -1;
    SharedRef<TextureEntry> texture;
    std::unique_ptr<Model> model;
};

}  // namespace kel
