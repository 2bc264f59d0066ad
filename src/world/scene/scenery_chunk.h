// Not built yet: a scenery chunk of a square. The squares place no scenery
// yet; the chunk is complete as soon as it is made.
#pragma once

#include <cstdint>

#include "world/scene/scene_entity.h"

namespace kel {

class SceneryChunk final : public SceneEntity {
public:
    using SceneEntity::SceneEntity;
};

}  // namespace kel
