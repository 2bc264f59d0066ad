// Not built yet: the world object behind a scene node.
#pragma once

#include "gfx/scene/scene_node_owner.h"

namespace kel {

// Main thread only.
class SceneEntity : public SceneNodeOwner {};

}  // namespace kel
