// Turning through the world entity step: the turn figures at the default
// rate, the blend of a turn, face points and angles waiting while an actor
// walks, and an NPC that keeps facing its target as the target moves.
#include <cmath>

#include <gtest/gtest.h>

#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"

namespace kel {
namespace {

float Wrapped(float a) {
    return std::remainder(a, 2 * kActorPi);
}

class ActorFacing : public ::testing::Test {
protected:
    void SetUp() override {
        actors.services.npcType = [this](int32_t) { return &type; };
        actors.services.nowMs = [this] { return nowMs; };
    }
    std::shared_ptr<NpcEntity> Add(int32_t index, float x, float z) {
        auto npc = std::make_shared<NpcEntity>(&actors.services, index);
        npc->SetNpcType(1);
        npc->level = 0;
        npc->SetPosition(x, 0, z);
        npc->placed = true;
        // Placed where it stands: nothing queued (a new actor's path starts at the origin).
        npc->pathQueue.Clear();
        actors.npcs.map[index] = npc;
        actors.npcs.localList.push_back(index);
        return npc;
    }
    void Tick() {
        StepWorldEntities(actors, ++tick);
        nowMs += 20;
    }
    // Ticks until the heading reaches the goal; the tick it did, or -1.
    int TicksUntil(const NpcEntity& npc, float goal, int limit = 60) {
        for (int i = 1; i <= limit; ++i) {
            Tick();
            if (std::fabs(Wrapped(npc.heading - goal)) < 1e-5f) return i;
        }
        return -1;
    }

    NpcTypeView type;
    ActorList actors;
    uint32_t tick = 100;
    uint64_t nowMs = 1000;
};

TEST_F(ActorFacing, TurnsAtTheDefaultRateEndOnTheirTick) {
    struct Case {
        const char* name;
        float from, turn;
        int ticks;
    } cases[] = {
        {"half turn", 0.3f, kActorPi, 32},
        {"half turn the other way", -2.0f, -kActorPi, 32},
        {"quarter turn", 0.3f, kActorPi / 2, 16},
        {"quarter turn back", 1.0f, -kActorPi / 2, 16},
        // 31.68 steps: the turn ends on the 32nd tick, not the 31st.
        {"just short of a half turn", 0.0f, kActorPi - 0.01f, 32},
        {"less than a tick's turn", 2.0f, 0.05f, 1},
        {"across the half-turn seam", 3.0f, 0.5f, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        actors.npcs.map.clear();
        actors.npcs.localList.clear();
        const auto npc = Add(1, 1280, 1280);
        npc->SetOrientation(c.from);
        const float goal = Wrapped(c.from + c.turn);
        npc->faceAnglePending = goal;
        EXPECT_EQ(TicksUntil(*npc, goal), c.ticks);
        EXPECT_FALSE(npc->rotation.Turning());
        EXPECT_EQ(npc->facingRequest, 3);
        EXPECT_EQ(npc->faceAnglePending, kNoAngle) << "the angle is consumed";
        Tick();
        EXPECT_NEAR(Wrapped(npc->heading - goal), 0.0f, 1e-5f) << "and held";
    }
}

// A turn blends the two orientations, not the two angles: a quarter turn
// is a little behind the even share of it a quarter of the way through.
TEST_F(ActorFacing, ATurnBlendsOrientations) {
    const auto npc = Add(1, 1280, 1280);
    npc->SetOrientation(0);
    npc->faceAnglePending = kActorPi / 2;
    for (int i = 0; i < 4; ++i) Tick();
    const float expected =
        2 * std::atan2(0.25f * std::sin(kActorPi / 4), 0.25f * std::cos(kActorPi / 4) + 0.75f);
    EXPECT_NEAR(npc->heading, expected, 1e-5f);
    EXPECT_LT(npc->heading, kActorPi / 8 - 0.01f);
    for (int i = 0; i < 4; ++i) Tick();
    EXPECT_NEAR(npc->heading, kActorPi / 4, 1e-5f) << "the middle of a turn is even";
}

TEST_F(ActorFacing, ATurnToTheHeadingHeldEndsAtOnce) {
    RotationInterpolator r;
    r.start = 1.25f;
    r.rate = kActorPi / 32;
    r.SetTargetYaw(1.25f);
    EXPECT_EQ(r.steps, 0.0f);
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.Step(), 1.25f);
    EXPECT_EQ(r.state, 0);
}

TEST_F(ActorFacing, AFacePointOnTheOwnTileIsConsumedWithoutATurn) {
    const auto npc = Add(1, 5 * 512 + 256, 7 * 512 + 256);
    npc->SetOrientation(0.7f);
    npc->facePoint[0] = 5;
    npc->facePoint[1] = 0;
    npc->facePoint[2] = 7;
    Tick();
    EXPECT_EQ(npc->facingRequest, 1);
    EXPECT_EQ(npc->facePoint[0], kNoAngle);
    EXPECT_FLOAT_EQ(npc->heading, 0.7f);
    // A point due west of it: heading a quarter turn.
    npc->facePoint[0] = 4;
    npc->facePoint[2] = 7;
    EXPECT_EQ(TicksUntil(*npc, kActorPi / 2), 9) << "0.7 to pi/2 is 8.87 steps";
}

// The face point waits while the NPC walks and it follows its steps; once
// it stands, it turns to the point.
TEST_F(ActorFacing, AWalkerFacesItsStepsAndThenThePoint) {
    const auto npc = Add(1, 5 * 512 + 256, 7 * 512 + 256);
    npc->SetOrientation(0);
    npc->RequestStep({0, 7 * 512 + 256, 0, 7 * 512 + 256}, &MoveSpeed::Walk, false);
    npc->facePoint[0] = 6;
    npc->facePoint[1] = 0;
    npc->facePoint[2] = 9;  // north of where it stops
    const float startX = npc->position[0];
    for (int i = 0; i < 10 && npc->position[0] == startX; ++i) Tick();
    ASSERT_GT(npc->position[0], startX);
    EXPECT_EQ(npc->facePoint[0], 6.0f) << "held while walking";
    EXPECT_EQ(npc->facingRequest, 2) << "its step's angle";
    EXPECT_FLOAT_EQ(npc->rotation.GetTargetYaw(), -kActorPi / 2) << "walking east faces east";
    int ticks = 0;
    while (!npc->pathQueue.Empty() && ticks < 100) {
        Tick();
        ++ticks;
    }
    ASSERT_TRUE(npc->pathQueue.Empty());
    Tick();
    EXPECT_EQ(npc->facePoint[0], kNoAngle);
    EXPECT_EQ(npc->facingRequest, 1);
    // From tile (7, 7) to (6, 9).
    EXPECT_NEAR(npc->rotation.GetTargetYaw(), kActorPi - std::atan2(1.0f, 2.0f), 1e-5f);
}

// An NPC with a target turns to it and turns again when the target moves
// round it.
TEST_F(ActorFacing, AnNpcFollowsItsTargetRoundIt) {
    const auto npc = Add(1, 2560, 2560);
    auto other = Add(2, 2560 + 512, 2560);  // east
    npc->SetOrientation(0);
    other->SetOrientation(0);
    npc->SetTarget(2, 0);
    EXPECT_EQ(TicksUntil(*npc, -kActorPi / 2), 16);
    EXPECT_EQ(npc->facingRequest, 0);
    // The target jumps to the north side: a quarter turn back.
    other->Teleport({0, 2560, 0, 2560 + 512}, true);
    EXPECT_EQ(TicksUntil(*npc, -kActorPi), 16);
    // A lost target: the NPC keeps its heading.
    actors.npcs.map.erase(2);
    other.reset();
    actors.npcs.localList = {1};
    Tick();
    EXPECT_NEAR(std::fabs(Wrapped(npc->heading)), kActorPi, 1e-5f);
}

}  // namespace
}  // namespace kel
