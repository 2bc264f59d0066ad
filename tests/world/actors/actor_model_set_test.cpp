// The end of a sequence shown on an actor: an action of the actor's speed
// list empties it, and the path's boost and the drawn point's glide stop
// unless a walk or a forced movement still runs; and the glide itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defs/types/records/sequence_definition.h"
#include "model/anim/animation_instance.h"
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
        uint64_t now = 1000;
        ActorServices services;
        services.nowMs = [&] { return now; };
        services.positionSmoothing = 50;  // 100 ms
        NpcEntity npc(&services, 1);
        npc.SetPosition(1000, 0, 1000);
        npc.SetPosition(1100, 0, 1000);  // gliding until 1100 ms
        ActorModelSet set(npc, nullptr, nullptr);
        npc.speedAnimations = {7, 8, 9, 10};
        npc.lastTickCycle = 20;
        npc.forcedEndCycle = c.forcedEnd;
        if (c.queued) npc.RequestStep({0, 512, 0, 512}, &MoveSpeed::Walk, false);
        npc.pathQueue.boost = 3;
        set.OnSequenceEnded(99);
        EXPECT_EQ(npc.speedAnimations.size(), 4u) << c.what << ": not one of the speed list";
        EXPECT_EQ(npc.pathQueue.boost, c.boostAfter) << c.what;
        float drawn[3];
        npc.GetDrawPosition(drawn);
        EXPECT_EQ(drawn[0], c.boostAfter == 0 ? 1100 : 1000)
            << c.what << ": the glide stops only with the boost";
        npc.pathQueue.boost = 3;
        set.OnSequenceEnded(9);
        EXPECT_TRUE(npc.speedAnimations.empty()) << c.what;
        EXPECT_EQ(npc.pathQueue.boost, c.boostAfter) << c.what;
    }
}

TEST(ActorSmoothing, ShortStepsGlideAndTheFirstPlacementAndLongJumpsDoNot) {
    uint64_t now = 1000;
    ActorServices services;
    services.nowMs = [&] { return now; };
    services.positionSmoothing = 50;  // 100 ms
    NpcEntity npc(&services, 1);
    float p[3];
    npc.SetPosition(5120, 40, 5120);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[0], 5120) << "from (0, 0, 0) the first placement jumps";
    // A quarter tile east: drawn half-way after 50 ms, there after 100.
    npc.SetPosition(5248, 40, 5120);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[0], 5120);
    now += 50;
    npc.GetDrawPosition(p);
    EXPECT_FLOAT_EQ(p[0], 5184);
    EXPECT_FLOAT_EQ(p[1], 40);
    // A new step starts from where it is drawn now.
    npc.SetPosition(5248, 40, 5248);
    now += 50;
    npc.GetDrawPosition(p);
    EXPECT_FLOAT_EQ(p[0], 5216);
    EXPECT_FLOAT_EQ(p[2], 5184);
    now += 50;
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[0], 5248);
    // 256 units or more: a jump.
    npc.SetPosition(5248 + 256, 40, 5248);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[0], 5248 + 256);
    // Without a smoothing time every step is drawn at once.
    services.positionSmoothing = 0;
    npc.SetPosition(5248, 40, 5248);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[0], 5248);
    // Around its start cycle a forced movement is drawn at its start.
    npc.forcedStartCycle = 30;
    npc.forcedStart[0] = 777;
    for (int32_t cycle : {28, 29, 30, 31, 32}) {
        npc.lastTickCycle = cycle;
        npc.GetDrawPosition(p);
        EXPECT_EQ(p[0], cycle >= 29 && cycle <= 31 ? 777 : 5248) << cycle;
    }
}

TEST(ActorSmoothing, TheDrawnPointStandsOnTheActorsGround) {
    ActorServices services;
    std::vector<int32_t> levels;
    // The ground service answers for the actor's own level; it writes -1
    // while the square under the point loads.
    services.actorGround = [&levels](int32_t level, float x, float) {
        levels.push_back(level);
        return x > 10000 ? -1.0f : 100.0f + static_cast<float>(x) / 100;
    };
    NpcEntity npc(&services, 1);
    npc.level = 2;
    float p[3];
    npc.SetPosition(5000, 3, 5000);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[1], 155);
    npc.SetPosition(20000, 3, 5000);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[1], 4) << "while the ground loads: its -1, five above";
    EXPECT_EQ(levels, (std::vector<int32_t>{2, 2}));
    services.standOffset = [](int32_t, float, float) { return 30; };
    npc.SetPosition(5000, 3, 5000);
    npc.GetDrawPosition(p);
    EXPECT_EQ(p[1], 185) << "on what the tile's objects raise";
}

// An actor with nothing to show that records the hand parts put on it.
class HandsActor final : public Actor {
public:
    HandsActor() : Actor(nullptr, 2, 3, 0) {}
    int32_t GetInteractionIndex() const override { return ~index; }
    void ApplyTemporaryParts(int32_t main, int32_t off) override {
        calls.push_back("on " + std::to_string(main) + " " + std::to_string(off));
    }
    void ClearTemporaryParts() override { calls.push_back("off"); }
    LoadStatus BuildModel(AssetHandle<Model>&) override {
        calls.push_back("build");
        return LoadStatus::kReady;
    }
    std::vector<std::string> calls;
};

class OneSequence final : public AnimationAssetOwner {
public:
    LoadStatus RequestFrameSet(SequenceDefinition&, DefinitionRegistry*, int32_t, const SharedRef<Model>&,
                               AnimationDataHandle&) override {
        return LoadStatus::kNotYet;
    }
    SharedRef<Definition> FindSequence(DefinitionRegistry*, int32_t id) override {
        return id == 12 ? SharedRef<Definition>(sequence) : SharedRef<Definition>();
    }
    SharedRef<SequenceDefinition> sequence = MakeShared<SequenceDefinition>(nullptr, 12);
};

TEST(ActorModelSet, AnActionsModelIsBuiltWithItsHandPartsOnlyForTheBuild) {
    HandsActor actor;
    OneSequence owner;
    owner.sequence->mainHandPart = 5;
    owner.sequence->offHandPart = -1;
    ActorModelSet set(actor, &owner, nullptr);
    EntityModelPair out;
    EXPECT_TRUE(set.GetActionModels(out, 12));
    EXPECT_EQ(actor.calls, (std::vector<std::string>{"on 5 -1", "build", "off"}));
    actor.calls.clear();
    EXPECT_FALSE(set.GetActionModels(out, 13)) << "no such sequence";
    EXPECT_TRUE(actor.calls.empty());
    EXPECT_TRUE(set.GetBaseModels(out, 12));
    EXPECT_EQ(actor.calls, (std::vector<std::string>{"build"})) << "the plain look wears nothing extra";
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
