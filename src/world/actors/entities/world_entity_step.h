// The per-tick step of the world's actors: every player of the local list,
// then every shown NPC, resolves its target, moves, settles on the ground,
// tilts and turns. Called once per client tick.
#pragma once

#include <cstdint>

namespace kel {

class Actor;
class ActorList;

// Counts of what one step did; the tests and the benchmark read them.
struct WorldStepCounts {
    int32_t players = 0, npcs = 0, skippedNpcs = 0;
};

WorldStepCounts StepWorldEntities(ActorList& actors, uint32_t tick);
// One actor's step (target, tick, ground snap, tilt, facing).
void StepActor(ActorList& actors, Actor& actor, uint32_t tick);

}  // namespace kel
