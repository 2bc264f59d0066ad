// The scene step's decisions: the projection, the camera-distance factor,
// the close camera, the roof level of each "RemoveRoof" mode and the tile
// crowding of players and NPCs. The entity tables and the world scene sit
// above this library, so the step is handed small stand-ins of them.
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/matrix3.h"
#include "scene_draw/scene_step.h"
#include "scene_draw/scene_view_draw.h"
#include "scene_draw/world_frame.h"

namespace kel {
namespace {

// A camera with a fixed lens and an identity view. Tests steer it through the mode, the
// controllers' answer, the eye, the look-at point and the forward direction.
class FakeCamera : public SceneCamera {
public:
    int32_t Mode() override { return mode; }
    bool FreeFly() override { return freeFly; }
    void Advance(float, int32_t, int32_t) override {}
    bool IsReady() override { return true; }
    bool CollectEvents(std::vector<int32_t>&, std::vector<int32_t>&) override { return false; }
    bool ControllersClose() override { return controllersClose; }
    int32_t ProjectionType() override { return 0; }
    double FieldOfView() override { return 1.0; }
    double Aspect() override { return 1.0; }
    // The planes at 460 and 10000 come back as expected values in the shadow reach test at the
    // end, so a change here has to be made there too.
    double NearPlane() override { return 460.0; }
    void SetNearPlane(double) override {}
    double FarPlane() override { return 10000.0; }
    Matrix4 ViewMatrix() override { return Matrix4::Identity; }
    Vec3d EyePoint() override { return eye; }
    Vec3f LookAtPoint() override { return look; }
    Vec3d FocusPoint() override { return {look.x, look.y, look.z}; }
    Vec3d Forward() override { return forward; }

    int32_t mode = 0;
    bool freeFly = false;
    bool controllersClose = false;
    // The default direction is straight down. The roof level table sets a flatter one, because its
    // mode 3 cases are meant for a camera that is not looking down.
    Vec3d eye{}, forward{0, -1, 0};
    Vec3f look{};
};

class FakeWorld : public SceneWorld {
public:
    // One switch answers for both the renderer and the current square. It is off by default, and
    // the step can then still be run for its crowding without a main view.
    bool HasRenderer() override { return drawable; }
    bool HasCurrentSquare() override { return drawable; }
    bool HasEnvironment() override { return false; }
    int32_t LoadState() override { return 0; }
    void UpdateTree(uint64_t, uint64_t) override {}
    int32_t Update(uint32_t, uint32_t, const Vec3f&) override { return 100; }
    bool RoofHiding() override { return roofHiding; }
    void SetRoofHiding(bool on) override { roofHiding = on; }
    void UpdateRoofHiding(uint32_t, int32_t level, int32_t x, int32_t z) override {
        viewerTiles.push_back({level, x, z});
    }
    void HideRoofsAt(uint32_t, int32_t level, int32_t x, int32_t z) override {
        hidden.push_back({level, x, z});
    }
    int32_t TileFlags(int32_t level, int32_t x, int32_t z) override {
        // The lookup uses find so that asking about a tile does not add it; tiles without an entry
        // read as defaultFlags.
        auto it = flags.find({level, x, z});
        return it == flags.end() ? defaultFlags : it->second;
    }
    float GroundHeight(int32_t, float, float) override { return ground; }
    void SetPlayerLevel(int32_t level) override { playerLevel = level; }
    void SetNoGroundDecoration(bool) override {}
    bool GroundBlending() override { return false; }
    void ChangeGroundBlending(bool) override {}
    void SetCameraDistanceFactor(float f) override { factor = f; }
    void SetInView(bool on, int32_t levelDisplay, int32_t viewer) override {
        inView = on;
        shownLevels = levelDisplay;
        viewerLevel = viewer;
    }
    void ClearHeldReferences() override {}
    void SetLastCapturePosition(const Vec3f&) override {}
    void NotifyViewRendered(uint32_t) override {}
    bool RenderedThisFrame() override { return false; }
    void SetRenderedThisFrame(bool) override {}
    WorldView* View() override { return nullptr; }
    WorldViewSource* ViewSource() override { return nullptr; }

    using Tile = std::tuple<int32_t, int32_t, int32_t>;
    bool roofHiding = false;
    std::map<Tile, int32_t> flags;
    int32_t defaultFlags = 0;
    float ground = 0.0f;
    std::vector<Tile> viewerTiles, hidden;
    // What the step handed the scene for its main view.
    bool drawable = false, inView = false;
    // These start at values the step is not expected to hand over, so a call that never came
    // cannot pass for a right answer. The -9 also differs from the -1 that stands for no player.
    int32_t shownLevels = -9, viewerLevel = -9, playerLevel = -9;
    float factor = -1.0f;
};

// An entity with no exemption from crowding: it is on its tile centre, may crowd and has no
// sequence of its own. What decides is its tile, size and priority, and the order in which
// entities are visited.
class FakeEntity : public CrowdingEntity {
public:
    // Tile coordinates name the lowest corner of the footprint and the position is its middle. On
    // tile 101, size 1 gives 51712 + 256 = 51968 and size 2 gives 51712 + 512 = 52224. In the
    // initialisers, size is the argument and not the member, which is declared later and not yet
    // set when the position is computed.
    FakeEntity(float tileX, float tileZ, int16_t priority, int32_t size = 1)
        : position{tileX * 512.0f + 256.0f * size, 0.0f, tileZ * 512.0f + 256.0f * size},
          priority(priority),
          displayPriority(priority),
          size(size) {}
    // The answer is returned but not stored as the priority. The step has to pass it on through
    // SetCrowdingPriority, and that is how a test can tell that it did.
    int16_t UpdateDisplay(uint32_t tick) override {
        displayTick = tick;
        return displayPriority;
    }
    int32_t Level() override { return level; }
    int32_t SizeInTiles() override { return size; }
    Vec3f WorldPosition() override { return position; }
    int16_t CrowdingPriority() override { return priority; }
    void SetCrowdingPriority(int16_t p) override { priority = p; }
    bool IsOffTileCentre() override { return false; }
    bool NeverCrowd() override { return false; }
    bool HasOwnSequence() override { return false; }
    void SetCrowded(bool on) override { crowded = on; }

    Vec3f position;
    int16_t priority;
    // What the display update answers, and the tick it was given.
    int16_t displayPriority;
    uint32_t displayTick = 0;
    int32_t size;
    int32_t level = 0;
    bool crowded = false;
};

class FakeClient : public SceneClient {
public:
    Renderer* GetRenderer() override { return nullptr; }
    GlContext* Context() override { return nullptr; }
    uint32_t FrameCounter() override { return 7; }
    uint32_t TickCounter() override { return 3; }
    SceneWorld* ActiveWorld() override { return hasWorld ? &world : nullptr; }
    SceneCamera& Camera() override { return camera; }
    // The output is filled even when the answer is false, so the caller has to go by the return
    // value.
    bool LocalPlayer(SceneLocalPlayer& out) override {
        out = player;
        return hasPlayer;
    }
    // A setting that no test has written reads as 0, which for "RemoveRoof" is the mode that hides
    // nothing.
    int32_t Setting(const char* name) override { return settings[name]; }
    void ForEachCrowdingEntity(const std::function<void(CrowdingEntity&)>& visit) override {
        // Entities are visited in the order they were added. The crowding tests rely on this,
        // since ties are settled by that order.
        for (auto& e : entities) visit(*e);
    }
    void RunCameraTrigger(int32_t) override {}
    bool UpdateWorldLoading(int32_t, bool) override { return false; }
    bool SendRegionLoadReport(uint32_t) override { return true; }
    RendererPasses* Passes() override { return nullptr; }
    void DrawableSize(int32_t& width, int32_t& height) override {
        width = 800;
        height = 600;
    }

    FakeWorld world;
    FakeCamera camera;
    bool hasWorld = true, hasPlayer = true;
    // Both positions start at the centre of tile (100, 100), 100 * 512 + 256 = 51456. That tile is
    // expected in the roof test and is what the crowding grid is measured from.
    SceneLocalPlayer player{1,
                            1,
                            {100 * 512.0f + 256.0f, 0.0f, 100 * 512.0f + 256.0f},
                            {100 * 512.0f + 256.0f, 0.0f, 100 * 512.0f + 256.0f}};
    std::map<std::string, int32_t> settings;
    std::vector<std::unique_ptr<FakeEntity>> entities;
};

TEST(SceneStepProjection, MapsTheNearAndFarPlanesOntoClipDepth) {
    const Matrix4 p = SceneStep::Perspective(1.0f, 1.5f, 0.1f, 10000.0f);
    // With near n and far f the depth terms are (f + n) / (f - n) and -2fn / (f - n); here 2 *
    // 10000 * 0.1 = 2000. Element 11 is +1, so clip w equals view z and the camera looks down +z.
    EXPECT_FLOAT_EQ(p.m[10], 10000.1f / 9999.9f);
    EXPECT_FLOAT_EQ(p.m[14], -2000.0f / 9999.9f);
    EXPECT_FLOAT_EQ(p.m[11], 1.0f);
    EXPECT_FLOAT_EQ(p.m[5], 1.0f / std::tan(0.5f));
    // The aspect ratio narrows x only; the field of view is the vertical one.
    EXPECT_FLOAT_EQ(p.m[0], p.m[5] / 1.5f);
    for (float z : {0.1f, 10000.0f}) {
        // Traced for the near plane: (0.1 * 10000.1 - 2000) / 9999.9 is about -0.1, and divided by
        // w = 0.1 that gives -1. The far plane comes out at +1.
        const float clipZ = z * p.m[10] + p.m[14];
        const float clipW = z * p.m[11];
        EXPECT_NEAR(clipZ / clipW, z < 1.0f ? -1.0f : 1.0f, 1e-4f) << z;
    }
}

TEST(SceneStepDistanceFactor, FallsLinearlyBetweenTheTwoDistances) {
    // The factor is 1 up to 1860 and 0 from 7600 on. Halfway, at 4730, it is (7600 - 4730) / 5740
    // = 0.5. Both ends are clamped, so 20000 gives 0 and not a negative number.
    const std::vector<std::pair<float, float>> cases = {
        {0.0f, 1.0f}, {1860.0f, 1.0f}, {4730.0f, 0.5f}, {7600.0f, 0.0f}, {20000.0f, 0.0f}};
    for (auto [d, f] : cases) EXPECT_FLOAT_EQ(SceneStep::CameraDistanceFactor(d), f) << d;
}

TEST(SceneStepCloseCamera, AsksTheControllersOnlyInMode6) {
    FakeCamera camera;
    // The controllers say yes throughout the loop, so modes 0, 1, 4, 5 and 7 coming out false
    // shows that they are not asked there. Modes 2 and 3 are close by themselves.
    camera.controllersClose = true;
    for (int32_t mode : {0, 1, 2, 3, 4, 5, 7}) {
        camera.mode = mode;
        EXPECT_EQ(SceneStep::IsCloseCamera(camera), mode == 2 || mode == 3) << mode;
    }
    // In mode 6 the result follows the controllers both ways.
    camera.mode = 6;
    EXPECT_TRUE(SceneStep::IsCloseCamera(camera));
    camera.controllersClose = false;
    EXPECT_FALSE(SceneStep::IsCloseCamera(camera));
}

TEST(SceneStepRoofLevel, FollowsTheRemoveRoofSetting) {
    // The expected value is the level the scene is drawn up to. A 4 comes back when nothing is to
    // be cut (no player, no world or mode 0), a 1 is the player's own level, and 3 is what mode 3
    // gives when no roof is in the way.
    struct Case {
        const char* name;
        int32_t setting;
        bool player, world;
        int32_t lookFlags, eyeFlags;
        float ground;
        int32_t expected;
    };
    // The player stands on level 1; the eye is at y 1000.
    const std::vector<Case> cases = {
        {"no player", 1, false, true, 0, 0, 0.0f, 4},
        {"mode 1 draws the player's level", 1, true, true, 0, 0, 0.0f, 1},
        {"no world", 3, true, false, 0, 0, 0.0f, 4},
        {"mode 0", 0, true, true, 4, 4, 0.0f, 4},
        {"mode 3 under a roof at the look-at point", 3, true, true, 4, 0, 0.0f, 1},
        {"mode 3 with the eye off the squares", 3, true, true, 0, -1, 0.0f, 3},
        {"mode 3 with the eye under the ground", 3, true, true, 0, 2, 2000.0f, 1},
        {"mode 3 with the eye above the ground", 3, true, true, 0, 2, 0.0f, 3},
        {"mode 3 with the eye in a roofed tile", 3, true, true, 0, 4, 0.0f, 1},
        {"mode 3 in the open", 3, true, true, 0, 0, 0.0f, 3},
    };
    for (const Case& c : cases) {
        FakeClient client;
        client.settings["RemoveRoof"] = c.setting;
        client.hasPlayer = c.player;
        client.hasWorld = c.world;
        // The look-at point is on tile (10, 10) and the eye on tile (20, 20), so each flag in the
        // table reaches one of the two checks and not the other.
        client.camera.look = {10 * 512.0f, 0.0f, 10 * 512.0f};
        client.camera.eye = {20 * 512.0, 1000.0, 20 * 512.0};
        // A y of -0.5 puts the direction 60 degrees from straight down, against the 22.5 degrees
        // of pi/8.
        client.camera.forward = {0.0, -0.5, 0.866};  // well above pi/8 from straight down
        // The flags are set on level 1, the level the player stands on, because that is where the
        // step looks them up.
        client.world.flags[{1, 10, 10}] = c.lookFlags;
        client.world.flags[{1, 20, 20}] = c.eyeFlags;
        // Compared with the eye's y of 1000: a ground of 2000 puts the eye under it and cuts to
        // the player's level, while a ground of 0 leaves level 3.
        client.world.ground = c.ground;
        SceneStepState state;
        EXPECT_EQ(SceneStep::RoofLevel(state, client), c.expected) << c.name;
    }
}

TEST(SceneStepRender, HandsTheSceneThePlayersLevelTheRoofLevelAndTheDistanceFactor) {
    struct Case {
        const char* name;
        bool player;
        int32_t removeRoof, playerLevel;
        double eyeOffset;
        int32_t shown, viewer, sceneLevel;
        float factor;
    };
    // Without a player the step still draws, with neutral values: all levels shown (4), viewer
    // level 0, scene level -1 and a distance factor of 1, although the eye offset alone would have
    // given 0.5.
    const Case cases[] = {
        {"mode 1 on level 2", true, 1, 2, 4730.0, 2, 2, 2, 0.5f},
        {"mode 0 on level 1, camera close", true, 0, 1, 1860.0, 4, 1, 1, 1.0f},
        {"mode 1 far away", true, 1, 0, 9000.0, 0, 0, 0, 0.0f},
        {"no player", false, 1, 2, 4730.0, 4, 0, -1, 1.0f},
    };
    for (const Case& c : cases) {
        FakeClient client;
        // The world needs its renderer and current square for the main view; otherwise SetInView
        // would not be reached and the fields below would keep their start values.
        client.world.drawable = true;
        client.hasPlayer = c.player;
        client.player.level = c.playerLevel;
        client.settings["RemoveRoof"] = c.removeRoof;
        // The node stands a tile off the player's own position: the distance is the position's.
        client.player.nodePosition.x += 512.0f;
        // The eye is moved along x only, so the offset is the whole distance. Measured from the
        // node, 512 nearer, 4730 would become 4218 and the factor about 0.59 instead of 0.5.
        client.camera.eye = {client.player.position.x + c.eyeOffset, client.player.position.y,
                             client.player.position.z};
        SceneStepState state;
        SceneStep::Render(state, client, SceneRect{0, 0, 800, 600});
        EXPECT_TRUE(client.world.inView) << c.name;
        EXPECT_EQ(client.world.shownLevels, c.shown) << c.name;
        EXPECT_EQ(client.world.viewerLevel, c.viewer) << c.name;
        EXPECT_EQ(client.world.playerLevel, c.sceneLevel) << c.name;
        EXPECT_FLOAT_EQ(client.world.factor, c.factor) << c.name;
        // The level handed to the scene is also kept in the state.
        EXPECT_EQ(state.roofLevel, c.shown) << c.name;
    }
}

TEST(SceneStepRoofLevel, Mode2HidesRoofsAlongTheLineOfSight) {
    FakeClient client;
    client.settings["RemoveRoof"] = 2;
    // The added 1 puts both points just inside their tiles, (10, 10) for the eye and (14, 10) for
    // the look-at point, and not on an edge where rounding could pick the neighbour.
    client.camera.eye = {10 * 512.0 + 1, 900.0, 10 * 512.0 + 1};
    client.camera.look = {14 * 512.0f + 1, 0.0f, 10 * 512.0f + 1};
    client.world.flags[{1, 12, 10}] = 4;
    SceneStepState state;
    // Mode 2 cuts no level, hence 4. It switches roof hiding on in the world and names single
    // tiles instead.
    EXPECT_EQ(SceneStep::RoofLevel(state, client), 4);
    EXPECT_TRUE(client.world.roofHiding);
    // The player's tile and the eye's, then the look-at tile and the roofed tile on the way.
    const std::vector<FakeWorld::Tile> viewers = {{1, 100, 100}, {1, 10, 10}};
    EXPECT_EQ(client.world.viewerTiles, viewers);
    // The look-at tile is hidden without carrying any flag. Of the tiles between, only (12, 10)
    // has the roof flag, so 11 and 13 are not reported.
    const std::vector<FakeWorld::Tile> hidden = {{1, 14, 10}, {1, 12, 10}};
    EXPECT_EQ(client.world.hidden, hidden);
}

TEST(SceneStepRoofLevel, AForcedTileNeverWalksTheLineOfSight) {
    FakeClient client;
    client.settings["RemoveRoof"] = 2;
    client.camera.look = {14 * 512.0f, 0.0f, 10 * 512.0f};
    client.world.flags[{1, 12, 10}] = 4;
    SceneStepState state;
    // A forced level and tile take the place of both the player's tile and the eye's, leaving one
    // viewer tile.
    state.forcedRoofLevel = 2;
    state.forcedRoofX = 5;
    state.forcedRoofZ = 6;
    EXPECT_EQ(SceneStep::RoofLevel(state, client), 4);
    const std::vector<FakeWorld::Tile> viewers = {{2, 5, 6}};
    EXPECT_EQ(client.world.viewerTiles, viewers);
    // Not even the look-at tile is hidden, which the mode otherwise does whatever its flags, so
    // the whole line of sight step was left out.
    EXPECT_TRUE(client.world.hidden.empty());
}

TEST(SceneStepCrowding, LeavesOneEntityOfTheTopPriorityUncrowded) {
    FakeClient client;
    // Three players of equal priority on one tile, an NPC of lower priority
    // on the same tile, and one alone on the next tile.
    for (int i = 0; i < 3; ++i) client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 5));
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 2));
    client.entities.push_back(std::make_unique<FakeEntity>(102.0f, 101.0f, 2));
    SceneStepState state;
    // Called directly, the crowding uses the priorities from the constructors; no display update
    // comes before it.
    SceneStep::CrowdTiles(state, client, client.player);
    // Among the three equal players the last one visited stays uncrowded. The NPC shares their
    // tile with a lower priority and is crowded, while the one on the next tile has no rival.
    const std::vector<bool> expected = {true, true, false, true, false};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(client.entities[i]->crowded, expected[i]) << i;
}

// The frame's step gives every entity its display update's priority before
// the crowding reads it: what an entity held from the last frame counts for
// nothing.
TEST(SceneStepCrowding, RanksEachTileByThisFramesDisplayUpdate) {
    FakeClient client;
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 9));
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 1));
    client.entities.push_back(std::make_unique<FakeEntity>(102.0f, 101.0f, 4));
    // The held values 9 and 1 would let the first entity win. This frame's 2 and 5 reverse that,
    // so a step that crowded before updating would give the opposite result.
    client.entities[0]->displayPriority = 2;
    client.entities[1]->displayPriority = 5;
    // A hidden player: not drawn, so never counted nor crowded.
    client.entities[2]->displayPriority = -1;
    // It shares tile (102, 101) with the hidden player, who held a 4 against its 3. It stays
    // uncrowded because a priority of -1 takes no part.
    client.entities.push_back(std::make_unique<FakeEntity>(102.0f, 101.0f, 3));
    SceneStepState state;
    // The world here is not drawable, yet the entities are updated and crowded: that part of the
    // step does not depend on a main view.
    SceneStep::Render(state, client, SceneRect{0, 0, 800, 600});
    const std::vector<int16_t> priorities = {2, 5, -1, 3};
    const std::vector<bool> crowded = {true, false, false, false};
    for (size_t i = 0; i < priorities.size(); ++i) {
        EXPECT_EQ(client.entities[i]->priority, priorities[i]) << i;
        EXPECT_EQ(client.entities[i]->crowded, crowded[i]) << i;
        EXPECT_EQ(client.entities[i]->displayTick, client.TickCounter()) << i;
    }
}

TEST(SceneStepCrowding, ALargeEntityCountsOnEveryCellOfItsFootprint) {
    FakeClient client;
    // A size-2 NPC over (101..102, 101..102) and one higher player on (101, 101).
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 9));
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 3, 2));
    SceneStepState state;
    SceneStep::CrowdTiles(state, client, client.player);
    // The player's 9 tops the shared cell (101, 101). That does not crowd the NPC, because an
    // entity is crowded only when it is left without a cell of its own to hold.
    EXPECT_FALSE(client.entities[0]->crowded);
    // It holds the top of three cells alone.
    EXPECT_FALSE(client.entities[1]->crowded);
    // A second size-2 NPC of the same priority over the same cells crowds the first.
    client.entities.push_back(std::make_unique<FakeEntity>(101.0f, 101.0f, 3, 2));
    // The same state serves a second call, so the counts of the first must not carry over. The
    // second NPC is visited later, takes over the cells at equal priority and leaves the first
    // with none.
    SceneStep::CrowdTiles(state, client, client.player);
    EXPECT_TRUE(client.entities[1]->crowded);
    EXPECT_FALSE(client.entities[2]->crowded);
}

TEST(SceneStepCrowding, AnEntityOffTheGridLosesItsPriority) {
    FakeClient client;
    // The player is on tile 100, so the two stand 321 and 320 tiles away along x. The grid still
    // covers 320; one tile further is off it.
    client.entities.push_back(std::make_unique<FakeEntity>(100.0f + 321.0f, 100.0f, 4));
    client.entities.push_back(std::make_unique<FakeEntity>(100.0f + 320.0f, 100.0f, 4));
    SceneStepState state;
    SceneStep::CrowdTiles(state, client, client.player);
    // An entity off the grid gets -1, the same priority a hidden one has, and is reported as not
    // crowded. A later reader of the priority therefore sees it as taking no part.
    EXPECT_EQ(client.entities[0]->priority, -1);
    EXPECT_FALSE(client.entities[0]->crowded);
    EXPECT_EQ(client.entities[1]->priority, 4);
    EXPECT_FALSE(client.entities[1]->crowded);
}

TEST(SceneStepShadowReach, IsTheDeepestCornerOfTheSliceBoxInViewSpace) {
    // Depth is the centre's view z plus what each half extent adds along the view direction. Only
    // the extent lying along that direction counts here, 300 and not the 10 or 20.
    Bounds box{};
    box.centre = {100.0f, 0.0f, 5000.0f};
    box.halfExtents = {10.0f, 20.0f, 300.0f};
    box.axes = Matrix3::Identity;
    // Looking down +z from the origin: the far face is 5300 ahead.
    EXPECT_FLOAT_EQ(SceneViewDraw::DeepestCorner(box, Matrix4::Identity), 5300.0f);
    // Turned a quarter about y: view z is world x, so the box's far side
    // along x (110) is its depth.
    Matrix4 turned = Matrix4::Identity;
    // Vectors multiply from the left, so column 2 builds the view's z. With 1 at (0, 2) and 0 at
    // (2, 2) it is the world's x: 100 + 10 = 110.
    turned.At(0, 0) = 0.0f;
    turned.At(0, 2) = 1.0f;
    turned.At(2, 0) = -1.0f;
    turned.At(2, 2) = 0.0f;
    EXPECT_FLOAT_EQ(SceneViewDraw::DeepestCorner(box, turned), 110.0f);
    // The view's translation moves the eye: 1000 further back adds 1000.
    Matrix4 back = Matrix4::Identity;
    // Translation sits in row 3, so this adds 1000 to every view z: 5300 + 1000 = 6300.
    back.At(3, 2) = 1000.0f;
    EXPECT_FLOAT_EQ(SceneViewDraw::DeepestCorner(box, back), 6300.0f);
    // A box turned about y: its long axis now lies along x.
    Bounds along = box;
    // Each row is one of the box's axes in world space. The first, with half extent 10, now points
    // along -z and the last, with 300, along x. A deepest corner takes the size of each share
    // whatever its sign, so the result is 5000 + 10 = 5010.
    along.axes = Matrix3{{0, 0, -1, 0, 1, 0, 1, 0, 0}};
    EXPECT_FLOAT_EQ(SceneViewDraw::DeepestCorner(along, Matrix4::Identity), 5010.0f);
}

TEST(WorldFramePhases, TheSmallerPhaseWins) {
    // The base class can be used as it is: its calls all have default bodies, and a test overrides
    // just the ones it looks at.
    struct Services : WorldFrameServices {
    } services;
    WorldFrameDriver driver(services);
    driver.ShowPhase(kPhaseWorldPreload, "world 10%");
    // The icons' phase is the larger number, so neither showing nor clearing it touches the
    // world's line.
    driver.ShowPhase(kPhaseIconPreload, "icons");
    EXPECT_EQ(driver.loadingText, "world 10%");
    driver.ClearPhase(kPhaseIconPreload);
    EXPECT_EQ(driver.loadingPhase, kPhaseWorldPreload);
    driver.ShowPhase(kPhaseAutoConfiguration, "auto");
    EXPECT_EQ(driver.loadingText, "auto");
    // One phase is held at a time. The configuration replaced the world's text for good, so
    // clearing it leaves nothing to show and not the earlier line.
    driver.ClearPhase(kPhaseAutoConfiguration);
    EXPECT_EQ(driver.loadingPhase, kPhaseNone);
    EXPECT_EQ(driver.loadingText, "");
}

TEST(WorldFramePhases, EnteringTheGameWaitsForTheWorld) {
    struct Services : WorldFrameServices {
    } services;
    WorldFrameDriver driver(services);
    driver.OnStateChanged(10, 30);
    EXPECT_TRUE(driver.waitingForWorld);
    EXPECT_EQ(driver.loadingText, "Loading - please wait.");
    driver.UpdateAndDrawWorld(0.02f);
    EXPECT_TRUE(driver.waitingForWorld);
    // Setting the flag does not end the wait at once; the next UpdateAndDrawWorld sees it and
    // takes the phase down.
    driver.SetWorldReady();
    driver.UpdateAndDrawWorld(0.02f);
    EXPECT_FALSE(driver.waitingForWorld);
    EXPECT_EQ(driver.loadingPhase, kPhaseNone);
    // The second argument is the language index. An index can have no text for a phase, and the
    // answer is then an empty string and not the English one or null.
    EXPECT_STREQ(WorldFrameDriver::PhaseText(kPhaseShaderPreload, 1), "Vorbereitung der Shader...");
    EXPECT_STREQ(WorldFrameDriver::PhaseText(kPhaseWorldPreload, 4), "");
}

// Which changes put the loading screen and the entering text up, in the
// client's language, and which leave a shown text as it stands.
TEST(WorldFramePhases, TheStateChangesPutTheLoadingScreenUpAndTakeItDown) {
    struct Services : WorldFrameServices {
        int32_t language = 0;
        int32_t LanguageIndex() override { return language; }
    } services;
    struct Case {
        int32_t from, to, language, phaseBefore;
        bool shown;
        const char* text;
    };
    // Changes from 10 or 20 to 30, from 30 to 37 and from 20 to 37 raise the screen. Coming to 30
    // from 35 or 25 does not, and then the text and the other flags stay as they were.
    for (const Case& c : {
             Case{20, 30, 0, kPhaseNone, true, "Loading - please wait."},
             Case{10, 30, 1, kPhaseNone, true, "Ladevorgang - bitte warte."},
             Case{30, 37, 2, kPhaseAutoConfiguration, true, "Chargement en cours. Veuillez patienter."},
             Case{20, 37, 3, kPhaseEnteringWorld, true, "Carregando. Aguarde."},
             Case{20, 30, 4, kPhaseNone, true, ""}, Case{20, 30, 5, kPhaseNone, true, ""},
             Case{20, 30, 6, kPhaseNone, true, "Cargando. Por favor, espera."},
             Case{35, 30, 0, kPhaseNone, false, "old"}, Case{25, 30, 0, kPhaseNone, false, "old"},
             Case{20, 30, 0, 3, true, "old"},  // a phase of 0 to 4 keeps its text
         }) {
        services.language = c.language;
        WorldFrameDriver driver(services);
        // The fields are filled beforehand so that a change which should leave them alone can be
        // told from one that resets them.
        driver.loadingPhase = c.phaseBefore;
        driver.loadingText = "old";
        driver.worldPreloadShown = true;
        driver.OnStateChanged(c.from, c.to);
        EXPECT_EQ(driver.showLoadingScreen, c.shown) << c.from << " -> " << c.to;
        EXPECT_EQ(driver.waitingForWorld, c.shown) << c.from << " -> " << c.to;
        // Raising the screen also clears the mark that the world pre-load was shown, so each entry
        // starts without the last one's mark.
        EXPECT_EQ(driver.worldPreloadShown, !c.shown) << c.from << " -> " << c.to;
        EXPECT_EQ(driver.loadingText, c.text) << c.from << " -> " << c.to << " language " << c.language;
    }
    for (int32_t to : {10, 20}) {
        WorldFrameDriver driver(services);
        driver.OnStateChanged(20, 30);
        driver.SetWorldReady();
        driver.loadingText = "kept";
        // Going to 10 or 20 drops the ready flag along with the screen, so the next entry waits
        // for the world again and does not pass on an old answer. The text is left alone.
        driver.OnStateChanged(30, to);
        EXPECT_FALSE(driver.showLoadingScreen) << "entering " << to;
        EXPECT_FALSE(driver.waitingForWorld) << "entering " << to;
        EXPECT_FALSE(driver.worldReady) << "entering " << to;
        EXPECT_EQ(driver.loadingText, "kept");
    }
}

// The loading screen is drawn after the loading texts and before the
// flush, only while it is up and there is a text.
TEST(WorldFrameSteps, TheLoadingScreenIsDrawnLastWhileUpWithAText) {
    struct Services : WorldFrameServices {
        std::vector<std::string> calls;
        bool preloading = false;
        void DrawInterface() override { calls.push_back("interface"); }
        bool ShaderPreloadProgress(int32_t& next, int32_t& length) override {
            next = 1;
            length = 4;
            return preloading;
        }
        void DrawLoadingScreen(const std::string& text) override { calls.push_back("screen " + text); }
        void FlushCanvas() override { calls.push_back("flush"); }
    } services;
    WorldFrameDriver driver(services);
    // The cases run on one driver. The first leaves "25%" (1 of 4) as the text with the screen
    // down; in the second the pre-load is over, so the text has to be gone before the screen is
    // considered.
    struct Case {
        bool up;
        bool preloading;
        std::vector<std::string> calls;
    };
    for (const Case& c : {
             Case{false, true, {"interface", "flush"}},
             Case{true, false, {"interface", "flush"}},
             Case{true, true, {"interface", "screen Pre-loading shaders...25%", "flush"}},
         }) {
        services.calls.clear();
        services.preloading = c.preloading;
        driver.showLoadingScreen = c.up;
        // Each case is one frame, and the screen flag is set by hand, without the wait for the
        // world that normally goes with it.
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(services.calls, c.calls) << c.up << c.preloading;
    }
}

TEST(WorldFrameSteps, RunInTheOrderOfTheFrame) {
    struct Services : WorldFrameServices {
        std::vector<std::string> calls;
        void KeepWindowAndCanvas() override { calls.push_back("window"); }
        void UploadAndAgeTextures() override { calls.push_back("textures"); }
        void UpdateParticles() override { calls.push_back("particles"); }
        void StepFreeFlyCamera(float seconds) override {
            // to_string gives "0.020000"; four characters are enough to recognise the 0.02 passed
            // in.
            calls.push_back("free fly " + std::to_string(seconds).substr(0, 4));
        }
        void UpdateAudio(float) override { calls.push_back("audio"); }
        void BindWindow() override { calls.push_back("bind"); }
        void ServiceAssets() override { calls.push_back("assets"); }
        void PreloadShaders() override { calls.push_back("shaders"); }
        void PreloadIcons() override { calls.push_back("icons"); }
        void ApplyPlayerAppearances() override { calls.push_back("appearances"); }
        void DrawInterface() override { calls.push_back("interface"); }
        // Blending goes on just before the flush and off right after it, so it does not stay on
        // for whatever draws next.
        void SetAlphaBlending(bool on) override { calls.push_back(on ? "blend" : "no blend"); }
        void FlushCanvas() override { calls.push_back("flush"); }
    } services;
    WorldFrameDriver driver(services);
    driver.UpdateAndDrawWorld(0.02f);
    // The free-fly camera takes the frame's own seconds.
    const std::vector<std::string> expected = {
        "window",  "textures", "particles",   "free fly 0.02", "audio", "bind",  "assets",
        "shaders", "icons",    "appearances", "interface",     "blend", "flush", "no blend"};
    // The whole list is compared, so a step that is added, dropped or moved fails here. Textures
    // and particles are brought up to date before the window is bound, and the interface is drawn
    // before the canvas is flushed.
    EXPECT_EQ(services.calls, expected);
}

TEST(WorldFramePhases, TheShaderPreloadShowsItsPercentUntilItEnds) {
    struct Services : WorldFrameServices {
        bool running = true;
        int32_t next = 0;
        bool ShaderPreloadProgress(int32_t& n, int32_t& length) override {
            n = next;
            length = 8;
            return running;
        }
    } services;
    WorldFrameDriver driver(services);
    // The percentage is cut, not rounded: 3 of 8 is 37.5 and shows 37. At 8 of 8 the line goes
    // even though the pre-load still reports itself as running.
    struct Case {
        bool running;
        int32_t next;
        int32_t phase;
        const char* text;
    } cases[] = {
        {true, 0, kPhaseShaderPreload, "Pre-loading shaders...0%"},
        {true, 3, kPhaseShaderPreload, "Pre-loading shaders...37%"},
        {true, 8, kPhaseNone, ""},
        {false, 0, kPhaseNone, ""},
    };
    for (const Case& c : cases) {
        services.running = c.running;
        services.next = c.next;
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(driver.loadingPhase, c.phase) << c.next;
        EXPECT_EQ(driver.loadingText, c.text) << c.next;
    }
    // A smaller phase shown first keeps its text while the shaders load.
    driver.OnStateChanged(10, 30);
    services.running = true;
    services.next = 1;
    driver.UpdateAndDrawWorld(0.02f);
    // The entering phase is the smaller number, so the shaders' 1 of 8 does not replace it while
    // the world is awaited.
    EXPECT_EQ(driver.loadingPhase, kPhaseEnteringWorld);
}

TEST(WorldFramePhases, TheAutoConfigurationShowsItsRoundedPercentAheadOfTheShaders) {
    struct Services : WorldFrameServices {
        bool running = true;
        float percent = 0;
        bool AutoConfigProgress(float& p) override {
            p = percent;
            return running;
        }
        // The shaders report 1 of 2 in every frame, so their 50% could be shown at any time and is
        // held back by the configuration's smaller phase.
        bool ShaderPreloadProgress(int32_t& n, int32_t& length) override {
            n = 1;
            length = 2;
            return true;
        }
    } services;
    WorldFrameDriver driver(services);
    // Here the percentage is rounded, with halves going up: 74.5 shows 75 and 74.4 shows 74. The
    // last two rows have the same input, and what tells them apart is the frame, so the rows
    // depend on running in order on one driver.
    struct Case {
        bool running;
        float percent;
        int32_t phase;
        const char* text;
    } cases[] = {
        {true, 0.0f, kPhaseAutoConfiguration, "Running Auto-Configuration...0%"},
        {true, 74.5f, kPhaseAutoConfiguration, "Running Auto-Configuration...75%"},
        {true, 74.4f, kPhaseAutoConfiguration, "Running Auto-Configuration...74%"},
        // The shaders ask before the configuration: in the frame the run
        // ends its text goes, and the shaders' takes the line a frame later.
        {false, 100.0f, kPhaseNone, ""},
        {false, 100.0f, kPhaseShaderPreload, "Pre-loading shaders...50%"},
    };
    for (const Case& c : cases) {
        services.running = c.running;
        services.percent = c.percent;
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(driver.loadingPhase, c.phase) << c.percent;
        EXPECT_EQ(driver.loadingText, c.text) << c.percent;
    }
}

TEST(WorldFrameSteps, GoesFullScreenOnlyInTheFirstFrameWithWindowMode3) {
    struct Services : WorldFrameServices {
        uint32_t frame = 1;
        int32_t mode = 3;
        int32_t calls = 0;
        uint32_t FrameCounter() override { return frame; }
        int32_t WindowMode() override { return mode; }
        void EnterFullscreen() override { ++calls; }
    };
    struct Case {
        uint32_t frame;
        int32_t mode;
        int32_t calls;
    };
    // Frame 0 does not count as the first, nor does any later frame. Each case has its own
    // services, so the count is that of a single frame.
    for (const Case c : {Case{1, 3, 1}, Case{2, 3, 0}, Case{0, 3, 0}, Case{1, 2, 0}, Case{1, 1, 0}}) {
        Services services;
        services.frame = c.frame;
        services.mode = c.mode;
        WorldFrameDriver driver(services);
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(services.calls, c.calls) << "frame " << c.frame << " mode " << c.mode;
    }
}

// With a reported component the wait also needs the world pre-loaded (above
// 94 per cent, unless no pre-load is needed), the scripts' ready flag and
// empty script queues.
TEST(WorldFramePhases, TheWaitForTheWorldEndsOnlyWhenTheInterfaceHasWhatItWaitsFor) {
    struct Services : WorldFrameServices {
        // The defaults are the state in which the wait ends; the table then takes away one
        // condition after another.
        bool reported = true, needed = true, active = true, ready = true, empty = true;
        int32_t percent = 95;
        bool ReportedComponentSet() override { return reported; }
        bool WorldPreloadNeeded() override { return needed; }
        bool WorldPreloadProgress(int32_t& p) override {
            // The percentage matters only while the pre-load is active: in the "pre-load over"
            // case it is 0 and the wait still ends.
            p = percent;
            return active;
        }
        bool InterfaceReady() override { return ready; }
        bool ScriptQueuesEmpty() override { return empty; }
    };
    struct Case {
        const char* what;
        bool reported, needed, active;
        int32_t percent;
        bool ready, empty, ends;
    } cases[] = {
        {"all there", true, true, true, 95, true, true, true},
        {"pre-load at 94", true, true, true, 94, true, true, false},
        {"pre-load at 94 not needed", true, false, true, 94, true, true, true},
        {"pre-load over", true, true, false, 0, true, true, true},
        {"scripts not ready", true, true, true, 100, false, true, false},
        {"queued script work", true, true, true, 100, true, false, false},
        {"no reported component", false, true, true, 10, false, false, true},
    };
    for (const Case& c : cases) {
        Services services;
        services.reported = c.reported;
        services.needed = c.needed;
        services.active = c.active;
        services.percent = c.percent;
        services.ready = c.ready;
        services.empty = c.empty;
        WorldFrameDriver driver(services);
        driver.OnStateChanged(20, 30);
        // The world is ready in every case, so whatever keeps the wait going comes from the row's
        // own conditions. Without a reported component none of them is asked for, and 10 per cent
        // with unready scripts is enough.
        driver.SetWorldReady();
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(!driver.waitingForWorld, c.ends) << c.what;
    }
}

TEST(WorldFramePhases, TheWorldPreloadShowsItsPercentAndItsEndReadsTheShaderListAgain) {
    struct Services : WorldFrameServices {
        bool active = true;
        int32_t percent = 0;
        int32_t reloads = 0;
        bool WorldPreloadProgress(int32_t& p) override {
            p = percent;
            return active;
        }
        void ReloadShaderPreloadList() override { ++reloads; }
    } services;
    WorldFrameDriver driver(services);
    struct Case {
        bool active;
        int32_t percent;
        int32_t phase;
        const char* text;
        int32_t reloads;
    } cases[] = {
        {true, 0, kPhaseWorldPreload, "Pre-loading world... 0%", 0},
        {true, 99, kPhaseWorldPreload, "Pre-loading world... 99%", 0},
        // The request ended in this frame: the list is read in the same frame, once.
        {false, 0, kPhaseNone, "", 1},
        {false, 0, kPhaseNone, "", 1},
    };
    // The end is noticed as a change from active to inactive between two frames. The reload count
    // runs through the whole table, so the second row of 1 shows that a further idle frame does
    // not read the list again.
    for (const Case& c : cases) {
        services.active = c.active;
        services.percent = c.percent;
        driver.UpdateAndDrawWorld(0.02f);
        EXPECT_EQ(driver.loadingPhase, c.phase) << c.percent;
        EXPECT_EQ(driver.loadingText, c.text) << c.percent;
        EXPECT_EQ(services.reloads, c.reloads) << c.percent;
    }
    // The entering text (5) stays over the pre-load's.
    services.active = true;
    driver.OnStateChanged(10, 30);
    driver.UpdateAndDrawWorld(0.02f);
    // The pre-load is active again, but its phase is a larger number than the entering one and
    // cannot take the line.
    EXPECT_EQ(driver.loadingPhase, kPhaseEnteringWorld);
}

TEST(WorldFramePhases, TheIconPreloadShowsItsPercentBelowTheWorldPreload) {
    struct Services : WorldFrameServices {
        bool icons = true, world = false;
        uint32_t iconPercent = 0;
        int32_t preloads = 0;
        void PreloadIcons() override { ++preloads; }
        bool IconPreloadProgress(uint32_t& p) override {
            p = iconPercent;
            return icons;
        }
        bool WorldPreloadProgress(int32_t& p) override {
            p = 40;
            return world;
        }
    } services;
    WorldFrameDriver driver(services);
    services.iconPercent = 37;
    driver.UpdateAndDrawWorld(0.02f);
    // The icons are loaded in shares, and the frame step asks for exactly one each time.
    EXPECT_EQ(services.preloads, 1) << "one share a frame";
    EXPECT_EQ(driver.loadingPhase, kPhaseIconPreload);
    EXPECT_EQ(driver.loadingText, "Pre-loading inventory icons...37%");
    // The world's phase is the smaller one: it takes the line...
    services.world = true;
    driver.UpdateAndDrawWorld(0.02f);
    EXPECT_EQ(driver.loadingText, "Pre-loading world... 40%");
    // ...and the icons' end leaves it there.
    services.icons = false;
    // The world's text is showing by now, so the end of the icons must not clear it: a phase can
    // take down only its own line.
    driver.UpdateAndDrawWorld(0.02f);
    EXPECT_EQ(driver.loadingPhase, kPhaseWorldPreload);
    services.world = false;
    driver.UpdateAndDrawWorld(0.02f);
    EXPECT_EQ(driver.loadingPhase, kPhaseNone);
    EXPECT_STREQ(WorldFrameDriver::PhaseText(kPhaseIconPreload, 6), "Precargando íconos del inventario...");
}

TEST(WorldFrameTexts, AboveTheMiddleOfTheViewLandsInTheUpperHalf) {
    // Identity: clip = world; a point at clip y +0.5 is a quarter down the canvas.
    int32_t x = 0, y = 0;
    // Clip coordinates go from -1..1 to pixels: x is (0.5 + 1) / 2 * 800 = 600. The y axis is
    // flipped, since the canvas counts downwards: (1 - 0.5) / 2 * 600 = 150.
    ASSERT_TRUE(WorldFrameDriver::PlaceWorldText(Matrix4::Identity, {0.5f, 0.5f, 0.0f}, 800, 600, x, y));
    EXPECT_EQ(x, 600);
    EXPECT_EQ(y, 150);
    Matrix4 behind = Matrix4::Identity;
    // Element 15 makes clip w equal to -1 for this point, which puts it behind the viewer.
    // Dividing by it would mirror the point onto the canvas, so the function answers false and no
    // text is placed.
    behind.m[15] = -1.0f;
    EXPECT_FALSE(WorldFrameDriver::PlaceWorldText(behind, {0.0f, 0.0f, 0.0f}, 800, 600, x, y));
}

// A world that has everything the main view needs and writes down the
// step's calls in order.
class DrawingWorld : public FakeWorld {
public:
    // The log belongs to the client. The world holds a reference to it, so the client's calls and
    // the world's end up in one sequence.
    explicit DrawingWorld(std::vector<std::string>& log) : log_(log) {}
    bool HasRenderer() override { return true; }
    bool HasCurrentSquare() override { return true; }
    bool HasEnvironment() override { return true; }
    int32_t Update(uint32_t, uint32_t, const Vec3f&) override {
        log_.push_back("update");
        return 100;
    }
    void RenderEnvironmentCapture(uint32_t) override { log_.push_back("capture face"); }
    void RenderPanoramaCapture(uint32_t, const ViewProjection& camera, float nearPlane,
                               float farPlane) override {
        log_.push_back("panorama");
        panoramaCamera = camera;
        panoramaPlanes = {nearPlane, farPlane};
    }
    void SetInView(bool inView, int32_t, int32_t) override {
        // Only the call that turns the view on is written down, so the expected list has one entry
        // for the main view. The levels are not recorded here, unlike in FakeWorld.
        if (inView) log_.push_back("main view");
    }
    void UpdateEnvironment(const Vec3f&, float nearPlane, float farPlane) override {
        environmentPlanes = {nearPlane, farPlane};
    }

    ViewProjection panoramaCamera;
    std::pair<float, float> panoramaPlanes{0, 0}, environmentPlanes{0, 0};

private:
    std::vector<std::string>& log_;
};

class DrawingClient : public FakeClient {
public:
    // The step gets the drawing world in place of the plain one; the base's world and its hasWorld
    // switch play no part in these tests.
    SceneWorld* ActiveWorld() override { return &drawing; }
    void PerViewHook() override { log.push_back("hook"); }
    float ShadowReach(const Matrix4&) override { return reach; }

    // The log is declared ahead of the world because members are built in that order: it exists
    // when the world takes its reference, and it is destroyed after the world.
    std::vector<std::string> log;
    DrawingWorld drawing{log};
    float reach = 0.0f;
};

TEST(SceneStepRender, RunsTheHookThenTheUpdateThenThePanoramaBeforeTheMainView) {
    DrawingClient client;
    SceneStepState state;
    SceneStep::Render(state, client, SceneRect{0, 0, 800, 600});
    // The update comes before the captures, so they see this frame's world, and both captures are
    // done before the main view starts.
    const std::vector<std::string> expected = {"hook", "update", "capture face", "panorama", "main view"};
    EXPECT_EQ(client.log, expected);
    // The faces start from the frame's own camera record.
    for (int i = 0; i < 16; ++i) {
        // Compared exactly and not within a tolerance: the panorama is to get the very record of
        // the frame, not one computed a second time.
        EXPECT_EQ(client.drawing.panoramaCamera.view.m[i], state.cameraRecord.view.m[i]) << i;
        EXPECT_EQ(client.drawing.panoramaCamera.projection.m[i], state.cameraRecord.projection.m[i]) << i;
    }
}

TEST(SceneStepRender, TheShadowsReachStretchesOnlyTheProjection) {
    struct Case {
        float reach;
        float projectionFar;
    };
    // The camera's far plane is 10000.
    for (const Case c : {Case{0.0f, 10000.0f}, Case{6000.0f, 10000.0f}, Case{30000.0f, 30000.0f}}) {
        // The far plane of the projection is the larger of the camera's and the shadows' reach:
        // 6000 stays at 10000, while 30000 moves it to 30000.
        DrawingClient client;
        client.reach = c.reach;
        SceneStepState state;
        SceneStep::Render(state, client, SceneRect{0, 0, 800, 600});
        // The field of view and aspect ratio are the fake camera's. Elements 10 and 14 are the two
        // that depend on the far plane, so they are enough to tell which one was used.
        const Matrix4 expected = SceneStep::Perspective(1.0f, 1.0f, 460.0f, c.projectionFar);
        EXPECT_FLOAT_EQ(state.cameraRecord.projection.m[10], expected.m[10]) << c.reach;
        EXPECT_FLOAT_EQ(state.cameraRecord.projection.m[14], expected.m[14]) << c.reach;
        // The environment and the panorama keep the camera's own planes of 460 and 10000 even when
        // the projection reaches 30000.
        EXPECT_EQ(client.drawing.environmentPlanes, (std::pair<float, float>{460.0f, 10000.0f})) << c.reach;
        EXPECT_EQ(client.drawing.panoramaPlanes, (std::pair<float, float>{460.0f, 10000.0f})) << c.reach;
    }
}

}  // namespace
}  // namespace kel
