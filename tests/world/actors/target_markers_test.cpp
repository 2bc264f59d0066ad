// The target markers: requests wait for the local player and their target,
// markers follow their target out and back in, points hang on the world
// they were put in, and which ticks show a marker.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "world/actors/actor_list.h"
#include "world/actors/entities/world_entity_step.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/target_markers.h"

namespace kel {
namespace {

// Runs target markers and their arrows through the whole world step, with actors put straight into
// the tables and a bare pointer for the world. A request stays in its slot until Step finds a
// local player and the target or world it needs; then the marker is built and the request is
// cleared. Later steps attach, detach or move what was built, so checks come after a Step. The two
// tests at the end need no tables: they call the visibility rules directly with hand-made markers
// and arrows.
class TargetMarkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reads the scene member at call time, so a test changes worlds by assigning to it. Left
        // null, it means that there is no world yet.
        markers().activeScene = [this] { return scene; };
    }
    TargetMarkerSet& markers() { return actors.targetMarkers; }
    void AddLocal(int32_t level) {
        AddPlayer(kLocal, level);
        // Adding a player doesn't make it the local one; this index does, and markers wait for it.
        actors.players.localIndex = kLocal;
    }
    std::shared_ptr<PlayerEntity> AddPlayer(int32_t index, int32_t level) {
        auto slot = std::make_unique<PlayerSlot>();
        slot->player = std::make_shared<PlayerEntity>(&actors.services, index, level);
        // Copied before the slot is moved into the table, because the slot can't be used
        // afterwards.
        auto p = slot->player;
        // Placed where it stands: nothing queued (a new actor's path starts at the origin).
        p->pathQueue.Clear();
        actors.players.slots[static_cast<size_t>(index)] = std::move(slot);
        actors.players.localList.push_back(index);
        return p;
    }
    std::shared_ptr<NpcEntity> AddNpc(int32_t index) {
        auto npc = std::make_shared<NpcEntity>(&actors.services, index);
        npc->pathQueue.Clear();
        // An NPC has to be in both the map and the local list. Tests that remove one take it out
        // of both again.
        actors.npcs.map[index] = npc;
        actors.npcs.localList.push_back(index);
        return npc;
    }
    static MarkerRequest ForActor(int32_t slot, int32_t kind, int32_t index) {
        MarkerRequest r;
        r.slot = slot;
        r.kind = kind;
        r.targetIndex = index;
        // A value of 0 keeps the marker from blinking.
        r.actorValue = 0;
        return r;
    }
    // A level of -1 stands for the local player's level. The point is the middle of tile 3200 on
    // both axes, 3200 * 512 + 256 = 1,638,656, with a reach of 10 tiles.
    static MarkerRequest ForPoint(int32_t slot, int32_t level) {
        MarkerRequest r;
        r.slot = slot;
        r.kind = MarkerRequest::kPoint;
        r.level = level;
        r.x = 3200 * 512 + 256;
        r.z = 3200 * 512 + 256;
        r.y = 40;
        r.pointValue = 10;
        return r;
    }
    // The tick goes up before the step, so the first step runs at 101 and no two steps share a
    // tick.
    void Step() { StepWorldEntities(actors, ++tick); }

    static constexpr int32_t kLocal = 5;
    ActorList actors;
    const void* scene = nullptr;
    // Two distinct addresses to tell worlds apart by; the values are never read.
    int sceneA = 0, sceneB = 0;
    uint32_t tick = 100;
};

TEST_F(TargetMarkersTest, ARequestWaitsForTheLocalPlayerAndItsTarget) {
    markers().Request(ForActor(2, MarkerRequest::kNpc, 7));
    Step();
    EXPECT_FALSE(markers().markers[2]) << "built without a local player";
    AddLocal(0);
    Step();
    EXPECT_FALSE(markers().markers[2]) << "built before NPC 7 is known";
    // Waiting must not use the request up: it keeps its slot number until the marker is built, and
    // then reads -1.
    EXPECT_EQ(markers().requests[2].slot, 2) << "the request was dropped";
    const std::shared_ptr<NpcEntity> npc = AddNpc(7);
    Step();
    ASSERT_TRUE(markers().markers[2]);
    EXPECT_TRUE(markers().markers[2]->attached);
    EXPECT_EQ(markers().markers[2]->target.lock(), npc);
    EXPECT_EQ(markers().requests[2].slot, -1);
}

TEST_F(TargetMarkersTest, APointTakesThePlayersLevelAndWaitsForAWorld) {
    AddLocal(2);
    markers().Request(ForPoint(0, -1));
    markers().Request(ForPoint(1, 1));
    Step();
    EXPECT_FALSE(markers().markers[0]) << "a point with no world to stand in";
    scene = &sceneA;
    Step();
    ASSERT_TRUE(markers().markers[0] && markers().markers[1]);
    // Slot 0 asked for level -1 and gets the player's 2, while slot 1 named level 1 and keeps it.
    EXPECT_EQ(markers().markers[0]->level, 2);
    EXPECT_EQ(markers().markers[1]->level, 1);
    EXPECT_EQ(markers().markers[0]->scene, &sceneA);
}

// Requests wait in one place per slot, so the second overwrites the first before a step sees
// either. Both targets exist, so the NPC's marker could have been built had its request survived.
TEST_F(TargetMarkersTest, OnlyTheLastOfTwoRequestsForASlotIsBuilt) {
    AddLocal(0);
    AddNpc(3);
    AddPlayer(9, 0);
    markers().Request(ForActor(4, MarkerRequest::kNpc, 3));
    MarkerRequest second = ForActor(4, MarkerRequest::kPlayer, 9);
    second.iconIndex = 1;
    markers().Request(second);
    Step();
    ASSERT_TRUE(markers().markers[4]);
    EXPECT_EQ(markers().markers[4]->kind, MarkerRequest::kPlayer);
    EXPECT_EQ(markers().markers[4]->iconIndex, 1);
    EXPECT_EQ(markers().markers[4]->target.lock(), actors.players.Player(9));
}

TEST_F(TargetMarkersTest, AMarkerFollowsItsTargetOutAndBackIn) {
    AddLocal(0);
    AddNpc(7);
    markers().Request(ForActor(0, MarkerRequest::kNpc, 7));
    Step();
    ASSERT_TRUE(markers().markers[0] && markers().markers[0]->attached);
    // Nothing else holds this NPC, so erasing it destroys it. The marker must not keep its target
    // alive, and must outlive it so as to pick up the next NPC 7.
    actors.npcs.map.erase(7);
    actors.npcs.localList.clear();
    Step();
    ASSERT_TRUE(markers().markers[0]) << "the marker went with its target";
    EXPECT_FALSE(markers().markers[0]->attached);
    const std::shared_ptr<NpcEntity> back = AddNpc(7);
    Step();
    EXPECT_TRUE(markers().markers[0]->attached);
    EXPECT_EQ(markers().markers[0]->target.lock(), back);
}

TEST_F(TargetMarkersTest, AMarkerLeavesATargetThatLeftTheTableThoughSomethingStillHoldsIt) {
    AddLocal(0);
    // Held elsewhere (a projectile's target, the camera) past its removal.
    const std::shared_ptr<NpcEntity> gone = AddNpc(7);
    markers().Request(ForActor(0, MarkerRequest::kNpc, 7));
    Step();
    ASSERT_TRUE(markers().markers[0] && markers().markers[0]->attached);
    actors.npcs.map.erase(7);
    actors.npcs.localList.clear();
    Step();
    EXPECT_FALSE(markers().markers[0]->attached) << "still hangs on an NPC the table no longer holds";
    const std::shared_ptr<NpcEntity> next = AddNpc(7);
    Step();
    EXPECT_TRUE(markers().markers[0]->attached);
    // The marker must point at the new NPC 7, not at the old one that is still alive in this test.
    EXPECT_EQ(markers().markers[0]->target.lock(), next);
}

TEST_F(TargetMarkersTest, APointHangsOnceOnEachNewWorld) {
    AddLocal(0);
    scene = &sceneA;
    markers().Request(ForPoint(3, 0));
    Step();
    // This reference is used across several steps, which works because the marker is changed in
    // place and not rebuilt while worlds come and go.
    TargetMarker& m = *markers().markers[3];
    // Set by hand to stand for a marker already put on the ground. It must survive a step in the
    // same world and be cleared by a new one, or the marker would keep the old world's height.
    m.placed = true;
    Step();
    EXPECT_TRUE(m.placed) << "the same world placed it again";
    scene = nullptr;
    Step();
    EXPECT_FALSE(m.attached) << "hung on a world that is gone";
    scene = &sceneB;
    Step();
    EXPECT_TRUE(m.attached);
    EXPECT_EQ(m.scene, &sceneB);
    EXPECT_FALSE(m.placed) << "stands on the old world's ground";
}

TEST_F(TargetMarkersTest, RemovalClearingAndRequestsNoTableHolds) {
    AddLocal(0);
    AddNpc(1);
    markers().Request(ForActor(0, MarkerRequest::kNpc, 1));
    // A player slot past the table, a negative one and a kind with nothing
    // to hang on.
    markers().Request(ForActor(1, MarkerRequest::kPlayer, 40000));
    markers().Request(ForActor(2, MarkerRequest::kPlayer, -1));
    markers().Request(ForActor(3, 7, 1));
    // Slots -1 and 8 have no checks of their own; the test asks that such requests leave the valid
    // ones working.
    markers().Request(ForActor(-1, MarkerRequest::kNpc, 1));
    markers().Request(ForActor(8, MarkerRequest::kNpc, 1));
    Step();
    EXPECT_TRUE(markers().markers[0]);
    EXPECT_FALSE(markers().markers[1]);
    EXPECT_FALSE(markers().markers[2]);
    EXPECT_FALSE(markers().markers[3]);
    // Waiting is for targets that may still turn up. A kind that can't have one is cleared at
    // once, or it would be tried again at each step.
    EXPECT_EQ(markers().requests[3].slot, -1) << "a kind that can never hang stays asked for";
    markers().Remove(0);
    EXPECT_FALSE(markers().markers[0]);
    markers().Request(ForActor(0, MarkerRequest::kNpc, 1));
    // Clear takes the markers already built and leaves waiting requests alone, so a request made
    // just before it is still built by the next step.
    markers().Clear();
    Step();
    EXPECT_TRUE(markers().markers[0]) << "clearing dropped a pending request";
    markers().Clear();
    EXPECT_FALSE(markers().markers[0]);
}

TEST_F(TargetMarkersTest, AnArrowIsBuiltWithItsMarkerAndKeepsPointingAtItsTarget) {
    AddLocal(0);
    std::shared_ptr<PlayerEntity> local = actors.players.Player(kLocal);
    local->position[0] = 3200 * 512 + 256;
    local->position[2] = 3200 * 512 + 256;
    MarkerRequest npcArrow = ForActor(3, MarkerRequest::kNpc, 7);
    npcArrow.arrowModelId = 11;
    markers().Request(npcArrow);
    Step();
    EXPECT_FALSE(markers().arrows[3]) << "an arrow before its NPC is known";
    const std::shared_ptr<NpcEntity> npc = AddNpc(7);
    npc->position[0] = local->position[0];
    // The arrow's angle is measured from +z towards +x: with an offset of 0 along x and 2,048
    // along z it is 0.
    npc->position[2] = local->position[2] + 4 * 512;  // due north (+z)
    Step();
    ASSERT_TRUE(markers().markers[3] && markers().arrows[3]) << "marker and arrow come together";
    EXPECT_EQ(markers().arrows[3]->arrowModelId, 11);
    EXPECT_NEAR(markers().arrows[3]->worldAngle, 0.0f, 1e-4f);

    // A point east of the player: however the player turns, the arrow's
    // world direction stays, its own turn taking the player's back out.
    scene = &sceneA;
    MarkerRequest point = ForPoint(5, -1);
    // Six tiles, 3,072 units, along +x and none along z make a quarter turn, 1.5707964.
    point.x = local->position[0] + 6 * 512;
    point.z = local->position[2];
    point.arrowModelId = 11;
    markers().Request(point);
    // The NPC's arrow and the point's arrow are both live here. The headings cover no turn,
    // quarter turns and turns either way, so a heading left in the world angle would show.
    for (float heading : {0.0f, 0.7f, 1.5707964f, 3.0f, -2.2f}) {
        local->heading = heading;
        Step();
        ASSERT_TRUE(markers().arrows[5]);
        const TargetArrow& a = *markers().arrows[5];
        EXPECT_NEAR(a.worldAngle, 1.5707964f, 1e-4f) << "heading " << heading;
        // The +z of the arrow's world turn lies along +x.
        Vec3f ahead{0.0f, 0.0f, 1.0f};
        // Turns the vector in place, so the checks below read the rotated direction.
        Quat::RotateVector(ahead, a.rotation);
        EXPECT_NEAR(ahead.x, 1.0f, 1e-4f) << "heading " << heading;
        EXPECT_NEAR(ahead.z, 0.0f, 1e-4f) << "heading " << heading;
    }
    // The NPC walks away west: its arrow turns after it.
    npc->position[0] = local->position[0] - 4 * 512;
    npc->position[2] = local->position[2];
    Step();
    EXPECT_NEAR(std::fabs(markers().arrows[3]->worldAngle), 1.5707964f, 1e-4f);
    EXPECT_LT(markers().arrows[3]->worldAngle, 0.0f);

    // A marker without an arrow model has none; the slot's packet takes both.
    markers().Request(ForActor(6, MarkerRequest::kNpc, 7));
    Step();
    EXPECT_TRUE(markers().markers[6]);
    EXPECT_FALSE(markers().arrows[6]);
    markers().Remove(3);
    EXPECT_FALSE(markers().markers[3] || markers().arrows[3]);
    markers().Clear();
    EXPECT_FALSE(markers().arrows[5]);
}

// The two rules run opposite ways: an actor's arrow shows from 600 units outwards, a point's arrow
// up to its reach. Both limits are inclusive: offsets of 360 and 480 make exactly 600, and a reach
// of 2 tiles still shows at 1,024 but not at 1,025. A reach of -1 means no limit, and 0 hides the
// arrow even one unit away.
TEST(TargetArrowShownTest, ActorsBeyond600UnitsAndPointsWithinTheirReach) {
    const float arrow[3] = {1000, 0, 1000};
    struct Case {
        int32_t kind, pointValue;
        bool hasTarget;
        float dx, dz;
        bool shown;
    } cases[] = {
        {MarkerRequest::kNpc, -1, true, 700, 0, true},
        {MarkerRequest::kNpc, -1, true, 599, 0, false},
        {MarkerRequest::kNpc, -1, true, 360, 480, true},  // 600 exactly
        {MarkerRequest::kPlayer, -1, true, 0, 100, false},
        {MarkerRequest::kPlayer, -1, true, 0, -5000, true},
        {MarkerRequest::kNpc, -1, false, 5000, 0, false},
        // Reach in tiles of 512.
        {MarkerRequest::kPoint, 2, true, 1024, 0, true},
        {MarkerRequest::kPoint, 2, true, 1025, 0, false},
        {MarkerRequest::kPoint, 0, true, 1, 0, false},
        {MarkerRequest::kPoint, -1, true, 900000, 0, true},
    };
    for (const Case& c : cases) {
        MarkerRequest r;
        r.kind = c.kind;
        r.pointValue = c.pointValue;
        TargetArrow a(r, 0);
        // Without a target nothing shows, however far off the stored position lies, so the flag
        // has to be checked before the distance.
        a.hasTarget = c.hasTarget;
        a.target[0] = arrow[0] + c.dx;
        // Only x and z are set: the distances in the table lie on the ground plane.
        a.target[2] = arrow[2] + c.dz;
        EXPECT_EQ(TargetMarkerSet::ArrowShown(a, arrow), c.shown)
            << "kind " << c.kind << " reach " << c.pointValue << " at " << c.dx << ", " << c.dz;
    }
}

// NPC markers blink by their actor value, player markers ignore it, and point markers show 10
// ticks and hide 10. A period of 60,000 gives 50,000 / 60,000 = 0 in whole numbers, so there is no
// cycle to take a remainder by and the marker stays on.
TEST(TargetMarkerShownTest, BlinkingAndReachByKind) {
    const float player[3] = {1000, 0, 1000};
    // Exactly 5 tiles away, so a point with reach 5 shows and one with reach 4 doesn't.
    const float near[3] = {1000 + 5 * 512, 0, 1000};
    // Eleven tiles away, one past the reach of 10. Tick 0 is in the shown part of the blink, so
    // distance alone hides the marker.
    const float far[3] = {1000 + 11 * 512, 0, 1000};
    struct Case {
        int32_t kind, actorValue, pointValue;
        const float* point;
        uint32_t tick;
        bool shown;
    } cases[] = {
        // 50 ticks a second: a 1,000 ms period shows 25 ticks of every 50.
        {MarkerRequest::kNpc, 1000, -1, near, 24, true},
        {MarkerRequest::kNpc, 1000, -1, near, 25, false},
        {MarkerRequest::kNpc, 1000, -1, near, 50, true},
        // 50,000 / 3,000 = 16: 8 of every 16.
        {MarkerRequest::kNpc, 3000, -1, near, 7, true},
        {MarkerRequest::kNpc, 3000, -1, near, 8, false},
        {MarkerRequest::kNpc, 0, -1, near, 25, true},
        {MarkerRequest::kNpc, -1, -1, near, 25, true},
        // A period too long to blink at all.
        {MarkerRequest::kNpc, 60000, -1, near, 25, true},
        {MarkerRequest::kPlayer, 1000, -1, near, 25, true},
        {MarkerRequest::kPoint, -1, 10, near, 9, true},
        {MarkerRequest::kPoint, -1, 10, near, 10, false},
        {MarkerRequest::kPoint, -1, 10, near, 20, true},
        {MarkerRequest::kPoint, -1, 10, far, 0, false},
        {MarkerRequest::kPoint, -1, 5, near, 0, true},
        {MarkerRequest::kPoint, -1, 4, near, 0, false},
        {MarkerRequest::kPoint, -1, -1, near, 0, false},
    };
    for (const Case& c : cases) {
        MarkerRequest r;
        r.kind = c.kind;
        r.actorValue = c.actorValue;
        // For a point marker a value of -1 hides it, unlike the point's arrow, where -1 means no
        // limit.
        r.pointValue = c.pointValue;
        const TargetMarker m(r, 0);
        EXPECT_EQ(TargetMarkerSet::Shown(m, c.tick, c.point, player), c.shown)
            << "kind " << c.kind << " value " << c.actorValue << "/" << c.pointValue << " tick " << c.tick;
    }
}

}  // namespace
}  // namespace kel
