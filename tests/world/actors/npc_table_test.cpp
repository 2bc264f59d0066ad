// The NPC update's bit records from bits typed by hand: additions relative
// to the reference tile with signed offsets and facings, kept records with
// steps, removals, and the step over the NPC list.
#include <cmath>
#include <iterator>

#include <gtest/gtest.h>

#include "audio/audio_test_support.h"

#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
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

TEST(NpcTable, AdditionFacingsTurnHalfATurn) {
    // f * pi / 4 brought into -pi..pi, then pi taken from a positive angle
    // and added to any other.
    struct Case {
        uint32_t code;
        float heading;
    } cases[] = {{0, kActorPi}, {1, -3 * kActorPi / 4}, {2, -kActorPi / 2}, {3, -kActorPi / 4},
                 {4, 0},        {5, kActorPi / 4},      {6, kActorPi / 2},  {7, 3 * kActorPi / 4}};
    for (const Case& c : cases) {
        ActorList actors;
        BitWriter w;
        w.Bits(0, 8);
        Addition(w, 4, c.code, 0, 0, false);
        Apply(actors, w);
        ASSERT_TRUE(actors.npcs.Find(4));
        EXPECT_NEAR(actors.npcs.Find(4)->heading, c.heading, 1e-5) << c.code;
    }
}

TEST(NpcTable, ARunChainsItsTwoStepsAndASlowStepTakesOne) {
    ActorList actors;
    BitWriter add;
    add.Bits(0, 8);
    Addition(add, 4, 0, 0, 0, false);
    Addition(add, 5, 0, 2, 0, false);
    Apply(actors, add);
    const auto a = actors.npcs.Find(4), b = actors.npcs.Find(5);
    const float ax = a->position[0], az = a->position[2], bx = b->position[0], bz = b->position[2];
    // NPC 4 runs north-east (code 1) then east (code 2); NPC 5 takes one slow
    // step south-west (code 5).
    BitWriter w;
    w.Bits(2, 8);
    w.Bits(1, 1).Bits(2, 2).Bits(1, 1).Bits(1, 3).Bits(2, 3).Bits(0, 1);
    w.Bits(1, 1).Bits(2, 2).Bits(0, 1).Bits(5, 3).Bits(0, 1);
    Apply(actors, w);
    EXPECT_EQ(a->pathQueue.Last().x, ax + 2 * 512);
    EXPECT_EQ(a->pathQueue.Last().z, az + 512);
    EXPECT_EQ(a->pathQueue.Last().speed, &MoveSpeed::Run);
    EXPECT_EQ(b->pathQueue.Last().x, bx - 512);
    EXPECT_EQ(b->pathQueue.Last().z, bz - 512);
    EXPECT_EQ(b->pathQueue.Last().speed, &MoveSpeed::Slow);
}

TEST(NpcTable, AnNpcAddedAgainStaysUnlessTheRegionChangedFirst) {
    for (const bool regionChanged : {false, true}) {
        ActorList actors;
        BitWriter add;
        add.Bits(0, 8);
        Addition(add, 4, 0, 0, 0, false);
        Apply(actors, add);
        const std::shared_ptr<NpcEntity> before = actors.npcs.Find(4);
        before->display = MakeShared<ActorSceneEntity>(*before, SharedRef<WorldScene>());
        actors.npcs.immediateRemoval = regionChanged;
        // k = 0 puts NPC 4 on the removal list; the same packet adds it again.
        BitWriter again;
        again.Bits(0, 8);
        Addition(again, 4, 4, 1, 0, false);
        Apply(actors, again);
        const std::shared_ptr<NpcEntity> after = actors.npcs.Find(4);
        ASSERT_TRUE(after) << regionChanged;
        EXPECT_EQ(actors.npcs.localList, std::vector<int32_t>{4});
        EXPECT_FALSE(actors.npcs.immediateRemoval);
        EXPECT_EQ(after == before, !regionChanged);
        // Only a new NPC takes the packet's facing; a shown one keeps its own.
        EXPECT_NEAR(after->heading, regionChanged ? 0.0f : kActorPi, 1e-5) << regionChanged;
        // A removed NPC leaves the scene even while something still holds it.
        EXPECT_EQ(!before->display, regionChanged) << regionChanged;
    }
}

TEST(NpcTable, AnNpcAddedAgainStopsItsLoopingSoundsOnly) {
    audiotest::DummyAudio sound;
    ASSERT_TRUE(sound.audio->Running());
    ActorList actors;
    BitWriter add;
    add.Bits(0, 8);
    Addition(add, 4, 0, 0, 0, false);
    Apply(actors, add);
    const std::shared_ptr<NpcEntity> npc = actors.npcs.Find(4);
    npc->display = MakeShared<ActorSceneEntity>(*npc, SharedRef<WorldScene>());
    for (const int32_t type : {13, 9}) {
        SoundPlayRequest r;
        r.soundId = type;
        r.range = 4096;
        r.type = type;
        ASSERT_TRUE(npc->display->PlaySound(r)) << type;
    }
    const auto playing = [&](int32_t type) {
        for (SoundVoice* v : npc->display->soundSlots)
            if (v != nullptr && v->soundType == type) return true;
        return false;
    };
    ASSERT_TRUE(playing(13) && playing(9));
    // Kept as it is (k = 1, unchanged): its sounds go on.
    BitWriter kept;
    kept.Bits(1, 8).Bits(0, 1);
    Apply(actors, kept);
    EXPECT_TRUE(playing(13));
    // Added again while shown: its type-13 loop stops, other sounds stay.
    BitWriter again;
    again.Bits(1, 8).Bits(0, 1);
    Addition(again, 4, 0, 0, 0, false);
    Apply(actors, again);
    EXPECT_EQ(actors.npcs.Find(4), npc);
    EXPECT_FALSE(playing(13));
    EXPECT_TRUE(playing(9));
    actors.npcs.RemoveAll();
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

TEST(GroundTilt, FollowsTheSlopeUnderTheFootprint) {
    // A footprint 512 long and 512 wide on ground that rises one unit a unit:
    // the difference between the front (or left) and back (or right) corners
    // is the footprint's length, so the slope is atan2(512, 512) = pi / 4.
    // At heading 0 the actor faces -z, its left is -x.
    constexpr float kQuarter = 0.7853982f;
    struct Case {
        const char* name;
        float heading;
        float slopeX, slopeZ;  // ground height per unit along x and z
        int32_t width, length;
        int32_t pitchLimit, rollLimit;
        float pitch, roll;
    } cases[] = {
        {"rising in front", 0, 0, -1, 0, 512, 0, 0, kQuarter, 0},
        {"falling in front", 0, 0, 1, 0, 512, 0, 0, -kQuarter, 0},
        {"facing +z, rising in front", kActorPi, 0, 1, 0, 512, 0, 0, kQuarter, 0},
        {"quarter turn, rising in front", -kActorPi / 2, 1, 0, 0, 512, 0, 0, kQuarter, 0},
        {"left side higher", 0, -1, 0, 512, 0, 0, 0, 0, -kQuarter},
        {"right side higher", 0, 1, 0, 512, 0, 0, 0, 0, kQuarter},
        // 1024 units of a turn are pi / 8.
        {"pitch above its limit", 0, 0, -1, 0, 512, 1024, 0, kQuarter / 2, 0},
        {"pitch below a positive limit", 0, 0, 1, 0, 512, 1024, 0, -kQuarter / 2, 0},
        {"roll above its limit", 0, 1, 0, 512, 0, 0, 1024, 0, kQuarter / 2},
        {"limit 4096 is a quarter turn", 0, 0, -1, 0, 512, 4096, 0, kQuarter, 0},
        {"limit 16384 is no tilt up", 0, 0, -1, 0, 512, 16384, 0, 0, 0},
        // 12288 converts to -pi / 2: every tilt above it is cut to it.
        {"limit 12288 is minus a quarter turn", 0, 0, -1, 0, 512, 12288, 0, -2 * kQuarter, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimationSetView set;
        set.tiltWidth = c.width;
        set.tiltLength = c.length;
        set.tiltPitchLimit = c.pitchLimit;
        set.tiltRollLimit = c.rollLimit;
        ActorServices services;
        services.actorGround = [&c](int32_t, float x, float z) {
            return (x - 10000) * c.slopeX + (z - 10000) * c.slopeZ;
        };
        NpcEntity npc(&services, 1);
        npc.animationSet = &set;
        npc.SetPosition(10000, 0, 10000);
        npc.heading = c.heading;
        npc.UpdateGroundTilt();
        // Corner offsets are whole units: a unit off at a turned heading.
        EXPECT_NEAR(npc.tiltPitch, c.pitch, 5e-3);
        EXPECT_NEAR(npc.tiltRoll, c.roll, 5e-3);
    }
}

TEST(GroundTilt, FlatGroundOrNoFootprintLeavesTheModelUpright) {
    AnimationSetView set;
    ActorServices services;
    services.actorGround = [](int32_t, float, float) { return 300.0f; };
    NpcEntity npc(&services, 1);
    npc.animationSet = &set;
    npc.SetPosition(10000, 0, 10000);
    npc.UpdateGroundTilt();
    EXPECT_FALSE(npc.tiltActive) << "0 x 0 footprint";
    set.tiltWidth = set.tiltLength = 512;
    npc.UpdateGroundTilt();
    EXPECT_FALSE(npc.tiltActive) << "flat ground";
    EXPECT_EQ(npc.tiltPitch, 0.0f);
    EXPECT_EQ(npc.tiltRoll, 0.0f);
}

}  // namespace
}  // namespace kel
