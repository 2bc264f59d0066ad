// The change list's calls on the active scene's scenery chunks.
#include "world/scene/scene_scenery_target.h"

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// A chunk is built once it holds one entity per placement of its block.
bool Built(const SceneryChunk& chunk) { return chunk.sceneryObjects.size() == chunk.placements.size(); }

// Null both when there is no active scene and when the scene has no chunk at the tile, so the
// callers need a single test for either.
SceneryChunk* ChunkAt(WorldScene* scene, int32_t tileX, int32_t tileZ) {
    return scene ? FindSceneryChunk(*scene, tileX, tileZ) : nullptr;
}

}  // namespace

// The level is ignored, since one chunk answers for its tile block on all levels. Without a chunk
// the default state is returned; with one, exactly one of exists and building is set. A chunk with
// 3 of 5 objects made is still building.
ZoneSceneryState SceneSceneryTarget::ZoneAt(int32_t, int32_t tileX, int32_t tileZ) {
    ZoneSceneryState state;
    if (SceneryChunk* chunk = ChunkAt(scene_(), tileX, tileZ)) {
        state.exists = Built(*chunk);
        state.building = !state.exists;
    }
    return state;
}

FoundSceneryObject SceneSceneryTarget::FindSceneryObject(const SceneryObjectChange& change) {
    FoundSceneryObject found;
    SceneryChunk* chunk = ChunkAt(scene_(), change.x, change.z);
    if (!chunk) return found;
    // Takes the first match that is not hidden, so an object hidden by an earlier change is passed
    // over. The reported state tells whether its model has finished loading.
    auto look = [&](const std::vector<SharedRef<SceneryObjectEntity>>& list) {
        for (const SharedRef<SceneryObjectEntity>& e : list)
            if (!e->hidden && SceneryObjectReference::Matches(change, *e, false)) {
                found.found = true;
                found.id = e->sceneryObjectId;
                found.shape = e->shape;
                found.rotation = e->rotation;
                found.loaded = e->modelFinished != 0;
                return true;
            }
        return false;
    };
    // An object a change added stands over the square's own.
    if (!look(chunk->addedSceneryObjects)) look(chunk->sceneryObjects);
    return found;
}

// With no chunk at the tile the change is dropped without a message; callers can ask ZoneAt
// beforehand.
void SceneSceneryTarget::AddSceneryObject(const SceneryObjectChange& change) {
    if (SceneryChunk* chunk = ChunkAt(scene_(), change.x, change.z)) chunk->ApplyChange(change);
}

void SceneSceneryTarget::HideSceneryObject(const SceneryObjectChange& change) {
    if (SceneryChunk* chunk = ChunkAt(scene_(), change.x, change.z)) chunk->HideSceneryObject(change);
}

// Takes out every added object that matches, hidden ones included, and leaves the square's own
// objects alone; those are hidden through HideSceneryObject instead.
void SceneSceneryTarget::RemoveAddedSceneryObjects(const SceneryObjectChange& change) {
    SceneryChunk* chunk = ChunkAt(scene_(), change.x, change.z);
    if (!chunk) return;
    auto& added = chunk->addedSceneryObjects;
    for (auto it = added.begin(); it != added.end();) {
        if (SceneryObjectReference::Matches(change, **it, false)) {
            (*it)->ReleaseResources();
            // Unhooked from the tree before the list's reference goes, because the entity may live
            // on if it is held elsewhere and would otherwise stay attached.
            if ((*it)->node->parent != nullptr) (*it)->node->parent->RemoveChild((*it)->node);
            // Erasing invalidates the iterator, so the loop continues from the one returned and
            // advances by itself only when nothing was removed.
            it = added.erase(it);
        } else {
            ++it;
        }
    }
}

void SceneSceneryTarget::AnimateSceneryObject(const SceneryObjectChange& change) {
    SceneryChunk* chunk = ChunkAt(scene_(), change.x, change.z);
    if (!chunk) return;
    // The added list is searched first and the first match is kept, the same precedence as in
    // FindSceneryObject, so both calls settle on the same object.
    SceneryObjectEntity* found = nullptr;
    for (const auto* list : {&chunk->addedSceneryObjects, &chunk->sceneryObjects})
        for (const SharedRef<SceneryObjectEntity>& e : *list)
            if (found == nullptr && !e->hidden && SceneryObjectReference::Matches(change, *e, false))
                found = e.Get();
    if (found == nullptr) {
        Refusals().Log("scenery animation %d at %d,%d level %d: no object there; skipped",
                       change.animation[0], change.x, change.z, change.level);
        return;
    }
    // The arguments are not in array order: element 3 goes second, ahead of elements 1 and 2.
    found->SetAnimationOverride(change.animation[0], change.animation[3], change.animation[1],
                                change.animation[2]);
    // Posed on its own from now: out of its block's merged model.
    if (found->merged) chunk->Unmerge();
}

void SceneSceneryTarget::ClearZone(int32_t level, int32_t tileX, int32_t tileZ) {
    if (SceneryChunk* chunk = ChunkAt(scene_(), tileX, tileZ)) chunk->ClearZone(level, tileX, tileZ);
}

}  // namespace kel
