/*
 * Checks that the world entity a sub-interface is bound to still exists and, if it does, runs the
 * interface's trigger script on it. RunBoundTrigger picks a finder by the link's trigger, and the
 * finder fills a Found with the wrapped entity, its context slot and its value. A finder that
 * fails ends the call with false before any script object is touched. Whatever stops the script
 * after that still answers true, so false means only that the entity is gone. Found is then moved
 * into the script state, which has to happen before the state runs.
 */
#include "app/bound_trigger_wiring.h"

#include <memory>
#include <utility>

#include "app/app_script_client.h"
#include "app/myr_app.h"
#include "commands/context_actor_commands.h"
#include "commands/context_scene_commands.h"
#include "net/sub_interface_packets.h"
#include "script/script_cache.h"
#include "script/script_manager.h"
#include "script/trigger_key.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/npc_entity.h"
#include "world/actors/object_stack.h"
#include "world/actors/player_entity.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_file.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

// The entity the link names, bound for the run in the context slot the
// commands that read it look in (0 an actor, 1 a scenery object, 2 a pile),
// and its current-entity value.
struct Found {
    // Holds the wrapper until RunBoundTrigger moves it into the script state. Slot 0 is the
    // default, so the NPC and player finders don't set it.
    SharedRef<ScriptBoundObject> bound;
    int slot = 0;
    int32_t value = -1;
};

bool FindNpc(MyrApp& app, const TargetSubInterface& link, Found& out) {
    std::shared_ptr<NpcEntity> npc = app.world.actors.npcs.Find(link.npcIndex);
    if (!npc) return false;
    // The wrapper takes over this shared pointer, so the NPC object outlives its removal from the
    // table for as long as the wrapper holds it.
    out.bound = MakeShared<ContextActor>(std::move(npc));
    out.value = link.npcIndex;
    return true;
}

bool FindPlayer(MyrApp& app, const TargetSubInterface& link, Found& out) {
    const PlayerSlot* slot = app.world.actors.players.Slot(link.playerIndex);
    // A slot can exist with no player in it, and that counts as gone too.
    if (slot == nullptr || !slot->player) return false;
    out.bound = MakeShared<ContextActor>(slot->player);
    out.value = link.playerIndex;
    return true;
}

// The placement the link describes must stand in its square and the scene
// must still show it: as an object with a model of its own, or as one drawn
// from its block's merged model; either is bound. A placement the server
// took away, or one the scene holds no object for, is gone.
bool FindScenery(MyrApp& app, const TargetSubInterface& link, Found& out) {
    const SceneryTarget& target = link.scenery;
    WorldScene* scene = app.world.worldState ? app.world.worldState->ActiveScene() : nullptr;
    if (scene == nullptr || target.level < 0) return false;
    // Squares are 64 tiles wide, so the shift gives the square and the low six bits the tile
    // inside it: tileX 3210 is square 50, tile 10. The placements below are compared by that inner
    // tile.
    const MapSquare* square = scene->GetSquareCell(target.tileX >> 6, target.tileZ >> 6).square.Get();
    if (square == nullptr) return false;
    bool placed = false;
    for (const SharedRef<SceneryObjectPlacement>& p : square->sceneryObjectPlacements)
        placed = placed ||
                 (p && p->id == target.id && p->level == target.level && p->x == (target.tileX & 63) &&
                  p->z == (target.tileZ & 63) && p->shape == target.shape && p->rotation == target.rotation);
    // Id, level, tile, shape and rotation must all match, so an object that was turned or swapped
    // for another on the same tile no longer counts as the bound one.
    if (!placed) return false;
    SceneryChunk* chunk = FindSceneryChunk(*scene, target.tileX, target.tileZ);
    if (chunk == nullptr) return false;
    out.slot = 1;
    // Objects with their own model are tried first, in the chunk's own list and then the added
    // one. Unlike placements, these carry full world tiles, so no masking is done. Hidden ones are
    // passed over.
    for (const auto* list : {&chunk->sceneryObjects, &chunk->addedSceneryObjects})
        for (const SharedRef<SceneryObjectEntity>& o : *list)
            if (o && !o->hidden && o->sceneryObjectId == target.id && o->tileX == target.tileX &&
                o->tileZ == target.tileZ && o->level == target.level && o->shape == target.shape &&
                o->rotation == target.rotation) {
                out.value = o->GetSceneryObjectId();
                out.bound = MakeShared<ContextLoc>(o);
                return true;
            }
    // Reached only when no separate object matched. Here the removed flag, not hidden, rules an
    // entity out.
    for (const SharedRef<SceneryBatchEntity>& batch : chunk->Batches())
        if (batch)
            for (const SharedRef<BatchedSceneryObjectEntity>& o : batch->OwnEntities())
                if (o && !o->removed && o->GetSceneryObjectId() == target.id && o->tileX == target.tileX &&
                    o->tileZ == target.tileZ && o->level == target.level && o->shape == target.shape &&
                    o->rotation == target.rotation) {
                    out.value = o->GetSceneryObjectId();
                    out.bound = MakeShared<ContextLoc>(o);
                    return true;
                }
    return false;
}

bool FindGroundItem(MyrApp& app, const TargetSubInterface& link, Found& out) {
    if (link.itemLevel < 0) return false;
    // Item positions are in units of 512 to a tile, and the division drops the offset inside the
    // tile: 1643776 gives tile 3210, the middle of it included.
    const int32_t x = static_cast<int32_t>(link.itemX) / 512, z = static_cast<int32_t>(link.itemZ) / 512;
    auto it = app.world.groundItems.set.find({link.itemLevel, x, z});
    // A pile without entries counts as gone, which also makes the front() call further down valid.
    if (it == app.world.groundItems.set.end() || !it->second || it->second->entries.empty()) return false;
    const SharedRef<ObjectStack>& pile = it->second;
    bool held = false;
    // The linked item must still be in the pile; other items left on the tile don't keep the
    // interface open.
    for (const StackEntry& entry : pile->entries) held = held || entry.id == link.itemId;
    if (!held) return false;
    out.bound = MakeShared<ContextGroundItems>(pile);
    out.slot = 2;
    // The pile's first item, whichever of them the link names.
    out.value = pile->entries.front().id;
    return true;
}

}  // namespace

bool RunBoundTrigger(MyrApp& app, const TargetSubInterface& link) {
    Found found;
    bool exists = true;
    switch (link.trigger) {
        case kNpcTrigger:
            exists = FindNpc(app, link, found);
            break;
        case kPlayerTrigger:
            exists = FindPlayer(app, link, found);
            break;
        case kSceneryTrigger:
            exists = FindScenery(app, link, found);
            break;
        case kGroundItemTrigger:
            exists = FindGroundItem(app, link, found);
            break;
        default:
            // Other triggers name no entity that could vanish, so the interface stays open and no
            // script runs.
            return true;
    }
    if (!exists) return false;
    ScriptManager* manager = app.script.scriptManager.get();
    ScriptCache* cache = app.script.scriptClient ? app.script.scriptClient->Cache() : nullptr;
    // The entity has been found by now, so a missing script manager or cache must not read as its
    // loss.
    if (manager == nullptr || cache == nullptr) return true;
    LoadStatus status = LoadStatus::kFailed;
    const TriggerKey& key = TriggerKey::Of(static_cast<uint32_t>(link.trigger));
    // The script is looked up by trigger and interface. If it isn't ready the call ends with true,
    // and a later call looks it up again.
    SharedRef<ScriptDefinition> script = cache->FindTriggerScript(&status, key, link.interfaceId, -1);
    // A run waiting on a reply keeps its order: nothing starts beside it.
    if (status != LoadStatus::kReady || !script || manager->SuspendedCount() != 0) return true;
    ScriptState* state = manager->AcquireState(script);
    if (state == nullptr) return true;
    state->componentAddress = 0;
    // Only a ClientScriptState has the bound slots and the current entity. A state of another kind
    // still runs, just without them.
    if (auto* slots = dynamic_cast<ClientScriptState*>(state)) {
        // The slot is 0, 1 or 2 as the finder set it. The move hands the reference to the state
        // and leaves found empty.
        slots->bound[static_cast<size_t>(found.slot)] = std::move(found.bound);
        slots->currentEntity = found.value;
    }
    // The outcome of the run isn't read, so a script can't close the interface through this
    // answer.
    manager->RunState(script, ScriptManager::kRunLimit, state);
    return true;
}

}  // namespace kel
