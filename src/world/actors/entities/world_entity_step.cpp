// The world entity step over the actor tables.
#include "world/actors/entities/world_entity_step.h"

#include "world/actors/actor_list.h"

namespace kel {

void StepActor(ActorList& actors, Actor& a, uint32_t tick) {
    if (a.targetKind != -1 && a.targetRef.expired()) {
        // Indices from the wire are looked up through the bounded tables.
        if (a.targetKind == 1)
            a.targetRef = actors.players.Player(a.targetIndex);
        else if (a.targetKind == 0)
            a.targetRef = actors.npcs.Find(a.targetIndex);
    }
    a.lastTickCycle = static_cast<int32_t>(tick);
    a.Tick(static_cast<int32_t>(tick));
    const bool forcedAcrossLevels =
        a.lastTickCycle < a.forcedStartCycle || a.lastTickCycle < a.forcedEndCycle;
    if ((!forcedAcrossLevels || a.forcedStartLevel == a.forcedEndLevel) && a.placed &&
        (a.position[0] != 0 || a.position[1] != 0 || a.position[2] != 0))
        a.SetHeight(static_cast<float>(a.GetHeightAt(a.level, a.position[0], a.position[2])));
    a.UpdateGroundTilt();
    if (a.IsVisible()) a.UpdateFacing();
}

WorldStepCounts StepWorldEntities(ActorList& actors, uint32_t tick) {
    WorldStepCounts counts;
    // The list is read afresh after each player: a step may change it.
    for (size_t i = 0; i < actors.players.localList.size(); ++i) {
        const std::shared_ptr<PlayerEntity> p = actors.players.Player(actors.players.localList[i]);
        if (!p) continue;
        StepActor(actors, *p, tick);
        ++counts.players;
    }
    for (size_t i = 0; i < actors.npcs.localList.size(); ++i) {
        const std::shared_ptr<NpcEntity> npc = actors.npcs.Find(actors.npcs.localList[i]);
        // A listed NPC that is gone is skipped; the ones after it still step.
        if (!npc) {
            ++counts.skippedNpcs;
            continue;
        }
        StepActor(actors, *npc, tick);
        ++counts.npcs;
    }
    // After the actors: a projectile aims at where its target stands now.
    actors.projectiles.Step(tick, tick);
    actors.targetMarkers.Step(actors);
    actors.groundMarkers.RemoveFaded(actors.services.nowMs ? actors.services.nowMs() : 0);
    return counts;
}

}  // namespace kel
