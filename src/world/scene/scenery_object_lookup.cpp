/*
 * Resolves a tile to its chunk, then scans the chunk's two object lists linearly until an entity
 * matches.
 */
#include "world/scene/scenery_object_lookup.h"

#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {

SharedRef<SceneryObjectEntity> FindSceneryObjectOnTile(WorldScene& scene, int32_t id, int32_t tileX,
                                                       int32_t tileZ) {
    if (tileX < 0 || tileZ < 0) return {};
    SceneryChunk* chunk = FindSceneryChunk(scene, tileX, tileZ);
    if (chunk == nullptr) return {};
    // List order decides between duplicates: the first match wins. The null test must precede the
    // field reads, as a list may hold empty handles.
    for (const auto* list : {&chunk->sceneryObjects, &chunk->addedSceneryObjects})
        for (const SharedRef<SceneryObjectEntity>& o : *list)
            if (o && !o->hidden && o->sceneryObjectId == id && o->tileX == tileX && o->tileZ == tileZ)
                return o;
    return {};
}

}  // namespace kel
