// The world entity step over the actor tables.
#include "world/actors/entities/world_entity_step.h"

#include "world/actors/actor_list.h"

namespace kel {

namespace {

void Step(ActorList& actors, Actor& a, uint32_t tick, uint64_t nowMs) {
    if (a.targetKind != -1 && a.targetRef.expired()) {
        // Indices from the wire are looked up through the bounded tables.
        if (a.targetKind == 1)
            a.targetRef = actors.players.Player(a.targetIndex);
        else if (a.targetKind == 0)
            a.targetRef = actors.npcs.Find(a.targetIndex);
    }
    a.lastTickCycle = static_cast<int32_t>(tick);
    a.Tick(static_cast<int32_t>(tick), nowMs);
    const bool forcedAcrossLevels =
        a.lastTickCycle < a.forcedStartCycle || a.lastTickCycle < a.forcedEndCycle;
    if ((!forcedAcrossLevels || a.forcedStartLevel == a.forcedEndLevel) && a.placed &&
        (a.position[0] != 0 || a.position[1] != 0 || a.position[2] != 0))
        a.SetHeight(static_cast<float>(a.GetHeightAt(a.level, a.position[0], a.position[2])));
    a.UpdateGroundTilt();
    if (a.IsVisible()) a.UpdateFacing();
}

}  // namespace

void StepActor(ActorList& actors, Actor& a, uint32_t tick) {
    Step(actors, a, tick, a.NowMs());
}

WorldStepCounts StepWorldEntities(ActorList& actors, uint32_t tick) {
    WorldStepCounts counts;
    // One clock for the whole step; an actor with services of its own reads its own.
    const uint64_t now = actors.services.nowMs ? actors.services.nowMs() : 0;
    const auto nowOf = [&](const Actor& a) { return a.services == &actors.services ? now : a.NowMs(); };
    // No step adds or removes actors, so the tables' own pointers serve; the
    // list is still read afresh after each player.
    for (size_t i = 0; i < actors.players.localList.size(); ++i) {
        PlayerEntity* p = actors.players.PlayerPointer(actors.players.localList[i]);
        if (!p) continue;
        Step(actors, *p, tick, nowOf(*p));
        ++counts.players;
    }
    for (size_t i = 0; i < actors.npcs.localList.size(); ++i) {
        NpcEntity* npc = actors.npcs.FindPointer(actors.npcs.localList[i]);
        // A listed NPC that is gone is skipped; the ones after it still step.
        if (!npc) {
            ++counts.skippedNpcs;
            continue;
        }
        Step(actors, *npc, tick, nowOf(*npc));
        ++counts.npcs;
    }
    // After the actors: a projectile aims at where its target stands now.
    actors.projectiles.Step(tick, tick);
    actors.worldSpotEffects.Step();
    actors.targetMarkers.Step(actors);
    actors.groundMarkers.RemoveFaded(actors.services.nowMs ? actors.services.nowMs() : 0);
    return counts;
}

}  // namespace kel
