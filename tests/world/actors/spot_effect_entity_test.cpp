// Spot effects on an actor: what a new request does to the effect its slot
// shows, and how an effect plays from its delay and leaves when it ends. Spot
// effects on tiles: how they play and leave, and what their records keep
// across a state change.
#include <gtest/gtest.h>

#include <map>

#include "../scene/world_scene_test_support.h"
#include "audio/audio_test_support.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "scene_draw/particle_system.h"
#include "model/anim/animation_player.h"
#include "model/entity_test_support.h"
#include "model/model.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/spot_effect_entity.h"
#include "world/actors/world_spot_effects.h"

namespace kel {
namespace {

// Drives spot effects tick by tick against a bare world, with definitions, a model and sequences
// served by lambdas. An actor's effects start with SetSpotEffect on a slot and advance through
// Frame, which updates the actor's entity, then the effects in its slots. Effects on tiles live in
// a WorldSpotEffects list, where the Tick helper updates them before calling Step. The later
// fixtures share this one's scene, services, sequence owner and tick, so its SetUp must run before
// theirs adds anything. Loops waiting for an effect to end carry a limit, so one that never ends
// fails a check instead of hanging.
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
        // Effects 1 and 4 share sequence 100 and differ just in the restart flag, so a difference
        // between them comes from the definition and not from the animation.
        Effect(1, 100, true);
        Effect(2, 101, true);
        Effect(3, 102, true);
        Effect(4, 100, false);
        Effect(5, 103, true);
        model = ModelPool::Acquire();
        model->SetState(kModelReady);
        // An id missing from the map reports kFailed, which is how the tests get an unknown effect
        // such as 99. The map is read at call time, so effects that a derived fixture or a test
        // adds later are found too.
        services.spotEffectDefinition = [this](int32_t id, SharedRef<Definition>& out) {
            const auto it = effects.find(id);
            if (it == effects.end()) return LoadStatus::kFailed;
            out = it->second;
            return LoadStatus::kReady;
        };
        // The effect's id is ignored: one ready model serves them all, so loading never holds an
        // effect back here.
        services.spotEffectModel = [this](int32_t, SharedRef<Model>& out) {
            out = model;
            return LoadStatus::kReady;
        };
        services.animationOwner = [this]() -> AnimationAssetOwner* { return &owner; };
        // Captures the fixture and not a value, so the service returns the same tick that Frame
        // passes to the updates.
        services.animationTick = [this] { return tick; };
        actor.display = MakeShared<ActorSceneEntity>(actor, scene);
    }
    // The display entity was built from a reference to the actor and from the scene, so it is let
    // go while both still stand.
    void TearDown() override { actor.display.Reset(); }
    void Effect(int32_t id, int32_t animation, bool replay) {
        SharedRef<SpotEffectDefinition> d = MakeShared<SpotEffectDefinition>(nullptr, id);
        d->animation = animation;
        d->restartOnRepeat = replay;
        effects[id] = d;
    }
    // A delay of 0 asks for an effect that starts at once; the slot's remaining fields keep their
    // defaults.
    static SpotEffectSlot Request(int32_t id, int32_t delay = 0) {
        SpotEffectSlot s;
        s.effectId = id;
        s.delay = delay;
        return s;
    }
    // One frame of the actor's entity and its effects.
    void Frame() {
        actor.display->Update(nullptr, tick, tick, Matrix4::Identity);
        // Slots may be empty, hence the null check. The actor's entity has been updated by now,
        // and the effects see the same tick because it moves on only after this loop.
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
    // Declared after the services it points to, so it is built after them and destroyed before
    // them.
    NpcEntity actor{&services, 3};
};

// Shows one effect in slot 2, asks for another there and sorts the result into four outcomes.
// Asking for effect 3 over effect 1 sets priority 3 against 5, so the shown one stays; effect 5
// over effect 1 is 5 against 5, and a tie goes to the new request.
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
        // Empties the slot so that no case starts from the effect the last one left. The display
        // entity stays, since Frame uses it next.
        actor.ResetDisplay();
        ASSERT_TRUE(actor.SetSpotEffect(2, Request(c.shown)));
        // One frame makes the first effect ready. Without it the second request would meet an
        // effect still loading.
        Frame();
        // A counted reference, not a raw pointer: it keeps the old entity alive, so a replacement
        // can't be given the same address and pass for the kept one.
        const SharedRef<SpotEffectEntity> before = actor.spotEffectEntities[2];
        ASSERT_TRUE(before);
        ASSERT_TRUE(before->ready);
        // The result is true even when the request is turned down for the effect shown, so it
        // doesn't tell the outcomes apart. The delay of 7 differs from the first request's 0 and
        // shows whether the new request was taken up.
        ASSERT_TRUE(actor.SetSpotEffect(2, Request(c.asked, 7)));
        const SharedRef<SpotEffectEntity>& after = actor.spotEffectEntities[2];
        switch (c.outcome) {
            case kKept:
                EXPECT_EQ(after.Get(), before.Get());
                EXPECT_FALSE(after->restartPending);
                // The slot's record must go on naming the effect that is shown, not the one that
                // was refused.
                EXPECT_EQ(actor.spotEffects[2].effectId, c.shown);
                break;
            case kRestarted:
                EXPECT_EQ(after.Get(), before.Get());
                EXPECT_TRUE(after->restartPending);
                // The entity is the same one, but it takes the new request's delay: 0 before, 7
                // now.
                EXPECT_EQ(after->delay, 7);
                break;
            case kReplaced:
                ASSERT_TRUE(after);
                EXPECT_NE(after.Get(), before.Get());
                EXPECT_EQ(after->effectId, c.asked);
                // A replacement has to hang under the actor's node like the effect before it.
                EXPECT_EQ(after->node->parent, actor.display->node);
                break;
            case kCleared:
                EXPECT_FALSE(after);
                EXPECT_EQ(actor.spotEffects[2].effectId, -1);
                break;
        }
    }
}

// Slots 5 and -1 are out of range and the request fails. Effect id -1 in a valid slot is a proper
// request for nothing, so it succeeds and still builds no entity.
TEST_F(SpotEffectSlotsTest, OutsideTheSlotsOrEmptyNothingIsMade) {
    EXPECT_FALSE(actor.SetSpotEffect(5, Request(1)));
    EXPECT_FALSE(actor.SetSpotEffect(-1, Request(1)));
    EXPECT_TRUE(actor.SetSpotEffect(0, Request(-1)));
    for (const SharedRef<SpotEffectEntity>& e : actor.spotEffectEntities) EXPECT_FALSE(e);
}

TEST_F(SpotEffectSlotsTest, TheEffectWaitsItsDelayPlaysAndLeavesWhenItEnds) {
    ASSERT_TRUE(actor.SetSpotEffect(1, Request(1, 3)));
    // A raw pointer is enough while the slot holds the effect. It isn't used once the loop below
    // may have released it.
    SpotEffectEntity* e = actor.spotEffectEntities[1].Get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetIndex(), actor.GetInteractionIndex());
    // The effect's node is attached by the request itself, before a frame has run.
    EXPECT_EQ(actor.display->node->children.Size(), 1u);
    Frame();
    ASSERT_NE(e->Player(), nullptr);
    EXPECT_TRUE(e->animationStarted);
    // The first frame hands the delay over: the entity's own count drops to 0 and the player
    // starts with the 3. From then on the player alone counts it down.
    EXPECT_EQ(e->delay, 0);
    EXPECT_EQ(e->Player()->delay, 3u);
    int frames = 0;
    while (actor.spotEffectEntities[1] && frames < 40) {
        Frame();
        ++frames;
    }
    EXPECT_FALSE(actor.spotEffectEntities[1]) << "still shown after " << frames << " frames";
    // The effect has to outlast its delay of 3; a smaller count would mean that it left without
    // waiting.
    EXPECT_GT(frames, 3);
    // Its node left the actor's with it.
    EXPECT_EQ(actor.display->node->children.Size(), 0u);
}

TEST_F(SpotEffectSlotsTest, APlayedEffectStaysUndrawnWhileItsParticlesFly) {
    ASSERT_TRUE(actor.SetSpotEffect(3, Request(1)));
    // Keeps the effect alive after its slot lets go, so its state can be read all through the
    // test.
    const SharedRef<SpotEffectEntity> e = actor.spotEffectEntities[3];
    ASSERT_TRUE(e);
    // Particles are put in by hand because the definition used here sets none up. The count of 2
    // is what keeps the effect in its slot after the animation is over.
    e->particles = ParticleSystemPool::Instance().AcquireFor(nullptr);
    e->particles->particleCount = 2;
    int32_t frames = 0;
    while (!e->Finished() && frames < 40) {
        Frame();
        ++frames;
    }
    ASSERT_TRUE(e->Finished()) << "not played through after " << frames << " frames";
    // One frame beyond the end is where an effect without particles would leave its slot. This one
    // must stay, with its model no longer drawn.
    Frame();
    EXPECT_EQ(actor.spotEffectEntities[3].Get(), e.Get()) << "its particles still fly";
    EXPECT_TRUE(e->drawSuppressed);
    // With the count at 0 nothing is left to wait for, and the next frame releases the effect.
    e->particles->particleCount = 0;
    Frame();
    EXPECT_FALSE(actor.spotEffectEntities[3]);
}

TEST_F(SpotEffectSlotsTest, AHiddenActorsEffectIsUpdatedButNotDrawnAndResetReleasesIt) {
    ASSERT_TRUE(actor.SetSpotEffect(0, Request(5)));
    Frame();
    Frame();
    const SharedRef<SpotEffectEntity> e = actor.spotEffectEntities[0];
    ASSERT_TRUE(e);
    // The flag is set on the effect itself, after two frames have run. It must turn the draw down
    // while the effect still counts as submitted.
    e->hidden = true;
    EXPECT_FALSE(e->IsReadyToDraw());
    EXPECT_TRUE(e->submitted);
    actor.ResetDisplay();
    // The slot is empty although this test still holds the entity: reset lets go of the slot's
    // reference and doesn't wait for other owners.
    EXPECT_FALSE(actor.spotEffectEntities[0]);
}

// The request succeeds and fills the slot, since a missing definition comes to light only when the
// frames ask for it. Two frames later the entity must be gone, so a bad id can't occupy a slot for
// good.
TEST_F(SpotEffectSlotsTest, AnUnknownEffectIsNeverShownAndLetGo) {
    ASSERT_TRUE(actor.SetSpotEffect(0, Request(99)));
    ASSERT_TRUE(actor.spotEffectEntities[0]);
    Frame();
    Frame();
    EXPECT_FALSE(actor.spotEffectEntities[0]);
}

// Effects whose definition plays them held (opcode 46) and an ordinary one,
// each over a sequence with the idle movement mode given.
class HeldSpotEffectsTest : public SpotEffectSlotsTest {
protected:
    // Effects 20, 21 and 22 play sequences 110, 111 and 112, whose idle modes are 0, 1 and 2: the
    // effect's id is the sequence's less 90.
    void SetUp() override {
        SpotEffectSlotsTest::SetUp();
        for (const auto& [id, idleMode] : {std::pair{110, 0}, {111, 1}, {112, 2}}) {
            owner.Add(id, {2, 2}).blendModeB = idleMode;
            Effect(id - 90, id, false);
            // False is the value that makes an effect play held. Effect 23 below leaves the flag
            // at its default and uses sequence 110 as effect 20 does, so the flag is the one
            // difference between the two.
            effects[id - 90]->opcode46Flag = false;
        }
        Effect(23, 110, false);
    }
};

// While a held effect of mode 0 waits to start, its actor stands still.
TEST_F(HeldSpotEffectsTest, AHeldEffectOfModeZeroHoldsTheActorUntilItsAnimationStarts) {
    struct Case {
        const char* what;
        int32_t effect, delay;
        int32_t frames;  // frames run before the question
        bool held;
    };
    // Holding needs a loaded definition played held, idle mode 0 and a delay still running, all at
    // once. The second case has all of them; the others each lack one.
    const Case cases[] = {
        {"its definition not there yet", 20, 5, 0, false},
        {"its player counting down the delay", 20, 5, 1, true},
        {"no delay: it plays at once", 20, 0, 1, false},
        {"idle mode 1", 21, 5, 1, false},
        {"idle mode 2", 22, 5, 1, false},
        {"not played held", 23, 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        actor.ResetDisplay();
        ASSERT_TRUE(actor.SetSpotEffect(4, Request(c.effect, c.delay)));
        for (int32_t i = 0; i < c.frames; ++i) Frame();
        ASSERT_TRUE(actor.spotEffectEntities[4]);
        EXPECT_EQ(actor.HeldInPlace(), c.held);
        // A held case leaves the boost at 1, so it is cleared before the tick that may raise it.
        actor.pathQueue.boost = 0;
        // A held actor's tick returns false and raises the boost by one; an actor that isn't held
        // returns true and leaves the boost alone.
        EXPECT_EQ(actor.Tick(static_cast<int32_t>(tick)), !c.held);
        EXPECT_EQ(actor.pathQueue.boost, c.held ? 1 : 0);
    }
}

// The first frame moves the delay of 3 to the player and the hold begins. It must end while the
// effect is still in its slot, so the end comes from the delay running out and not from the effect
// leaving.
TEST_F(HeldSpotEffectsTest, TheHoldEndsOnceTheDelayHasRun) {
    ASSERT_TRUE(actor.SetSpotEffect(0, Request(20, 3)));
    Frame();
    ASSERT_TRUE(actor.HeldInPlace());
    int32_t frames = 0;
    while (actor.HeldInPlace() && frames < 20) {
        Frame();
        ++frames;
    }
    EXPECT_FALSE(actor.HeldInPlace()) << "still held after " << frames << " frames";
    ASSERT_NE(actor.spotEffectEntities[0]->Player(), nullptr);
    EXPECT_EQ(actor.spotEffectEntities[0]->Player()->delay, 0u);
}

// A step ends a held effect whose sequence's idle mode is 1, and no other.
TEST_F(HeldSpotEffectsTest, AStepEndsAHeldEffectOfIdleModeOne) {
    struct Case {
        const char* what;
        int32_t effect;
        bool ended;
    };
    const Case cases[] = {
        {"held, idle mode 1", 21, true},
        {"held, idle mode 0", 20, false},
        {"held, idle mode 2", 22, false},
        {"not played held, idle mode 0", 23, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        actor.ResetDisplay();
        // With a delay of 5 and one frame run, the effect is loaded but still waiting when the
        // step comes.
        ASSERT_TRUE(actor.SetSpotEffect(1, Request(c.effect, 5)));
        Frame();
        ASSERT_TRUE(actor.spotEffectEntities[1]);
        // Asks for a walk of one tile, 512 units, along x from where the actor stands.
        actor.RequestStep({0, actor.position[0] + 512, 0, actor.position[2]}, &MoveSpeed::Walk, false);
        EXPECT_EQ(!actor.spotEffectEntities[1], c.ended);
        // The slot's record is cleared along with the entity. Were the id left behind, a later
        // frame could build the effect again, which the check after the next frame rules out.
        EXPECT_EQ(actor.spotEffects[1].effectId, c.ended ? -1 : c.effect);
        // An ended effect is not built again by the next frame.
        Frame();
        EXPECT_EQ(!actor.spotEffectEntities[1], c.ended);
        // Drops the requested step so that the next case doesn't start with an actor under way.
        actor.pathQueue.Clear();
    }
}

class WorldSpotEffectsTest : public SpotEffectSlotsTest {
protected:
    void SetUp() override {
        SpotEffectSlotsTest::SetUp();
        // Effect 6 has no animation.
        effects[6] = MakeShared<SpotEffectDefinition>(nullptr, 6);
        list.services = &services;
        // Clearing sceneShown makes the list see no scene, while the scene itself lives on for the
        // actor and for teardown.
        list.activeScene = [this]() -> WorldScene* { return sceneShown ? scene.Get() : nullptr; };
        // Records age by this clock, which a test moves by hand. It is separate from the tick, so
        // playing an effect doesn't age its record.
        list.nowSeconds = [this] { return seconds; };
        // The actor's node stands under the root too.
        rootChildren = scene->rootNode->children.Size();
    }
    void TearDown() override {
        // The list's effects go first, while the scene and the services they were made with still
        // exist.
        list.Clear();
        SpotEffectSlotsTest::TearDown();
    }
    // The default x of 256 is the middle of the first 512-unit tile; 768 and 1280 are the middles
    // of the next two. The list owns the entity, so the returned pointer lasts as long as the
    // effect does there, and it is null when nothing was made.
    SpotEffectEntity* Add(int32_t id, bool persistent, int32_t x = 256) {
        WorldSpotEffectOptions o;
        o.effectId = id;
        o.persistent = persistent;
        return list.Add(SpotEffectPlacement{x, -40, 768, 0.5f, 0}, o);
    }
    // One frame of every effect, then the tick's step.
    void Tick() {
        // The update has to come before Step, which removes what has ended: an effect that was
        // never updated was never shown and doesn't end.
        for (const WorldSpotEffects::Effect& e : list.Effects())
            e->Update(nullptr, tick, tick, Matrix4::Identity);
        list.Step();
        ++tick;
    }
    size_t TicksUntilGone(int32_t limit) {
        int32_t n = 0;
        while (!list.Effects().empty() && n < limit) {
            Tick();
            ++n;
        }
        // Equals the limit when the effects outlast it, so callers also check that the list is
        // empty or expect a smaller number.
        return static_cast<size_t>(n);
    }

    WorldSpotEffects list;
    bool sceneShown = true;
    int64_t seconds = 1000;
    size_t rootChildren = 0;
};

TEST_F(WorldSpotEffectsTest, AnEffectPlaysUnderTheRootAndLeavesOnceItsAnimationEnds) {
    SpotEffectEntity* e = Add(1, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->node->parent, scene->rootNode);
    // An effect on a tile belongs to no actor, so its index is -1.
    EXPECT_EQ(e->GetIndex(), -1);
    Tick();
    ASSERT_TRUE(e->animationStarted);
    const size_t ticks = TicksUntilGone(40);
    EXPECT_TRUE(list.Effects().empty()) << "still playing after " << ticks << " ticks";
    EXPECT_GT(ticks, 1u) << "gone before its animation ran";
    EXPECT_EQ(scene->rootNode->children.Size(), rootChildren);
    // Without an animation it is done once it was shown.
    Add(6, false);
    EXPECT_EQ(TicksUntilGone(5), 1u);
    // An unknown effect is let go.
    Add(99, false);
    EXPECT_LE(TicksUntilGone(5), 2u);
    EXPECT_TRUE(list.Effects().empty());
    // Without a scene nothing is made.
    sceneShown = false;
    // A persistent request leaves no record either when there is no scene, so it can't come back
    // later.
    EXPECT_EQ(Add(1, true), nullptr);
    EXPECT_TRUE(list.Records().empty());
}

// An actor's spot effect and one on a tile come from the one spot-effect
// pool and go back to it. Under MYR_POOL_PASSTHROUGH both are heap ones.
TEST_F(WorldSpotEffectsTest, ActorsAndTilesEffectsComeFromTheSpotEffectPool) {
    // The pool is shared by the whole process, so the test compares with this count and doesn't
    // expect zero.
    const int32_t before = SpotEffectPool::Instance().Count();
    ASSERT_TRUE(actor.SetSpotEffect(2, Request(1)));
    SpotEffectEntity* tile = Add(1, false);
    ASSERT_TRUE(actor.spotEffectEntities[2]);
    ASSERT_NE(tile, nullptr);
#if MYR_POOL_PASSTHROUGH
    EXPECT_FALSE(SpotEffectPool::Instance().Holds(actor.spotEffectEntities[2].Get()));
    GTEST_SKIP() << "the pool is passed through";
#endif
    EXPECT_TRUE(SpotEffectPool::Instance().Holds(actor.spotEffectEntities[2].Get()));
    EXPECT_TRUE(SpotEffectPool::Instance().Holds(tile));
    EXPECT_EQ(SpotEffectPool::Instance().Count(), before + 2);
    actor.ReleaseSpotEffects();
    list.Clear();
    EXPECT_EQ(SpotEffectPool::Instance().Count(), before);
}

// Removal goes by x and z, whichever effect stands there: the two at 256, 768 go with both
// records, and the one a tile further along x stays.
TEST_F(WorldSpotEffectsTest, RemovingATilesCentreTakesItsEffectsAndTheirRecords) {
    Add(1, true, 256);
    Add(5, true, 256);
    Add(1, true, 768);
    EXPECT_EQ(list.RemoveAt(256, 768), 2u);
    ASSERT_EQ(list.Effects().size(), 1u);
    EXPECT_EQ(list.Effects().front()->node->localPosition[0], 768);
    ASSERT_EQ(list.Records().size(), 1u);
    EXPECT_EQ(list.Records().front().x, 768);
}

TEST_F(WorldSpotEffectsTest, ARecordLastsThreeMinutesEvenWhileItsEffectPlays) {
    // Never shown here, so it plays on.
    Add(6, true);
    // Made at second 1000, the record is 180 seconds old here and still kept; at 1181 it is past
    // the limit. No update runs in between, so the effect can't end and take the record with it.
    seconds = 1180;
    list.Step();
    EXPECT_EQ(list.Records().size(), 1u) << "dropped at its 180th second";
    seconds = 1181;
    list.Step();
    EXPECT_TRUE(list.Records().empty());
    EXPECT_EQ(list.Effects().size(), 1u) << "the record's expiry took the effect";
    // Past 256 records an effect still plays.
    list.Clear();
    // With 3 over the limit, the extra effects play without a record and no older record is pushed
    // out for them.
    for (size_t i = 0; i < WorldSpotEffects::kRecordLimit + 3; ++i) Add(1, true);
    EXPECT_EQ(list.Effects().size(), WorldSpotEffects::kRecordLimit + 3);
    EXPECT_EQ(list.Records().size(), WorldSpotEffects::kRecordLimit);
}

TEST_F(WorldSpotEffectsTest, AStateChangeDropsTheEffectsAndKeptRecordsComeBackInTheGame) {
    struct Case {
        const char* name;
        int32_t mode, from, to;
        size_t recordsAfter;
        int32_t modeAfter;
    } const cases[] = {
        {"not kept", WorldSpotEffects::kDropRecords, 30, 35, 0, WorldSpotEffects::kDropRecords},
        {"kept, into the game", WorldSpotEffects::kKeepRecords, 10, 30, 2, WorldSpotEffects::kRecreate},
        {"kept, the world's clear", WorldSpotEffects::kKeepRecords, 30, 30, 2,
         WorldSpotEffects::kKeepRecords},
        {"kept, elsewhere", WorldSpotEffects::kKeepRecords, 30, 40, 2, WorldSpotEffects::kKeepRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.Clear();
        // The case before may have left another mode, so the effects are added under the plain one
        // and the case's mode is set afterwards.
        list.mode = WorldSpotEffects::kDropRecords;
        Add(1, true, 256);
        Add(1, true, 768);
        // Not persistent, so it leaves no record: three effects are dropped but at most two
        // records stay.
        Add(1, false, 1280);
        list.mode = c.mode;
        // State 30 is the game. Entering it from 10 turns kept records into a pending re-creation,
        // while going from 30 to 30 or to 40 keeps them waiting.
        list.OnStateChanged(c.from, c.to);
        EXPECT_TRUE(list.Effects().empty());
        EXPECT_EQ(scene->rootNode->children.Size(), rootChildren);
        EXPECT_EQ(list.Records().size(), c.recordsAfter);
        EXPECT_EQ(list.mode, c.modeAfter);
    }
    // The next step makes one effect per record, each record made anew.
    seconds = 1100;
    list.Step();
    EXPECT_EQ(list.mode, WorldSpotEffects::kKeepRecords) << "only a change into the game re-creates";
    list.OnStateChanged(10, 30);
    list.Step();
    EXPECT_EQ(list.mode, WorldSpotEffects::kDropRecords);
    ASSERT_EQ(list.Effects().size(), 2u);
    ASSERT_EQ(list.Records().size(), 2u);
    auto effect = list.Effects().begin();
    for (const PersistentSpotEffect& r : list.Records()) {
        EXPECT_EQ(r.entity, effect->Get());
        // The new record is dated 1100 and not 1000, so its three minutes start over with the
        // re-created effect.
        EXPECT_EQ(r.createdSeconds, 1100);
        EXPECT_EQ(r.entity->node->localPosition[0], r.x);
        ++effect;
    }
    // A finished persistent effect takes its record: nothing comes back later.
    TicksUntilGone(40);
    EXPECT_TRUE(list.Effects().empty());
    EXPECT_TRUE(list.Records().empty());
}

// Re-creation is tried once. If the step finds no scene, the records are dropped and the mode
// falls back, so a scene that appears later brings nothing back.
TEST_F(WorldSpotEffectsTest, ReCreationWithoutASceneDropsTheRecords) {
    Add(1, true);
    list.KeepAcrossWorldChange();
    list.OnStateChanged(10, 30);
    sceneShown = false;
    list.Step();
    EXPECT_TRUE(list.Records().empty());
    EXPECT_TRUE(list.Effects().empty());
    EXPECT_EQ(list.mode, WorldSpotEffects::kDropRecords);
}

// An effect's animation frame sounds play at the effect, on its level.
TEST_F(WorldSpotEffectsTest, AnAnimationFramesSoundPlaysAtTheEffect) {
    audiotest::DummyAudio sound;
    // The effects' voices go before the audio system, however the test ends.
    struct Stop {
        WorldSpotEffects& list;
        audiotest::DummyAudio& sound;
        ~Stop() {
            list.Clear();
            sound.Stop();
        }
    } stop{list, sound};
    ASSERT_TRUE(sound.audio->Running());
    sound.audio->SetListener(0.0f, 0.0f, 0);
    // Sequence 104: its second frame plays sound 9 with a reach of 4 tiles.
    SequenceDefinition& sequence = owner.Add(104, {2, 2, 2});
    auto sounds = MakeShared<FrameSoundTable>();
    // The sound's id sits above the low 8 bits and its reach within them: 9 << 8 | 4 is 2308. The
    // outer lists are per frame, so the first and third frames stay silent.
    sounds->sounds = {{}, {9u << 8 | 4u}, {}};
    sequence.frameSounds = sounds;
    Effect(7, 104, false);
    ASSERT_NE(Add(7, false, 1280), nullptr);
    SoundVoice* v = nullptr;
    // Stops at the tick that starts the sound, before the effect can end and release its voice.
    // The emptiness checks guard front() in case the effect leaves first.
    for (int i = 0; i < 10 && v == nullptr && !list.Effects().empty(); ++i) {
        Tick();
        if (!list.Effects().empty()) v = list.Effects().front()->FindSoundById(9);
    }
    ASSERT_NE(v, nullptr) << "the frame's sound did not play";
    // The voice stands at the effect's own x and z, about 1,493 units from the listener at the
    // origin and so inside the reach of 2,048.
    EXPECT_EQ(v->x, 1280.0f);
    EXPECT_EQ(v->z, 768.0f);
    EXPECT_EQ(v->outerRadius, 4.0f * 512);
}

}  // namespace
}  // namespace kel
