// The end of a sequence shown on an actor: an action of the actor's speed
// list empties it, and the path's boost stops unless a walk or a forced
// movement still runs.
#include <gtest/gtest.h>

#include "world/actors/actor_model_set.h"
#include "world/actors/npc_entity.h"

namespace kel {
namespace {

TEST(ActorModelSet, AnEndedSequenceStopsTheBoostOnlyWhenNothingStillMoves) {
    struct Case {
        const char* what;
        bool queued;  // a walk step still queued
        int32_t forcedEnd;
        int32_t boostAfter;
    };
    for (const Case& c : {Case{"nothing moves", false, -1, 0}, Case{"a walk is queued", true, -1, 3},
                          Case{"a forced movement runs", false, 50, 3}}) {
        ActorServices services;
        NpcEntity npc(&services, 1);
        ActorModelSet set(npc, nullptr, nullptr);
        npc.speedAnimations = {7, 8, 9, 10};
        npc.lastTickCycle = 20;
        npc.forcedEndCycle = c.forcedEnd;
        if (c.queued) npc.RequestStep({0, 512, 0, 512}, &MoveSpeed::Walk, false);
        npc.pathQueue.boost = 3;
        set.OnSequenceEnded(99);
        EXPECT_EQ(npc.speedAnimations.size(), 4u) << c.what << ": not one of the speed list";
        EXPECT_EQ(npc.pathQueue.boost, c.boostAfter) << c.what;
        npc.pathQueue.boost = 3;
        set.OnSequenceEnded(9);
        EXPECT_TRUE(npc.speedAnimations.empty()) << c.what;
        EXPECT_EQ(npc.pathQueue.boost, c.boostAfter) << c.what;
    }
}

TEST(ActorModelSet, WithoutItsDefinitionsNothingIsBuiltOrShown) {
    ActorServices services;
    NpcEntity npc(&services, 1);
    ActorModelSet set(npc, nullptr, nullptr);
    set.SetBaseAnimation(3, 1, true);
    EXPECT_FALSE(set.Update(1, 1, false, 0));
    EXPECT_FALSE(set.ShownModel());
    EXPECT_FALSE(set.cacheA.instance);
    EXPECT_FALSE(set.failed) << "not there yet is not a failure";
}

}  // namespace
}  // namespace kel
