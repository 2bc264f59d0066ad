// The NPC update's bit records from bits typed by hand: additions relative
// to the reference tile with signed offsets and facings, kept records with
// steps, removals, and the step over the NPC list.
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "world/actors/actor_list.h"
#include "world/actors/bit_writer.h"
#include "world/actors/entities/world_entity_step.h"

namespace kel {
namespace {

using test::BitWriter;

std::vector<int32_t> Apply(ActorList& actors, const BitWriter& w, int32_t refX = 100, int32_t refZ = 200) {
    ByteBuffer b = w.Buffer();
    BitReader bits(b);
    NpcMoves moves;
    actors.npcs.ReadBitSection(bits, moves);
    std::vector<int32_t> updates;
    actors.npcs.ApplyMoves(moves, 5, 0, refX, refZ, updates);
    actors.npcs.FinishRemovals();
    return updates;
}

void Addition(BitWriter& w, int32_t index, uint32_t facing, uint32_t dx, uint32_t dz, bool queue) {
    w.Bits(static_cast<uint32_t>(index), 15).Bits(0, 1).Bits(facing, 3).Bits(dx, 5).Bits(0, 2).Bits(7, 15);
    w.Bits(dz, 5).Bits(queue, 1);
}

TEST(NpcTable, AdditionsStandRelativeToTheReferenceTile) {
    ActorList actors;
    BitWriter w;
    w.Bits(0, 8);
    Addition(w, 4, 0, 16, 3, true);  // dx 16 with 5 bits is -16
    Addition(w, 9, 4, 15, 31, false);
    w.Bits(0x7FFF, 15);
    EXPECT_EQ(Apply(actors, w), std::vector<int32_t>{4});
    EXPECT_EQ(actors.npcs.localList, (std::vector<int32_t>{4, 9}));
    const auto a = actors.npcs.Find(4), b = actors.npcs.Find(9);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->position[0], (100 - 16) * 512 + 256);
    EXPECT_EQ(a->position[2], (200 + 3) * 512 + 256);
    EXPECT_EQ(b->position[2], (200 - 1) * 512 + 256);
    EXPECT_NEAR(a->heading, kActorPi, 1e-5) << "code 0 turned half a turn";
    EXPECT_NEAR(b->heading, 0, 1e-5);
    EXPECT_EQ(a->typeId, 7);
}

TEST(NpcTable, KeptRecordsStepAndRemove) {
    ActorList actors;
    BitWriter add;
    add.Bits(0, 8);
    Addition(add, 4, 0, 0, 0, false);
    Addition(add, 5, 0, 1, 0, false);
    Apply(actors, add);
    const float x = actors.npcs.Find(4)->position[0];
    // NPC 4 walks one tile east (code 2), NPC 5 is removed.
    BitWriter w;
    w.Bits(2, 8).Bits(1, 1).Bits(1, 2).Bits(2, 3).Bits(0, 1).Bits(1, 1).Bits(3, 2);
    Apply(actors, w);
    EXPECT_EQ(actors.npcs.localList, std::vector<int32_t>{4});
    EXPECT_FALSE(actors.npcs.Find(5));
    const auto npc = actors.npcs.Find(4);
    EXPECT_EQ(npc->pathQueue.Last().x, x + 512);
    // k = 0 drops every NPC of the list.
    BitWriter none;
    none.Bits(0, 8);
    Apply(actors, none);
    EXPECT_TRUE(actors.npcs.localList.empty());
    EXPECT_FALSE(actors.npcs.Find(4));
}

TEST(NpcTable, MoreThanTheListHoldsIsRefused) {
    ActorList actors;
    BitWriter w;
    w.Bits(0, 8);
    for (int32_t i = 0; i < 1025; ++i) Addition(w, i, 0, 0, 0, false);
    ByteBuffer b = w.Buffer();
    BitReader bits(b);
    NpcMoves moves;
    EXPECT_THROW(actors.npcs.ReadBitSection(bits, moves), KelException);
    EXPECT_TRUE(actors.npcs.map.empty());
}

TEST(WorldEntityStep, AMissingNpcIsSkippedAndTheRestStillStep) {
    ActorList actors;
    BitWriter add;
    add.Bits(0, 8);
    for (int32_t i = 1; i <= 4; ++i) Addition(add, i, 0, 0, 0, false);
    Apply(actors, add);
    for (int32_t i = 1; i <= 4; ++i) {
        const auto npc = actors.npcs.Find(i);
        npc->RequestStep({0, npc->position[0] + 512, 0, npc->position[2]}, &MoveSpeed::Walk, false);
    }
    uint64_t now = 0;
    actors.services.nowMs = [&now] { return now; };
    actors.npcs.map.erase(3);
    const float before = actors.npcs.Find(4)->position[0];
    for (uint32_t tick = 6; tick < 16; ++tick, now += 20) {
        const WorldStepCounts counts = StepWorldEntities(actors, tick);
        EXPECT_EQ(counts.npcs, 3);
        EXPECT_EQ(counts.skippedNpcs, 1);
    }
    EXPECT_GT(actors.npcs.Find(4)->position[0], before) << "the NPC after the missing one moved";
}

TEST(WorldEntityStep, ATargetIndexPastTheTableResolvesToNobody) {
    ActorList actors;
    auto npc = std::make_shared<NpcEntity>(&actors.services, 1);
    actors.npcs.map[1] = npc;
    actors.npcs.localList = {1};
    npc->SetTarget(32767, 1);
    StepWorldEntities(actors, 1);
    EXPECT_TRUE(npc->targetRef.expired());
}

TEST(GroundTilt, LimitsAreTurnedIntoRadiansAndHoldBothWays) {
    // Ground four times as steep as it is long, far past a limit of a
    // sixteenth of a turn (pi / 8) either way.
    struct Case {
        const char* name;
        float slopeX, slopeZ;
        int32_t width, length;
        bool pitch;  // else the roll
    } cases[] = {
        {"rising along z", 0, 4, 0, 512, true},
        {"falling along z", 0, -4, 0, 512, true},
        {"rising along x", 4, 0, 512, 0, false},
        {"falling along x", -4, 0, 512, 0, false},
    };
    float signs[4] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        AnimationSetView set;
        set.tiltWidth = c.width;
        set.tiltLength = c.length;
        set.tiltPitchLimit = 4096 / 4;
        set.tiltRollLimit = 4096 / 4;
        ActorServices services;
        services.actorGround = [&c](int32_t, float x, float z) { return x * c.slopeX + z * c.slopeZ; };
        NpcEntity npc(&services, 1);
        npc.animationSet = &set;
        npc.SetPosition(1000, 0, 1000);
        npc.UpdateGroundTilt();
        EXPECT_TRUE(npc.tiltActive);
        const float angle = c.pitch ? npc.tiltPitch : npc.tiltRoll;
        EXPECT_NEAR(std::fabs(angle), kActorPi / 8, 1e-3) << angle;
        EXPECT_EQ(c.pitch ? npc.tiltRoll : npc.tiltPitch, 0.0f);
        signs[i] = angle;
    }
    // The slope's way still shows: the limit holds the size, not the side.
    EXPECT_LT(signs[0] * signs[1], 0);
    EXPECT_LT(signs[2] * signs[3], 0);
}

}  // namespace
}  // namespace kel
