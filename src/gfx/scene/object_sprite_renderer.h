// Not built yet: the object-sprite renderer, which renders an object's model
// into an "ObjectSprite%i" target and keeps the picture as an atlas sprite.
// Models do not exist yet, so it makes no icon and says the icon failed.
#pragma once

#include "asset/image/object_icon_list.h"

namespace kel {

// Main thread only.
class ObjectSpriteRenderer final : public ObjectIconRenderer {
public:
    LoadStatus Render(const ObjectIconRequest&, ObjectIcon&, bool& newIcon) override {
        newIcon = false;
        return LoadStatus::kFailed;
    }
};

}  // namespace kel
