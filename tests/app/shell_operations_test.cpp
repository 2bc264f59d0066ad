// The shell's small operations: the world reload, and the two-mark flag and
// the cube-map face rotations the world update and the scene step use.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#include "app/app_component_command_context.h"
#include "app/app_test_support.h"
#include "app/cube_map_face_rotations.h"
#include "app/hysteresis.h"
#include "app/myr_app.h"
#include "app/state_listeners.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "world/scene/scene_entity.h"

namespace kel {
namespace {

TEST(Hysteresis, RaisesBelowTheLowMarkAndLowersAtTheHighMark) {
    struct Step {
        int32_t value;
        bool allowRaise;
        bool flag;      // after the step
        int32_t least;  // answered
    };
    // Marks 10 and 20.
    const Step steps[] = {
        {15, true, false, 15},  // between the marks: nothing
        {10, true, false, 10},  // at the low mark is not below it
        {9, false, false, 9},   // below, but raising not allowed
        {9, true, true, 9},     // raised
        {5, false, true, 5},    // stays up
        {19, true, true, 5},    // below the high mark: stays up
        {20, false, false, 5},  // lowered at the high mark, allowed or not
        {25, true, false, 5},  {3, true, true, 3},
    };
    Hysteresis h(10, 20);
    h.counter = 7;
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(h.Update(s.value, s.allowRaise), s.least) << "step " << i;
        EXPECT_EQ(h.flag, s.flag) << "step " << i << " value " << s.value;
        EXPECT_EQ(h.value, s.value) << "step " << i;
        ++i;
    }
}

TEST(Hysteresis, LoweringZeroesTheCounter) {
    Hysteresis h(10, 20);
    h.Update(0, true);
    h.counter = 4;
    h.Update(15, true);
    EXPECT_EQ(h.counter, 4) << "still raised";
    h.Update(30, true);
    EXPECT_FALSE(h.flag);
    EXPECT_EQ(h.counter, 0);
}

Vec3f Rotated(const Quaternion& q, Vec3f v) {
    Quat::RotateVector(v, q);
    return v;
}

void ExpectNear(const Vec3f& actual, const Vec3f& expected, const char* what, int face) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what << " of face " << face;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what << " of face " << face;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what << " of face " << face;
}

TEST(CubeMapFaceRotations, TurnTheViewOntoEachFace) {
    // Where the view direction (0, 0, -1) and up (0, 1, 0) end up per face.
    struct Face {
        Vec3f forward, up;
    };
    const Face faces[6] = {
        {{1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{0, -1, 0}, {0, 0, 1}},
        {{0, 1, 0}, {0, 0, -1}}, {{0, 0, -1}, {0, -1, 0}}, {{0, 0, 1}, {0, -1, 0}},
    };
    Quaternion out[6];
    CubeMapFaceRotations(out, Quaternion::Identity);
    for (int i = 0; i < 6; ++i) {
        ExpectNear(Rotated(out[i], {0, 0, -1}), faces[i].forward, "forward", i);
        ExpectNear(Rotated(out[i], {0, 1, 0}), faces[i].up, "up", i);
        const float norm =
            std::sqrt(out[i].x * out[i].x + out[i].y * out[i].y + out[i].z * out[i].z + out[i].w * out[i].w);
        EXPECT_NEAR(norm, 1.0f, 1e-5f) << "face " << i;
    }
}

TEST(CubeMapFaceRotations, TheBaseTurnsEveryFaceAfterItsOwnTurn) {
    // A quarter turn about y as the base.
    const float s = 0.70710677f;
    const Quaternion base{0, s, 0, s};
    Quaternion plain[6], turned[6];
    CubeMapFaceRotations(plain, Quaternion::Identity);
    CubeMapFaceRotations(turned, base);
    const Vec3f probes[] = {{0, 0, -1}, {0, 1, 0}, {1, 2, 3}};
    for (int i = 0; i < 6; ++i)
        for (const Vec3f& v : probes)
            ExpectNear(Rotated(turned[i], v), Rotated(base, Rotated(plain[i], v)), "probe", i);
}

// An entity that counts its releases.
struct ReleasedEntity final : SceneEntity {
    explicit ReleasedEntity(int& released) : SceneEntity(nullptr, SharedRef<WorldScene>(), 0, 0), released_(released) {}
    void ReleaseResources() override { ++released_; }
    int& released_;
};

// The world reload of the graphics commands: the world objects are reset as
// by a change into the current state, the tile paths that belong to the
// state are not, and the client state stays.
TEST(WorldReload, ResetsTheWorldObjectsAsAChangeIntoTheCurrentState) {
    ThreadRegistry threads;
    auto app = test::StartWithoutWindow(threads);
    ASSERT_TRUE(app);
    const int32_t state = app->GetState();
    WorldArea& world = app->world;
    int released = 0;
    auto entity = [&] { return std::make_unique<ReleasedEntity>(released); };
    world.entityList->entries.push_back(entity());
    world.pooledEntries->entries.push_back(entity());
    world.actors.tilePaths[2] = std::make_unique<TilePath>();
    MarkerRequest request;
    request.slot = 1;
    request.kind = MarkerRequest::kNpc;
    world.actors.targetMarkers.Request(request);
    world.actors.targetMarkers.markers[1] = std::make_unique<TargetMarker>(request, 0);
    world.actors.groundMarkers.Add(0, 1024, 0, 1024, 0);
    ASSERT_FALSE(world.entityList->keepNodes);
    ASSERT_TRUE(app->interfaces.componentCommands);
    static_cast<ComponentCommandContext&>(*app->interfaces.componentCommands).RebuildWorldScene();
    EXPECT_TRUE(world.entityList->keepNodes);
    EXPECT_EQ(released, 2) << "the entity list and the pooled entries";
    EXPECT_TRUE(world.entityList->entries.empty());
    EXPECT_TRUE(world.pooledEntries->entries.empty());
    EXPECT_FALSE(world.actors.targetMarkers.markers[1]);
    EXPECT_EQ(world.actors.targetMarkers.requests[1].slot, 1) << "the server's request is built again";
    EXPECT_TRUE(world.actors.groundMarkers.markers.empty());
    EXPECT_TRUE(world.actors.tilePaths[2]) << "the server's tile paths are kept";
    EXPECT_EQ(app->GetState(), state) << "the client state itself does not change";
    app->Shutdown();
}

TEST(LocalPlayerSlot, IsTheReferencedSlotOnlyWhileItHoldsAPlayer) {
    ThreadRegistry threads;
    auto app = std::make_unique<MyrApp>(nullptr, &threads);
    EXPECT_EQ(&app->world.LocalPlayerSlot(), &EmptyPlayerSlot()) << "no slot referenced";
    PlayerTable& players = app->world.actors.players;
    players.slots[5] = std::make_unique<PlayerSlot>();
    PlayerSlot& slot = *players.slots[5];
    app->world.localPlayer.table = &players;
    app->world.localPlayer.slotIndex = 5;
    EXPECT_EQ(&app->world.LocalPlayerSlot(), &EmptyPlayerSlot()) << "a slot without a player";
    slot.player = std::make_shared<PlayerEntity>(nullptr, 5, 0);
    EXPECT_EQ(&app->world.LocalPlayerSlot(), &slot);
    EXPECT_FALSE(EmptyPlayerSlot().player);
}

}  // namespace
}  // namespace kel
