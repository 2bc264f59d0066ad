// Projectiles over a flat ground: when they start and leave, the straight
// and the arced flight, ground following, the aim's fallbacks, the list's
// limit, the pool's heap fallback and the entity references they resolve.
#include <cmath>

#include <gtest/gtest.h>

#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"
#include "world/actors/projectile.h"
#include "world/scene/cycle_ticket_registry.h"

#include "../scene/terrain/ground_world.h"

namespace kel {
namespace {

// Drives ProjectileList tick by tick and checks each projectile's timing, path, aim, roof level
// and removal, then the pool behind projectiles and the resolving of entity references. SetUp
// replaces the ground and effect services with lambdas that read the fixture's ground and effect
// members, so a test changes the world by assigning to them, even between steps. Most tests Add a
// Request, advance with Run or Step, and look at the front item through Only.
class ProjectileTest : public ::testing::Test {
protected:
    void SetUp() override {
        actors.services.groundHeight = [this](int32_t, float, float, int32_t& h) {
            h = ground;
            return true;
        };
        actors.projectiles.loadEffect = [this](int32_t, int32_t& animation) {
            animation = -1;
            return effect;
        };
    }
    // From tile (10, 10) to tile (20, 10), centre to centre.
    ProjectileRequest Request(int32_t startDelay, int32_t endDelay) const {
        ProjectileRequest r;
        r.effectId = 7;
        r.startDelay = startDelay;
        r.endDelay = endDelay;
        r.sourceX = 10 * 512 + 256;
        r.sourceZ = 10 * 512 + 256;
        r.targetX = 20 * 512 + 256;
        r.targetZ = 10 * 512 + 256;
        r.startHeight = 100;
        r.endHeight = 50;
        return r;
    }
    // Steps both ends inclusive, so Run(1000, 1009) is ten ticks and the next run has to begin at
    // 1010.
    void Run(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; ++t) actors.projectiles.Step(t, t);
    }
    // Needs a list that is not empty, and reads the oldest item; a test that adds again has to
    // Clear first or it looks at the earlier projectile.
    Projectile& Only() { return *actors.projectiles.Items().front(); }

    ActorList actors;
    int32_t ground = 0;
    LoadStatus effect = LoadStatus::kReady;
};

TEST_F(ProjectileTest, FliesFromItsStartTickAndLeavesAfterItsEndTick) {
    // Both delays count from the first step that finds the effect ready, here 1000: the start is
    // 1000 + 10 and the end 1000 + 40.
    actors.projectiles.Add(Request(10, 40), 0);
    Run(1000, 1009);
    ASSERT_EQ(actors.projectiles.Size(), 1u);
    EXPECT_TRUE(Only().started);
    EXPECT_EQ(Only().startTick, 1010u);
    EXPECT_EQ(Only().endTick, 1040u);
    EXPECT_FALSE(Only().moved) << "moved before its start tick";
    Run(1010, 1040);
    ASSERT_EQ(actors.projectiles.Size(), 1u) << "gone on its end tick";
    EXPECT_TRUE(Only().moved);
    EXPECT_NEAR(Only().position[0], 20 * 512 + 256, 0.5f) << "not at the target on its last tick";
    Run(1041, 1041);
    EXPECT_EQ(actors.projectiles.Size(), 0u);
}

// The server's cycle 7 is still the current one while the tests run.
struct CurrentCycle {
    // The registry is installed by address, so this object must stay in place while it is set; the
    // destructor takes the pointer back before the registry goes.
    CurrentCycle() {
        registry.base = 7;
        CycleTicketRegistry::SetInstance(&registry);
    }
    ~CurrentCycle() { CycleTicketRegistry::SetInstance(nullptr); }
    CycleTicketRegistry registry;
};

// One whose effect never loads never starts: it frees its cycle and stays
// until the list's cap or clearing takes it.
TEST_F(ProjectileTest, AFailedEffectNeverStartsAndStays) {
    CurrentCycle cycle;
    effect = LoadStatus::kFailed;
    actors.projectiles.Add(Request(0, 5), 7);
    ASSERT_NE(Only().ticket.number, -1);
    // Far beyond the end delay of 5: the end tick counts from a start, and without one nothing
    // expires.
    Run(100, 400);
    ASSERT_EQ(actors.projectiles.Size(), 1u);
    EXPECT_FALSE(Only().started);
    EXPECT_FALSE(Only().moved);
    EXPECT_EQ(Only().ticket.number, -1) << "the cycle waits for nothing that is coming";
    actors.projectiles.Clear();
    EXPECT_EQ(actors.projectiles.Size(), 0u);
}

// An effect without an animation starts on the tick it is ready, whether or
// not its server cycle is settled.
TEST_F(ProjectileTest, AnEffectWithoutAnimationWaitsForNoCycle) {
    CurrentCycle cycle;
    actors.projectiles.Add(Request(0, 5), 7);
    ASSERT_NE(Only().ticket.number, -1);
    Run(100, 100);
    EXPECT_TRUE(Only().started);
    EXPECT_EQ(Only().endTick, 105u);
    // cycle is a local and ends before the fixture's list does, so the projectile is cleared while
    // the registry is still installed.
    actors.projectiles.Clear();
}

// Over the default world's house (its level-0 roof area at tile 3250, 3243)
// a projectile on level 1 keeps roof level 0, over the grass 4; one on
// level 0 has no level below it. While the scene's grid hides the roofs the
// projectile keeps none.
TEST_F(ProjectileTest, EachFlightStepFindsTheRoofBelowIt) {
    test::GroundWorld world;
    world.LoadAll();
    const WorldScene* scene = &world.Scene();
    // Holds the local scene pointer by reference, so the list must not be stepped once this test
    // body has ended.
    actors.projectiles.activeScene = [&scene] { return scene; };
    constexpr int32_t kHouse = 50 * 64 + 50, kHouseZ = 50 * 64 + 43, kGrass = 50 * 64 + 40;
    struct Case {
        const char* what;
        int32_t level, tileX, tileZ;
        bool hiding;
        int32_t roofLevel;
    } cases[] = {
        {"level 1 over the house", 1, kHouse, kHouseZ, false, 0},
        {"level 1 over the grass", 1, kGrass, kHouseZ, false, 4},
        {"level 0 over the house", 0, kHouse, kHouseZ, false, 4},
        {"roofs hidden by the grid", 1, kHouse, kHouseZ, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the step, because the roof level is found during flight and not when the
        // projectile is added.
        world.Scene().roofHide.enabled = c.hiding;
        ProjectileRequest r = Request(0, 5);
        r.level = c.level;
        // Standing still over the tile's middle.
        r.sourceX = r.targetX = c.tileX * 512 + 256;
        r.sourceZ = r.targetZ = c.tileZ * 512 + 256;
        actors.projectiles.Add(r, 0);
        EXPECT_EQ(Only().roofLevel, -1) << "set by the flight";
        Run(100, 100);
        ASSERT_TRUE(Only().moved);
        EXPECT_EQ(Only().roofLevel, c.roofLevel);
        // Only reads the front item, so each case has to leave the list empty for the next.
        actors.projectiles.Clear();
    }
    world.Scene().roofHide.enabled = false;
}

TEST_F(ProjectileTest, WaitsWhileItsEffectIsNotLoaded) {
    effect = LoadStatus::kNotYet;
    actors.projectiles.Add(Request(0, 5), 0);
    Run(100, 200);
    ASSERT_EQ(actors.projectiles.Size(), 1u);
    EXPECT_FALSE(Only().started);
    // The loader is asked again on later steps, so the change takes effect at 201 and the end is
    // 201 + 5 = 206; counted from the first step it would have been 105.
    effect = LoadStatus::kReady;
    Run(201, 201);
    EXPECT_EQ(Only().endTick, 206u) << "its ticks count from the tick it was ready";
}

TEST_F(ProjectileTest, AStraightLineDescendsEvenlyToItsEndHeight) {
    // The first step is tick 1, so the end tick is 1 + 29 = 30. Start and end ticks both move it,
    // which gives 30 moves for the drop from 100 to 50, about 1.67 a tick.
    ProjectileRequest r = Request(0, 29);
    actors.projectiles.Add(r, 0);
    EXPECT_FLOAT_EQ(Only().position[1], 100.0f);
    float last = Only().position[1];
    for (uint32_t t = 1; t <= 30; ++t) {
        actors.projectiles.Step(t, t);
        const float y = Only().position[1];
        EXPECT_NEAR(last - y, 50.0f / 30.0f, 1e-3f) << "tick " << t;
        last = y;
    }
    EXPECT_NEAR(last, 50.0f, 1e-3f);
    // Flying along +x the pitch sits in the x part: negative is nose down.
    EXPECT_LT(Only().rotation[0], 0.0f) << "the nose points up";
}

TEST_F(ProjectileTest, AnArcRisesAtItsSlopeAndLandsOnItsEndHeight) {
    ProjectileRequest r = Request(0, 29);
    r.slopeCode = 16;  // an eighth of a half turn
    actors.projectiles.Add(r, 0);
    // Refers to the list's own object. It stays valid through tick 30, the end tick; a step for 31
    // would remove the projectile.
    const Projectile& p = Only();
    // The slope is 22.5 degrees, whose tangent is about 0.414, so it first climbs at about 0.41 of
    // its ground speed.
    EXPECT_NEAR(p.velocityY, std::tan(3.14159265f / 8) * p.groundSpeed, 1e-3f);
    float top = p.position[1];
    for (uint32_t t = 1; t <= 30; ++t) {
        actors.projectiles.Step(t, t);
        top = std::max(top, p.position[1]);
    }
    EXPECT_GT(top, 200.0f) << "it never climbed";
    EXPECT_NEAR(p.position[1], 50.0f, 0.5f);
}

TEST_F(ProjectileTest, FollowingTheGroundKeepsItsHeightAboveIt) {
    // Set before Add, since the projectile already reads the ground when it is made.
    ground = 300;
    ProjectileRequest r = Request(0, 10);
    r.followGround = true;
    r.startHeight = 40;
    actors.projectiles.Add(r, 0);
    EXPECT_FLOAT_EQ(Only().position[1], 300.0f + 80.0f);
    // The first step puts it at ground 300 plus start height 40; the end height of 50 has no part
    // in this yet.
    Run(1, 1);
    EXPECT_FLOAT_EQ(Only().position[1], 300.0f + 40.0f);
}

TEST_F(ProjectileTest, AimsAtItsTargetActorThenAtThePointWhenItGoes) {
    auto npc = std::make_shared<NpcEntity>(nullptr, 3);
    actors.npcs.map[3] = npc;
    npc->position[0] = 15 * 512 + 256;
    npc->position[2] = 30 * 512 + 256;
    ProjectileRequest r = Request(0, 9);
    // A positive reference is the NPC's index plus one, since 0 means no target.
    r.targetRef = 3 + 1;
    actors.projectiles.Add(r, 0);
    Run(1, 1);
    EXPECT_GT(Only().velocityZ, 0.0f) << "not aimed at the NPC";
    actors.npcs.map.erase(3);
    // The map's share and the test's are both dropped, so neither keeps the NPC alive for the next
    // step. By then the projectile has moved towards tile z 30, and the sent point at tile z 10
    // lies behind it, hence the negative velocity.
    npc.reset();
    Run(2, 2);
    EXPECT_LT(Only().velocityZ, 0.0f) << "not turned back to the sent point";
    r = Request(0, 9);
    // -1 marks a missing point. With no actor either, this projectile is never aimed and keeps the
    // zero velocity it was made with.
    r.targetX = r.targetZ = -1;
    actors.projectiles.Clear();
    actors.projectiles.Add(r, 0);
    Run(1, 3);
    EXPECT_EQ(Only().velocityX, 0.0f) << "no point: the last velocity stays";
}

TEST_F(ProjectileTest, AProjectileGoingNowhereOnlyPitches) {
    ProjectileRequest r = Request(0, 9);
    // With no ground distance there is no heading to turn to; the height still falls from 100 to
    // 50, which leaves a pitch in the x part alone.
    r.targetX = r.sourceX;
    r.targetZ = r.sourceZ;
    actors.projectiles.Add(r, 0);
    Run(1, 1);
    EXPECT_EQ(Only().rotation[1], 0.0f);
    EXPECT_EQ(Only().rotation[2], 0.0f);
    EXPECT_NE(Only().rotation[0], 0.0f);
}

TEST_F(ProjectileTest, TheHundredAndFirstPushesOutTheOldest) {
    for (int32_t i = 0; i < 101; ++i) {
        ProjectileRequest r = Request(0, 5);
        r.effectId = i;
        actors.projectiles.Add(r, 0);
    }
    // No step has run, so it is Add itself that keeps the limit: ids 0 to 100 went in, and 0 was
    // dropped.
    EXPECT_EQ(actors.projectiles.Size(), ProjectileList::kLimit);
    EXPECT_EQ(actors.projectiles.Items().front()->request.effectId, 1);
    EXPECT_EQ(actors.projectiles.Items().back()->request.effectId, 100);
}

// The pool's slot of an object is found from the object's own size: giving
// back any slot frees exactly that one.
TEST_F(ProjectileTest, PastThePoolTheyComeFromTheHeap) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every pool takes its heap fall-back in this build";
#endif
    ObjectPool& pool = ProjectilePool::Instance();
    const int32_t before = pool.Count();
    std::vector<PooledPtr<ProjectilePool>> held;
    // One more than the pool holds, so the last one has to come from the heap.
    for (int32_t i = 0; i < ProjectilePool::kCapacity + 1; ++i)
        held.push_back(MakePooled<ProjectilePool>(actors, Request(0, 5), 0u));
    EXPECT_TRUE(held.back().FromHeap());
    EXPECT_FALSE(held.front().FromHeap());
    EXPECT_EQ(pool.Count(), ProjectilePool::kCapacity);
    held.back().Reset();
    EXPECT_EQ(pool.Count(), ProjectilePool::kCapacity) << "a heap object went back to the pool";
    held[57].Reset();
    EXPECT_EQ(pool.Count(), ProjectilePool::kCapacity - 1);
    // Slot 57 is the one free slot at this point, so a pooled result can have come from nowhere
    // else. The temporary gives it back at the end of the statement.
    EXPECT_FALSE(MakePooled<ProjectilePool>(actors, Request(0, 5), 0u).FromHeap())
        << "slot 57 not free again";
    held.clear();
    EXPECT_EQ(pool.Count(), before);
}

TEST(EntityReference, ResolvesPlayersAndNpcsInsideTheTables) {
    ActorList actors;
    // The first and last slots of the player table, to test both edges of the range.
    for (int32_t slot : {0, 2047}) {
        actors.players.slots[static_cast<size_t>(slot)] = std::make_unique<PlayerSlot>();
        actors.players.slots[static_cast<size_t>(slot)]->player =
            std::make_shared<PlayerEntity>(nullptr, slot, 0);
    }
    actors.npcs.map[0] = std::make_shared<NpcEntity>(nullptr, 0);
    struct Case {
        int32_t reference;
        const Actor* expected;
    };
    // Negative references name players as -(slot + 1): -1 is slot 0 and -2048 is slot 2047, while
    // -2049 would be slot 2048, past the table, and gives null. Positive ones name NPCs as index +
    // 1, so 500 asks for index 499, which the map does not hold.
    const Case cases[] = {
        {0, nullptr},
        {-1, actors.players.Player(0).get()},
        {-2048, actors.players.Player(2047).get()},
        {-2049, nullptr},
        {-32768, nullptr},
        {1, actors.npcs.Find(0).get()},
        {500, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveEntityTarget(actors, c.reference).get(), c.expected) << "reference " << c.reference;
}

}  // namespace
}  // namespace kel
