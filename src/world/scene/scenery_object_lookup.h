// Finding the scenery object a right-click entry or a script names: by its
// id on an absolute tile, among the objects the scene's map square holds.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"

namespace kel {

class SceneryObjectEntity;
class WorldScene;

// The object of the id on the tile that is not hidden, the block's own
// objects before the ones server changes added; empty when the square is not
// loaded or holds none there.
SharedRef<SceneryObjectEntity> FindSceneryObjectOnTile(WorldScene& scene, int32_t id, int32_t tileX,
                                                       int32_t tileZ);

}  // namespace kel
