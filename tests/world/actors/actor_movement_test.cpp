// The actor's side of movement with its action animations: what holds an
// actor in place, which actions a step request ends, the standing action of
// a forced movement and the glide a teleport keeps or cuts. The actions are
// sequences put into the shown actor's model set by hand.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include <memory>

#include "../scene/world_scene_test_support.h"
#include "defs/types/records/sequence_definition.h"
#include "model/anim/animation_instance.h"
#include "model/anim/animation_player_pool.h"
#include "scene_draw/particle_system.h"
#include "world/actors/actor_model_set.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/spot_effect_entity.h"

namespace kel {
namespace {

// Sequences by id for the definitions a queued action is looked up in.
class Sequences final : public AnimationAssetOwner {
public:
    LoadStatus RequestFrameSet(SequenceDefinition&, DefinitionRegistry*, int32_t, const SharedRef<Model>&,
                               AnimationDataHandle&) override {
        return LoadStatus::kNotYet;
    }
    SharedRef<Definition> FindSequence(DefinitionRegistry*, int32_t id) override {
        return id == 30 ? SharedRef<Definition>(queuedOnly) : SharedRef<Definition>();
    }
    SharedRef<SequenceDefinition> queuedOnly = MakeShared<SequenceDefinition>(nullptr, 30);
};

class ActorMovement : public ::testing::Test {
protected:
    void SetUp() override {
        scene = world.Create(50, 50, 50, 50).selfRef.Lock();
        ASSERT_TRUE(scene);
        services.animationOwner = [this]() -> AnimationAssetOwner* { return &sequences; };
        services.nowMs = [this] { return nowMs; };
    }
    // The actor placed at the middle of the scene and shown there.
    template <typename T>
    void Show(T& actor) {
        actor.Teleport({0, kMiddle, 0, kMiddle}, false);
        actor.display = MakeShared<ActorSceneEntity>(actor, scene);
        ASSERT_NE(actor.display->Models(), nullptr);
    }
    // A sequence with its two movement modes (queued, idle) as a built action.
    static SharedRef<AnimationInstance> Action(int32_t id, int32_t queuedMode, int32_t idleMode) {
        auto sequence = MakeShared<SequenceDefinition>(nullptr, id);
        sequence->blendModeA = queuedMode;
        sequence->blendModeB = idleMode;
        auto instance = MakeShared<AnimationInstance>();
        instance->animationId = id;
        instance->SetDefinition(SharedRef<Definition>(sequence));
        return instance;
    }
    static void ShowAction(Actor& a, const SharedRef<AnimationInstance>& action) {
        ModelSlot& slot = a.Models()->action.current;
        slot.animationId = action->animationId;
        slot.instance = action;
    }

    static constexpr float kMiddle = 50 * 64 * 512.0f + 256;
    test::BareWorld world;
    SharedRef<WorldScene> scene;
    Sequences sequences;
    ActorServices services;
    uint64_t nowMs = 1000;
};

// Tick steps 5 and 6: a held actor stays, its boost counting the ticks.
TEST_F(ActorMovement, AnActionWhoseModeIsZeroHoldsTheActor) {
    struct Case {
        const char* what;
        int32_t queuedMode, idleMode;
        int32_t stepsSinceAction;
        bool held;
    };
    const Case cases[] = {
        {"idle mode 0, no steps from before it", 2, 0, 0, true},
        {"idle mode 2", 0, 2, 0, false},
        {"queued mode 2 with steps from before it", 2, 0, 2, false},
        {"queued mode 0 with steps from before it", 0, 2, 2, true},
    };
    for (const Case& c : cases) {
        NpcEntity npc(&services, 1);
        ASSERT_NO_FATAL_FAILURE(Show(npc));
        ShowAction(npc, Action(20, c.queuedMode, c.idleMode));
        npc.RequestStep({0, kMiddle + 512, 0, kMiddle}, &MoveSpeed::Walk, false);
        npc.pathQueue.boost = 0;
        for (int32_t tick = 5; tick < 8; ++tick) {
            npc.stepsSinceAction = c.stepsSinceAction;
            EXPECT_EQ(npc.HeldInPlace(), c.held) << c.what;
            EXPECT_EQ(npc.Tick(tick), !c.held) << c.what << " at tick " << tick;
            nowMs += 20;
        }
        if (c.held) {
            EXPECT_EQ(npc.pathQueue.boost, 3) << c.what;
        }
        EXPECT_EQ(npc.position[0] == kMiddle, c.held) << c.what << ": moved " << npc.position[0] - kMiddle;
    }
}

TEST_F(ActorMovement, AQueuedActionHoldsOnceItStartsAndOnlyByItsDefinition) {
    struct Case {
        const char* what;
        int32_t id;
        uint32_t delay;
        bool held;
    };
    // Sequence 30 is found with its defaults (both modes 0 until resolved
    // by a mask); 31 is not found.
    sequences.queuedOnly->blendModeA = 0;
    sequences.queuedOnly->blendModeB = 0;
    const Case cases[] = {
        {"found, no delay", 30, 0, true},
        {"found, still waiting its delay", 30, 3, false},
        {"not found", 31, 0, false},
    };
    for (const Case& c : cases) {
        NpcEntity npc(&services, 1);
        ASSERT_NO_FATAL_FAILURE(Show(npc));
        ModelSlot& queued = npc.Models()->action.pending;
        queued.animationId = c.id;
        queued.restartDelay = c.delay;
        EXPECT_EQ(npc.HeldInPlace(), c.held) << c.what;
    }
}

// RequestStep steps 3 to 6.
TEST_F(ActorMovement, AStepEndsAnActionWhoseIdleModeIsOneExceptAPlayersPlacingStep) {
    struct Case {
        const char* what;
        bool npc;
        int32_t idleMode;
        bool flag;
        bool ended;
    };
    const Case cases[] = {
        {"an NPC's step, idle mode 1", true, 1, false, true},
        {"an NPC's placing step, idle mode 1", true, 1, true, true},
        {"a player's step, idle mode 1", false, 1, false, true},
        {"a player's placing step keeps it", false, 1, true, false},
        {"idle mode 2 lets the actor walk under it", true, 2, false, false},
        {"idle mode 0 is not ended by a step", true, 0, false, false},
    };
    for (const Case& c : cases) {
        NpcEntity npc(&services, 1);
        PlayerEntity player(&services, 4, 0);
        Actor& a = c.npc ? static_cast<Actor&>(npc) : static_cast<Actor&>(player);
        ASSERT_NO_FATAL_FAILURE(c.npc ? Show(npc) : Show(player));
        ShowAction(a, Action(20, 2, c.idleMode));
        a.speedAnimations = {20, 21, 22, 23};
        a.RequestStep({0, kMiddle + 512, 0, kMiddle}, &MoveSpeed::Walk, c.flag);
        EXPECT_EQ(a.Models()->action.current.animationId == -1, c.ended) << c.what;
        EXPECT_EQ(a.speedAnimations.empty(), c.ended) << c.what;
    }
}

TEST_F(ActorMovement, AStepEndsAQueuedActionOfIdleModeOneAndItsSpeedList) {
    NpcEntity npc(&services, 1);
    ASSERT_NO_FATAL_FAILURE(Show(npc));
    ModelSlot& queued = npc.Models()->action.pending;
    queued.instance = Action(25, 2, 1);
    queued.animationId = 25;
    queued.restartDelay = 4;
    ShowAction(npc, Action(20, 2, 2));
    npc.speedAnimations = {25, 25, 25, 25};
    npc.RequestStep({0, kMiddle + 512, 0, kMiddle}, &MoveSpeed::Walk, false);
    EXPECT_EQ(queued.animationId, -1);
    EXPECT_EQ(queued.restartDelay, 0u);
    EXPECT_FALSE(queued.instance);
    EXPECT_EQ(npc.Models()->action.current.animationId, 20) << "the shown one lets the actor walk";
    EXPECT_TRUE(npc.speedAnimations.empty());
}

// Tick step 3: before a forced movement ends, the standing action of the
// speed list starts unless a stronger action is shown.
TEST_F(ActorMovement, AForcedMovementStartsTheStandingActionUnlessAStrongerOneIsShown) {
    struct Case {
        const char* what;
        bool shownAction;
        uint32_t shownPriority;
        bool started;
    };
    const Case cases[] = {
        {"nothing shown", false, 5, true},
        {"an action of the queued layer's priority", true, 5, true},
        {"a stronger action", true, 6, false},
    };
    for (const Case& c : cases) {
        PlayerEntity player(&services, 4, 0);
        ASSERT_NO_FATAL_FAILURE(Show(player));
        if (c.shownAction) {
            ShowAction(player, Action(20, 2, 2));
            player.Models()->action.current.resetMark = c.shownPriority;
        }
        player.speedAnimations = {40, 41, 42, 43};
        player.SetForcedMovement(0, 0, 1, 0, 0, 0, 0, 2, 4, 10);
        player.lastTickCycle = 10;
        EXPECT_TRUE(player.Tick(10)) << c.what;
        EXPECT_EQ(player.Models()->action.pending.animationId == 40, c.started) << c.what;
    }
}

// The server's move from cycle 10 to 14, start 0 tiles and end 4 tiles east
// of the actor: the drawn point stands a quarter, a half, three quarters of
// the way on cycles 11, 12 and 13 while the actor's own point stays; on 14
// the actor is at the end.
TEST_F(ActorMovement, AForcedMovementDrawsTheActorAlongItsWay) {
    NpcEntity npc(&services, 2);
    npc.level = 0;
    ASSERT_NO_FATAL_FAILURE(Show(npc));
    npc.SetForcedMovement(0, 0, 4, 0, 0, 0, 0, 0, 4, 10);
    const float start = npc.forcedStart[0];
    ASSERT_EQ(start, static_cast<float>(static_cast<int32_t>(kMiddle)));
    for (int32_t cycle = 10; cycle <= 13; ++cycle) {
        SCOPED_TRACE(cycle);
        npc.lastTickCycle = cycle;
        EXPECT_TRUE(npc.Tick(cycle));
        // Beside the start cycle the drawn point is the start itself.
        npc.lastTickCycle = 100;
        float drawn[3];
        npc.GetDrawPosition(drawn);
        EXPECT_FLOAT_EQ(drawn[0], start + 4 * 512.0f * static_cast<float>(cycle - 10) / 4);
        EXPECT_FLOAT_EQ(npc.position[0], kMiddle) << "the actor's own point waits for the end";
    }
    npc.lastTickCycle = 14;
    EXPECT_TRUE(npc.Tick(14));
    EXPECT_FLOAT_EQ(npc.position[0], start + 4 * 512.0f);
    EXPECT_EQ(npc.forcedStartCycle, -1);
    EXPECT_EQ(npc.forcedEndCycle, -1);
}

// A point stored while an action that holds the actor is shown leaves the
// drawn point where it was.
TEST_F(ActorMovement, APointStoredUnderAHoldingActionKeepsTheDrawnPoint) {
    services.positionSmoothing = 50;
    NpcEntity npc(&services, 2);
    ASSERT_NO_FATAL_FAILURE(Show(npc));
    ShowAction(npc, Action(20, 0, 0));
    float before[3];
    npc.GetDrawPosition(before);
    npc.SetPosition(kMiddle + 100, 0, kMiddle);
    float after[3];
    npc.GetDrawPosition(after);
    EXPECT_EQ(npc.position[0], kMiddle + 100);
    EXPECT_EQ(after[0], before[0]);
    ShowAction(npc, Action(21, 2, 2));
    npc.SetPosition(kMiddle + 100, 0, kMiddle);
    nowMs += 1000;
    npc.GetDrawPosition(after);
    EXPECT_EQ(after[0], kMiddle + 100) << "an action that lets it move lets the point glide";
}

// An actor that stops with nothing to stand in (no standing sequence, no
// idle list) shows no walk after its steps: its base layers are cleared,
// unless a new base sequence is already waiting.
TEST_F(ActorMovement, StoppingWithNothingToStandInClearsTheWalk) {
    AnimationSetView set;
    set.walk[0] = 11;
    NpcEntity npc(&services, 2);
    ASSERT_NO_FATAL_FAILURE(Show(npc));
    npc.animationSet = &set;
    ModelSlotPair& base = npc.Models()->base;
    base.current.animationId = 11;
    base.pending.animationId = 12;
    npc.UpdateMovementAnimation(&MoveSpeed::Instant, 0);
    EXPECT_EQ(base.current.animationId, 11) << "a waiting sequence keeps the layers";
    base.pending.animationId = -1;
    npc.UpdateMovementAnimation(&MoveSpeed::Instant, 0);
    EXPECT_EQ(base.current.animationId, -1);
    EXPECT_EQ(base.pending.animationId, -1);
}

// An action the server starts before the actor is shown plays once its
// models exist.
TEST_F(ActorMovement, AnActionStartedBeforeTheActorIsShownPlaysOnceItIs) {
    NpcEntity npc(&services, 1);
    npc.Teleport({0, kMiddle, 0, kMiddle}, false);
    ASSERT_TRUE(npc.PlayAnimation({26, 26, 26, 26}, 0, 10, 10, false));
    npc.lastTickCycle = 10;
    npc.Tick(10);
    ASSERT_EQ(npc.Models(), nullptr);
    npc.display = MakeShared<ActorSceneEntity>(npc, scene);
    ASSERT_NE(npc.display->Models(), nullptr);
    npc.lastTickCycle = 11;
    npc.Tick(11);
    EXPECT_EQ(npc.Models()->action.pending.animationId, 26);
}

// Teleport steps 6 and 7: a jump past the path's reach but within 1024
// units of where the actor stood keeps its glide; further cuts it.
TEST_F(ActorMovement, ATeleportWithoutTheFlagKeepsTheGlideOfAShortJump) {
    struct Case {
        float dx;
        bool cut;
    };
    for (const Case& c : {Case{1000, false}, Case{1024, false}, Case{1025, true}}) {
        NpcEntity npc(&services, 1);
        ASSERT_NO_FATAL_FAILURE(Show(npc));
        // A far waypoint puts the path's end 9000 units away.
        npc.RequestStep({0, kMiddle + 9000, 0, kMiddle}, &MoveSpeed::Walk, false);
        npc.Teleport({0, kMiddle + c.dx, 0, kMiddle}, false);
        EXPECT_EQ(npc.position[0], kMiddle + c.dx) << c.dx;
        EXPECT_EQ(npc.smoothing.end[0], c.cut ? kMiddle + c.dx : kMiddle) << c.dx;
    }
}

TEST_F(ActorMovement, APlacingTeleportCutsTheGlideUnlessAnUnfinishedHoldingActionPinsTheActor) {
    struct Case {
        const char* what;
        bool action;
        int32_t idleMode;
        bool cut;
    };
    const Case cases[] = {
        {"nothing shown", false, 0, true},
        {"an action that lets the actor move", true, 2, true},
        {"an unfinished action that holds it", true, 0, false},
    };
    for (const Case& c : cases) {
        NpcEntity npc(&services, 1);
        ASSERT_NO_FATAL_FAILURE(Show(npc));
        if (c.action) {
            SharedRef<AnimationInstance> action = Action(20, 2, c.idleMode);
            action->player = AnimationPlayerPool::Acquire();
            ShowAction(npc, action);
        }
        npc.Teleport({0, kMiddle + 100, 0, kMiddle}, true);
        EXPECT_EQ(npc.smoothing.end[0], c.cut ? kMiddle + 100 : kMiddle) << c.what;
    }
}

// Where a teleport keeps the glide, what a spot effect let fly
// jumps by the distance between the new place and the drawn one.
TEST_F(ActorMovement, AKeptGlideMovesTheLiveParticlesByTheJump) {
    struct Case {
        const char* what;
        float dx;
        bool placing, pinned;
        bool shifted;
    };
    const Case cases[] = {
        {"a short jump past the path's reach", 1000, false, false, true},
        {"a jump past 1024 units", 1025, false, false, false},
        {"a placing teleport", 100, true, false, false},
        {"a placing teleport of a pinned actor", 100, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcEntity npc(&services, 1);
        ASSERT_NO_FATAL_FAILURE(Show(npc));
        if (c.pinned) {
            SharedRef<AnimationInstance> action = Action(20, 2, 0);
            action->player = AnimationPlayerPool::Acquire();
            ShowAction(npc, action);
        }
        SpotEffectSlot effect;
        effect.effectId = 7;
        ASSERT_TRUE(npc.SetSpotEffect(2, effect));
        ParticleSystem* system = ParticleSystemPool::Instance().AcquireFor(nullptr);
        npc.spotEffectEntities[2]->particles = system;
        ParticleEmitter live;
        live.active = true;
        live.moved = false;
        for (float* corner : {live.a, live.b, live.c}) corner[0] = kMiddle;
        Particle p;
        p.position[0] = kMiddle + 10;
        live.particles.push_back(p);
        ParticleEmitter idle = live;
        idle.active = false;
        system->emitters = {live, idle};
        if (!c.placing) npc.RequestStep({0, kMiddle + 9000, 0, kMiddle}, &MoveSpeed::Walk, false);
        npc.Teleport({0, kMiddle + c.dx, 0, kMiddle}, c.placing);
        const float by = c.shifted ? c.dx : 0;
        const ParticleEmitter& moved = system->emitters[0];
        EXPECT_EQ(moved.particles[0].position[0], kMiddle + 10 + by);
        EXPECT_EQ(moved.a[0], kMiddle + by);
        EXPECT_EQ(moved.c[0], kMiddle + by);
        EXPECT_EQ(moved.particles[0].position[2], 0.0f);
        EXPECT_EQ(moved.moved, c.shifted);
        EXPECT_EQ(system->emitters[1].particles[0].position[0], kMiddle + 10) << "an emitter not live stays";
        EXPECT_FALSE(system->emitters[1].moved);
    }
}

// Sequences 50 (priority 3) and 51 (priority 7) for the animation requests.
class WeightedSequences final : public AnimationAssetOwner {
public:
    WeightedSequences() {
        low->priority = 3;
        high->priority = 7;
    }
    LoadStatus RequestFrameSet(SequenceDefinition&, DefinitionRegistry*, int32_t, const SharedRef<Model>&,
                               AnimationDataHandle&) override {
        return LoadStatus::kNotYet;
    }
    SharedRef<Definition> FindSequence(DefinitionRegistry*, int32_t id) override {
        if (id == 50) return SharedRef<Definition>(low);
        if (id == 51) return SharedRef<Definition>(high);
        return SharedRef<Definition>();
    }
    SharedRef<SequenceDefinition> low = MakeShared<SequenceDefinition>(nullptr, 50);
    SharedRef<SequenceDefinition> high = MakeShared<SequenceDefinition>(nullptr, 51);
};

// A new request wins at the first position where it weighs at least as much
// as the one held (a missing id weighs 0); four -1 ids always clear it.
TEST(AnimationRequest, TheFirstPositionThatWeighsAsMuchDecides) {
    WeightedSequences sequences;
    ActorServices services;
    services.animationOwner = [&sequences]() -> AnimationAssetOwner* { return &sequences; };
    using Ids = std::array<int32_t, 4>;
    struct Case {
        const char* what;
        std::vector<int32_t> held;
        Ids sent;
        std::vector<int32_t> after;
        int32_t priority;
    } cases[] = {
        {"nothing held", {}, {50, -1, 51, -1}, {50, -1, 51, -1}, 7},
        {"heavier first", {50, 50, 50, 50}, {51, 50, 50, 50}, {51, 50, 50, 50}, 7},
        {"lighter everywhere", {51, 51, 51, 51}, {50, 50, 50, 50}, {51, 51, 51, 51}, 0},
        {"lighter first, a tie of none later", {51, -1, -1, -1}, {50, -1, -1, -1}, {50, -1, -1, -1}, 0},
        {"four none clear a heavier one", {51, 51, 51, 51}, {-1, -1, -1, -1}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NpcEntity npc(&services, 2);
        npc.speedAnimations = c.held;
        npc.PlayAnimation(c.sent, 0, 100, 0, false);
        EXPECT_EQ(npc.speedAnimations, c.after);
        if (c.after != c.held && !c.after.empty()) {
            EXPECT_EQ(npc.actionRequest.priority, c.priority);
        }
    }
}

}  // namespace
}  // namespace kel
