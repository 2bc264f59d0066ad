// Not built yet: a light of a square. The squares read no light files yet,
// so none is made; the scene's light map and its id lookup are typed by it.
#pragma once

#include <cstdint>

#include "world/scene/scene_entity.h"

namespace kel {

class LightEntity final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;

    static int32_t LightId(const LightEntity& light) { return light.lightId; }

    int32_t lightId = -1;
};

}  // namespace kel
