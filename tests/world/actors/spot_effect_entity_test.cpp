// Spot effects on an actor: what a new request does to the effect its slot
// shows, and how an effect plays from its delay and leaves when it ends.
#include <gtest/gtest.h>

#include <map>

#include "../scene/world_scene_test_support.h"
#include "defs/types/records/spot_effect_definition.h"
#include "model/anim/animation_player.h"
#include "model/entity_test_support.h"
#include "model/model.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/spot_effect_entity.h"

namespace kel {
namespace {

class SpotEffectSlotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = world.Create(50, 50, 50, 50).selfRef.Lock();
        ASSERT_TRUE(scene);
        // Sequences: 100 priority 5 replaying in place, 101 priority 5
        // replaying by a new effect, 102 priority 3, 103 priority 5.
        owner.Add(100, {2, 2}).replayMode = 2;
        owner.Add(101, {2, 2}).replayMode = 1;
        owner.Add(102, {2, 2}).priority = 3;
        owner.Add(103, {2, 2});
        Effect(1, 100, true);
        Effect(2, 101, true);
        Effect(3, 102, true);
        Effect(4, 100, false);
        Effect(5, 103, true);
        model = ModelPool::Acquire();
        model->SetState(kModelReady);
        services.spotEffectDefinition = [this](int32_t id, SharedRef<Definition>& out) {
            const auto it = effects.find(id);
            if (it == effects.end()) return LoadStatus::kFailed;
            out = it->second;
            return LoadStatus::kReady;
        };
        services.spotEffectModel = [this](int32_t, SharedRef<Model>& out) {
            out = model;
            return LoadStatus::kReady;
        };
        services.animationOwner = [this]() -> AnimationAssetOwner* { return &owner; };
        services.animationTick = [this] { return tick; };
        actor.display = MakeShared<ActorSceneEntity>(actor, scene);
    }
    void TearDown() override { actor.display.Reset(); }
    void Effect(int32_t id, int32_t animation, bool replay) {
        SharedRef<SpotEffectDefinition> d = MakeShared<SpotEffectDefinition>(nullptr, id);
        d->animation = animation;
        d->restartOnRepeat = replay;
        effects[id] = d;
    }
    static SpotEffectSlot Request(int32_t id, int32_t delay = 0) {
        SpotEffectSlot s;
        s.effectId = id;
        s.delay = delay;
        return s;
    }
    // One frame of the actor's entity and its effects.
    void Frame() {
        actor.display->Update(nullptr, tick, tick, Matrix4::Identity);
        for (const SharedRef<SpotEffectEntity>& e : actor.spotEffectEntities)
            if (e) e->Update(nullptr, tick, tick, e->node->GetWorldMatrix());
        ++tick;
    }

    test::BareWorld world;
    SharedRef<WorldScene> scene;
    testing::SequenceOwner owner;
    std::map<int32_t, SharedRef<SpotEffectDefinition>> effects;
    SharedRef<Model> model;
    ActorServices services;
    uint32_t tick = 10;
    NpcEntity actor{&services, 3};
};

TEST_F(SpotEffectSlotsTest, ARequestKeepsRestartsOrReplacesTheEffectShown) {
    enum Outcome { kKept, kRestarted, kReplaced, kCleared };
    struct Case {
        const char* name;
        int32_t shown, asked;
        Outcome outcome;
    } const cases[] = {
        {"same effect without its replay flag", 4, 4, kKept},
        {"same effect, animation replays in place", 1, 1, kRestarted},
        {"same effect, animation replays anew", 2, 2, kReplaced},
        {"a lower-priority animation", 1, 3, kKept},
        {"an equal-priority animation", 1, 5, kReplaced},
        {"no effect", 1, -1, kCleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actor.ResetDisplay();
        ASSERT_TRUE(actor.SetSpotEffect(2, Request(c.shown)));
        Frame();
        const SharedRef<SpotEffectEntity> before = actor.spotEffectEntities[2];
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->ready);
        ASSERT_TRUE(actor.SetSpotEffect(2, Request(c.asked, 7)));
        const SharedRef<SpotEffectEntity>& after = actor.spotEffectEntities[2];
        switch (c.outcome) {
            case kKept:
                EXPECT_EQ(after.Get(), before.Get());
                EXPECT_FALSE(after->restartPending);
                EXPECT_EQ(actor.spotEffects[2].effectId, c.shown);
                break;
            case kRestarted:
                EXPECT_EQ(after.Get(), before.Get());
                EXPECT_TRUE(after->restartPending);
                EXPECT_EQ(after->delay, 7);
                break;
            case kReplaced:
                ASSERT_TRUE(after);
                EXPECT_NE(after.Get(), before.Get());
                EXPECT_EQ(after->effectId, c.asked);
                EXPECT_EQ(after->node->parent, actor.display->node);
                break;
            case kCleared:
                EXPECT_FALSE(after);
                EXPECT_EQ(actor.spotEffects[2].effectId, -1);
                break;
        }
    }
}

TEST_F(SpotEffectSlotsTest, OutsideTheSlotsOrEmptyNothingIsMade) {
    EXPECT_FALSE(actor.SetSpotEffect(5, Request(1)));
    EXPECT_FALSE(actor.SetSpotEffect(-1, Request(1)));
    EXPECT_TRUE(actor.SetSpotEffect(0, Request(-1)));
    for (const SharedRef<SpotEffectEntity>& e : actor.spotEffectEntities) EXPECT_FALSE(e);
}

TEST_F(SpotEffectSlotsTest, TheEffectWaitsItsDelayPlaysAndLeavesWhenItEnds) {
    ASSERT_TRUE(actor.SetSpotEffect(1, Request(1, 3)));
    SpotEffectEntity* e = actor.spotEffectEntities[1].Get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetIndex(), actor.GetInteractionIndex());
    EXPECT_EQ(actor.display->node->children.Size(), 1u);
    Frame();
    ASSERT_NE(e->Player(), nullptr);
    EXPECT_TRUE(e->animationStarted);
    EXPECT_EQ(e->delay, 0);
    EXPECT_EQ(e->Player()->delay, 3u);
    int frames = 0;
    while (actor.spotEffectEntities[1] && frames < 40) {
        Frame();
        ++frames;
    }
    EXPECT_FALSE(actor.spotEffectEntities[1]) << "still shown after " << frames << " frames";
    EXPECT_GT(frames, 3);
    // Its node left the actor's with it.
    EXPECT_EQ(actor.display->node->children.Size(), 0u);
}

TEST_F(SpotEffectSlotsTest, AHiddenActorsEffectIsUpdatedButNotDrawnAndResetReleasesIt) {
    ASSERT_TRUE(actor.SetSpotEffect(0, Request(5)));
    Frame();
    Frame();
    const SharedRef<SpotEffectEntity> e = actor.spotEffectEntities[0];
    ASSERT_TRUE(e);
    e->hidden = true;
    EXPECT_FALSE(e->IsReadyToDraw());
    EXPECT_TRUE(e->submitted);
    actor.ResetDisplay();
    EXPECT_FALSE(actor.spotEffectEntities[0]);
}

TEST_F(SpotEffectSlotsTest, AnUnknownEffectIsNeverShownAndLetGo) {
    ASSERT_TRUE(actor.SetSpotEffect(0, Request(99)));
    ASSERT_TRUE(actor.spotEffectEntities[0]);
    Frame();
    Frame();
    EXPECT_FALSE(actor.spotEffectEntities[0]);
}

}  // namespace
}  // namespace kel
