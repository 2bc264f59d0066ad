// The actors drawn through the application against the loopback servers'
// own world: the test player stands on the default world, four NPCs wander
// by the lake and "Rambler" walks the path east of it, each in its idle or
// walk animation. The test steps the server's cycles on a frame clock it
// holds (20 ms a frame), sets every animation to one phase before a shot
// and compares the window with goldens made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes them). Each moment's golden shows actors that
// the others do not; MYR_ACTORS_REST_POSE=1 runs the session with no
// animation at all, which the goldens must refuse.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/connection_area.h"
#include "app/entity_overlay_wiring.h"
#include "app/interface_area.h"
#include "app/menu_wiring.h"
#include "app/scene_wiring.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "asset/image/sprite_store.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/entity_model_composer.h"
#include "defs/types/var_definitions.h"
#include "gameserver/effect_packets.h"
#include "gameserver/server_world.h"
#include "gameserver/update_blocks.h"
#include "gl/frame_step.h"
#include "model/model.h"
#include "platform/input_event_dispatch.h"
#include "render/passes/renderer_passes.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/appearance_model.h"
#include "scene_draw/scene_node.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"
#include "web/login_flow.h"
#include "world/actors/actor_model_set.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/ground_marker_entity.h"
#include "world/actors/ground_markers.h"
#include "world/actors/large_model_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/projectile.h"
#include "world/actors/projectile_entity.h"
#include "world/actors/spot_effect_entity.h"
#include "world/actors/target_arrow_entity.h"
#include "world/actors/target_markers.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

// The composite of a look that holds the default data's sword (item 4) in
// the main hand (slot 3), among the appearance's cached looks; null without.
const AppearanceCacheEntry* HeldLook(const AppearanceModel& appearance) {
    for (const AppearanceCacheEntry& e : appearance.Cache())
        if (e.stamp >= 0 && e.key.slots.size() > 3 && e.key.slots[3] == AppearanceSlot{-1, 4}) return &e;
    return nullptr;
}

// How many looks the appearance keeps composites of.
int HeldLookCount(const AppearanceModel& appearance) {
    int n = 0;
    for (const AppearanceCacheEntry& e : appearance.Cache()) n += e.stamp >= 0;
    return n;
}

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The default data's idle and walk sequences (animation set 3).
constexpr int32_t kIdleSequence = 3;
constexpr int32_t kWalkSequence = 4;

bool RestPoseRun() {
    return std::getenv("MYR_ACTORS_REST_POSE") != nullptr;
}

class ActorsApp : public test::WorldLoopback {
public:
    ActorsApp() { fullRenderSize_ = true; }

protected:
    void SetUp() override {
        test::WorldLoopback::SetUp();
        if (IsSkipped()) return;
    }
    // The game interface's model sprite component, shown and laid out
    // again; null when the interface has none.
    ModelComponent* ShowSpriteComponent() {
        constexpr int32_t kSpriteComponent = 13 << 16 | 7;
        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        const ComponentRef& c = interfaces.FindComponent(kSpriteComponent);
        if (!c) return nullptr;
        LoadStatus status;
        const InterfaceGroupRef& group = interfaces.cache->GetGroup(status, kSpriteComponent >> 16, 0);
        SetComponentHiddenInLists(group.get(), *c, 0);
        interfaces.relayout = 1;
        return static_cast<ModelComponent*>(c.get());
    }
    // In the server's world at rest, its squares' light measured and the
    // environment map blended in, as a test that reads the window needs.
    void EnterWorld() { Enter(true); }
    // The same without the wait for the light, some eighty frames: for a
    // test that reads no pixel (a read fails).
    void EnterWorldUnlit() { Enter(false); }
    void Enter(bool lit) {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        if (RestPoseRun())
            app->world.actors.services.animationOwner = [] {
                return static_cast<AnimationAssetOwner*>(nullptr);
            };
        clock.Hold();
        ASSERT_TRUE(Until([&] { return WindowBuilt() && (world_ = World()) != nullptr; }))
            << Describe() << "\n"
            << LogText();
        // Shiny models show the environment map, which blends in over clock
        // time: on the held clock, over as many frames as the loads took.
        if (lit)
            ASSERT_TRUE(SettleEnvironment()) << EnvironmentState();
        else
            unlit_ = true;
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
    }
    // The actor's model set plays `sequence` as its base animation on the shown model.
    static bool Plays(Actor& a, int32_t sequence) {
        ActorModelSet* set = a.Models();
        return set != nullptr && set->base.current.animationId == sequence && set->base.current.instance &&
               set->base.current.instance->Player() != nullptr && set->ShownModel() &&
               set->ShownModel().Get() == a.display->instance.Get();
    }
    // Walkers walk and the others idle.
    bool Animating() const {
        if (RestPoseRun()) return true;
        for (Actor* a : Actors())
            if (!Plays(*a, a->pathQueue.Empty() ? kIdleSequence : kWalkSequence)) return false;
        return true;
    }
    // Every animation to one phase, `ticks` into its sequence at the next
    // frame, which draws it.
    void Pin(int32_t ticks) {
        ASSERT_TRUE(Until([&] { return Animating(); })) << State();
        Restart(ticks);
    }
    // Pin's phase without waiting: exactly one frame runs.
    void Restart(int32_t ticks) {
        RestartAnimations(ticks);
        Frame();
    }
    std::string State() const {
        std::string out = "actors:";
        for (Actor* a : Actors()) {
            out += " " + std::to_string(a->Kind()) + "/" + std::to_string(a->GetIndex()) +
                   (a->placed ? "p" : "") + (a->pathQueue.Empty() ? "" : "m") +
                   (a->display ? (a->display->IsReadyToDraw() ? "d"
                                  : a->display->failed        ? "f"
                                                              : "w")
                               : "-");
            if (ActorModelSet* set = a->Models()) out += "s" + std::to_string(set->base.current.animationId);
        }
        return out;
    }
    std::string Situation() const override { return State(); }
    // In the world with the local player dressed by the server in the
    // default data's figure holding the shield (item 5, slot 5), its look
    // built and every pose pinned.
    void EnterDressedWithTheShield(std::shared_ptr<PlayerEntity>& local) {
        ASSERT_NO_FATAL_FAILURE(EnterWorld());
        local = app->world.actors.players.Player(app->world.actors.players.localIndex);
        ASSERT_TRUE(local) << State();
        world_->With([&](::gameserver::ServerWorld& w) {
            w.DressLocalPlayer(w.WornFigure(5, 5, 0, 0));
            return 0;
        });
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        ASSERT_TRUE(Until([&] {
            return local->kit && local->kit->slotIds[5].itemId == 5 && local->display &&
                   local->display->builtStamp == local->displayStamp && local->display->IsReadyToDraw();
        })) << State();
        ASSERT_NO_FATAL_FAILURE(Pin(20));
    }
    // The server plays the default data's sequence 5, which names hand
    // items, on the local player, until its model set shows it.
    void PlayTheHandSequence(PlayerEntity& local, ActorModelSet*& set) {
        world_->With([&](::gameserver::ServerWorld& w) {
            w.AnimateLocalPlayer(::gameserver::AnimationField{{5, 5, 5, 5}, 0});
            return 0;
        });
        ASSERT_TRUE(world_->Cycle());
        ASSERT_TRUE(Until([&] {
            set = local.Models();
            return set && set->action.current.animationId == 5 && set->action.current.instance &&
                   set->action.current.instance->Player() && set->ShownModel() &&
                   set->ShownModel().Get() == local.display->instance.Get() && local.display->IsReadyToDraw();
        })) << State();
    }
    void Golden(const std::string& name) {
        RedrawAtFixedClock();
        ASSERT_NO_FATAL_FAILURE(
            CompareWindowWithGolden(name + "_1280x720.png", name + "_actual.png", kWidth, kHeight));
    }
    // Where a world point lies in window pixels, y from the top; false
    // behind the camera.
    bool OnScreen(float x, float y, float z, int& wx, int& wy) {
        const CameraFrame frame = app->world.camera.Frame(
            static_cast<float>(app->world.camera.ActiveCamera().distanceSetting), 98304.0f);
        if (!frame.valid) return false;
        const Matrix4& m = frame.matrices.viewProjection;
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = x * m.At(0, k) + y * m.At(1, k) + z * m.At(2, k) + m.At(3, k);
        if (c[3] <= 0) return false;
        wx = static_cast<int>(kWidth * 0.5f * (c[0] / c[3] + 1.0f));
        wy = kHeight - static_cast<int>(kHeight * 0.5f * (c[1] / c[3] + 1.0f));
        return true;
    }
    // The draws an entity queues for a view that runs `pass` alone, as
    // the world view's own lists do.
    size_t Queued(SceneEntity& entity, RenderPass& pass) {
        Renderer& renderer = *app->render.renderer;
        RenderList list;
        RenderList::Reset(list);
        RenderList::Add(list, &pass);
        RenderQueue queue;
        entity.SubmitDraws(queue, renderer, nullptr, list, nullptr);
        size_t n = 0;
        for (int32_t row = 0; row < RenderQueue::kRows; ++row)
            for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) n += queue.Get(row, s).entries.size();
        return n;
    }
    // A w x h part of the window at (x, y), top row first.
    static test::Rgba8Image Crop(int x, int y, int w, int h) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        test::Rgba8Image shot{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
        for (int row = 0; row < h; ++row)
            std::copy_n(window.pixels.begin() + std::ptrdiff_t((size_t(y + row) * kWidth + x) * 4),
                        size_t(w) * 4, shot.pixels.begin() + std::ptrdiff_t(size_t(row) * w * 4));
        return shot;
    }
    // The 40 x 40 pixels of `shot` around (x, y), inside the window.
    static test::Rgba8Image Around(const test::Rgba8Image& shot, int x, int y) {
        constexpr int kSide = 40;
        const int x0 = std::clamp(x - kSide / 2, 0, kWidth - kSide),
                  y0 = std::clamp(y - kSide / 2, 0, kHeight - kSide);
        test::Rgba8Image out{kSide, kSide, std::vector<uint8_t>(size_t(kSide) * kSide * 4)};
        for (int row = 0; row < kSide; ++row)
            std::copy_n(shot.pixels.begin() + std::ptrdiff_t((size_t(y0 + row) * kWidth + x0) * 4),
                        size_t(kSide) * 4, out.pixels.begin() + std::ptrdiff_t(size_t(row) * kSide * 4));
        return out;
    }
    // That part of the frame drawn now against the golden <name>.png.
    void CompareCrop(const std::string& name, int x, int y, int w, int h) {
        const test::Rgba8Image shot = Crop(x, y, w, h);
        const std::string golden = GoldenPath(name + ".png");
        if (test::UpdatingGoldens()) {
            ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
            return;
        }
        test::Rgba8Image expected;
        ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = test::PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        const std::string actual = test::MismatchPath(::testing::TempDir(), name + "_actual.png");
        if (outside > int64_t{w} * h / 1000) test::WritePng(actual, shot);
        EXPECT_LE(outside, int64_t{w} * h / 1000) << "pixels outside; this frame is in " << actual;
    }
};

TEST_F(ActorsApp, ThePlayerTheWanderersAndTheWalkerAreDrawnAsTheGoldensShow) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The local player, "Rambler" and the four wanderers, each with its own
    // model instance at its own place.
    const std::vector<Actor*> actors = Actors();
    ASSERT_EQ(actors.size(), 6u) << State();
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    for (Actor* a : actors) {
        ASSERT_TRUE(a->display->instance) << State();
        EXPECT_GT(a->display->instance->meshes.Size(), 0u);
        ASSERT_TRUE(a->display->models);
        EXPECT_NE(a->display->instance.Get(), a->display->models->cacheA.model.Get())
            << "an instance of its own";
        const float* p = a->display->node->GetWorldPosition();
        EXPECT_FLOAT_EQ(p[0], a->position[0]);
        EXPECT_FLOAT_EQ(p[2], a->position[2]);
        if (RestPoseRun()) continue;
        // The idle is bound to the shown model, whose meshes draw its pose.
        EXPECT_TRUE(Plays(*a, kIdleSequence)) << State();
        for (const ModelMeshPtr& mesh : a->display->instance->meshes)
            EXPECT_EQ(mesh->animationState, &a->display->models->State());
    }
    // The world texts are the server's alone: no player's name is drawn
    // over the interface, so none lies over the minimap.
    const std::vector<WorldText>* texts = app->scene.WorldTexts();
    ASSERT_TRUE(texts);
    EXPECT_TRUE(texts->empty());
    ASSERT_NO_FATAL_FAILURE(Golden("actors_start"));
    ASSERT_NO_FATAL_FAILURE(Cycles(4));
    ASSERT_NO_FATAL_FAILURE(Pin(40));
    ASSERT_NO_FATAL_FAILURE(Golden("actors_later"));
    // A first walk east; then, on the way back, the shot while the player
    // is between two tiles in its walk.
    ASSERT_TRUE(world_->WalkLocalPlayer({{3234, 3232}}));
    ASSERT_NO_FATAL_FAILURE(Cycles(3));
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    ASSERT_TRUE(world_->WalkLocalPlayer({{3232, 3232}}));
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] { return !local->pathQueue.Empty(); })) << State();
    for (int i = 0; i < 6; ++i) Frame();
    ASSERT_FALSE(local->pathQueue.Empty()) << "still walking";
    if (!RestPoseRun()) {
        ASSERT_TRUE(Plays(*local, kWalkSequence)) << State();
    }
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    ASSERT_NO_FATAL_FAILURE(Golden("actors_walked"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

// The default world's plank platform (scenery 10, shape 22, 2 x 2 tiles at
// tile (3228, 3210)) raises the floor of its tiles by its stand height of 96:
// the player who walks onto it stands on its deck, not in it.
TEST_F(ActorsApp, ThePlayerStandsOnThePlatformAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    constexpr int32_t kPlatformX = 3228, kPlatformZ = 3210, kStand = 96;
    const MapSquareGrid& grid = app->world.worldState->ActiveScene()->grid;
    // The raise over each tile of the footprint and the next ones out.
    auto raise = [&](int32_t tileX, int32_t tileZ) {
        int32_t plain = -1, raised = -1;
        const int32_t x = tileX * 512 + 256, z = tileZ * 512 + 256;
        if (grid.GetGroundHeight(plain, 0, x, z, false, 0) != LoadStatus::kReady ||
            grid.GetGroundHeight(raised, 0, x, z, false, 1) != LoadStatus::kReady)
            return -1;
        return raised - plain;
    };
    ASSERT_TRUE(Until([&] { return raise(kPlatformX, kPlatformZ) == kStand; }))
        << "the platform never raised its tile: " << raise(kPlatformX, kPlatformZ);
    for (int32_t dx = -1; dx <= 2; ++dx)
        for (int32_t dz = -1; dz <= 2; ++dz) {
            const bool on = dx >= 0 && dx <= 1 && dz >= 0 && dz <= 1;
            EXPECT_EQ(raise(kPlatformX + dx, kPlatformZ + dz), on ? kStand : 0) << dx << ", " << dz;
        }
    // South along the path's west side, then west onto the deck.
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    const ::gameserver::PathTile onDeck{kPlatformX + 1, kPlatformZ + 1};
    ASSERT_TRUE(world_->WalkLocalPlayer({{3232, onDeck.z}, onDeck}));
    ASSERT_NO_FATAL_FAILURE(Cycles(26));
    ASSERT_TRUE(Until([&] {
        const TilePosition at = local->GetTilePosition(true);
        return local->pathQueue.Empty() && at.x == onDeck.x && at.z == onDeck.z;
    })) << State();
    int32_t ground = 0;
    ASSERT_EQ(grid.GetGroundHeight(ground, 0, onDeck.x * 512 + 256, onDeck.z * 512 + 256, false, 0),
              LoadStatus::kReady);
    // Five over the floor, as anywhere else.
    EXPECT_FLOAT_EQ(local->position[1], static_cast<float>(ground + kStand + 5));
    float drawn[3];
    local->GetDrawPosition(drawn);
    EXPECT_FLOAT_EQ(drawn[1], static_cast<float>(ground + kStand + 5));
    // The village's turning sign is in view: its pose is pinned with the
    // actors', or it shows wherever the run's clock left it.
    ASSERT_TRUE(Until([&] { return Animating(); })) << State();
    RestartSceneryAnimations(20);
    Restart(20);
    ASSERT_NO_FATAL_FAILURE(Golden("actors_on_platform"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // The golden guards the raise: drawn on the bare ground, the player's
    // feet sink into the deck and the frame falls outside it.
    app->world.actors.services.standOffset = nullptr;
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    RedrawAtFixedClock();
    test::Rgba8Image expected;
    ASSERT_TRUE(test::ReadPng(GoldenPath("actors_on_platform_1280x720.png"), expected));
    const int64_t sunk = test::PixelsOutside(test::ReadWindow(kWidth, kHeight), expected, 2);
    EXPECT_GT(sunk, int64_t{kWidth} * kHeight / 1000) << "the golden does not show the player on the deck";
    std::printf("actors_on_platform with the player on the ground: %lld pixels outside\n",
                static_cast<long long>(sunk));

    // Taken out of the scene, the platform takes its raise with it; shown
    // again or placed anew it adds it back, once.
    SceneryObjectEntity* platform = nullptr;
    for (auto& row : Scene()->GetSquareCell(50, 50).square->sceneryChunks)
        for (SceneryChunk* c : row)
            if (c != nullptr)
                for (auto& e : c->sceneryObjects)
                    if (e->sceneryObjectId == 10 && e->tileX == kPlatformX && e->tileZ == kPlatformZ)
                        platform = e.Get();
    ASSERT_NE(platform, nullptr);
    platform->Hide();
    EXPECT_EQ(raise(kPlatformX, kPlatformZ), 0) << "hidden";
    platform->Restore();
    ASSERT_TRUE(Until([&] { return platform->settled != 0; }));
    EXPECT_EQ(raise(kPlatformX, kPlatformZ), kStand) << "restored";
    platform->ReleaseResources();
    EXPECT_EQ(raise(kPlatformX, kPlatformZ), 0) << "released";
    ASSERT_TRUE(Until([&] { return platform->settled != 0; }));
    EXPECT_EQ(raise(kPlatformX, kPlatformZ), kStand) << "placed again";
}

// An actor stands on its own ground: on the east hill, a quarter of a tile
// into x and three quarters into z, the tile's four corner heights blended
// along x, then along z, each step cut toward zero; not the tile's middle.
TEST_F(ActorsApp, AnActorOnTheHillStandsOnTheBlendOfItsTilesCorners) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    constexpr int32_t kTileX = 51 * 64 + 20, kTileZ = 50 * 64;
    const MapSquareGrid& grid = app->world.worldState->ActiveScene()->grid;
    auto corner = [&](int32_t dx, int32_t dz, int32_t& h) {
        return grid.GetGroundHeight(h, 0, (kTileX + dx) * 512, (kTileZ + dz) * 512, true, 0) ==
               LoadStatus::kReady;
    };
    int32_t h00 = 0, h10 = 0, h01 = 0, h11 = 0;
    ASSERT_TRUE(Until(
        [&] { return corner(0, 0, h00) && corner(1, 0, h10) && corner(0, 1, h01) && corner(1, 1, h11); }));
    const int32_t a = (h00 * 384 + h10 * 128) / 512, b = (h01 * 384 + h11 * 128) / 512;
    const int32_t blend = (a * 128 + b * 384) / 512;
    const int32_t middle = (h00 + h10 + h01 + h11) / 4;
    ASSERT_NE(blend, middle) << "the hill is flat there: " << h00 << " " << h10 << " " << h01 << " " << h11;
    const auto x = static_cast<float>(kTileX * 512 + 128), z = static_cast<float>(kTileZ * 512 + 384);
    const ActorServices& services = app->world.actors.services;
    ASSERT_EQ(services.standOffset(0, x, z), 0) << "nothing stands on the hill";
    NpcEntity npc(&services, 1);
    npc.level = 0;
    npc.SetPosition(x, 0, z);
    npc.CancelSmoothing();
    float drawn[3];
    npc.GetDrawPosition(drawn);
    EXPECT_EQ(drawn[1], static_cast<float>(blend + 5)) << "the tile's middle is " << middle;
    EXPECT_EQ(npc.GetHeightAt(0, x, z), blend + 5);
}

// On the east hill's real ground, which falls away along z there, an actor
// whose animation set has a tilt footprint leans with the slope: facing up
// the hill its nose rises by the footprint's front and back heights, facing
// down it dips as much.
TEST_F(ActorsApp, AnActorOnTheHillLeansWithItsSlope) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    constexpr int32_t kTileX = 51 * 64 + 20, kTileZ = 50 * 64;
    const MapSquareGrid& grid = app->world.worldState->ActiveScene()->grid;
    const int32_t x = kTileX * 512 + 256, z = kTileZ * 512 + 256;
    int32_t h = 0;
    ASSERT_TRUE(Until([&] {
        return grid.GetGroundHeight(h, 0, x, z - 256, true, 0) == LoadStatus::kReady &&
               grid.GetGroundHeight(h, 0, x, z + 256, true, 0) == LoadStatus::kReady;
    }));
    const ActorServices& services = app->world.actors.services;
    AnimationSetView set;
    set.tiltWidth = 64;
    set.tiltLength = 512;
    NpcEntity npc(&services, 1);
    npc.level = 0;
    npc.animationSet = &set;
    npc.SetPosition(static_cast<float>(x), 0, static_cast<float>(z));
    npc.CancelSmoothing();
    // The footprint's ends, 256 units ahead and behind along z.
    const auto north =
        static_cast<float>(npc.GetHeightAt(0, static_cast<float>(x), static_cast<float>(z - 256), false));
    const auto south =
        static_cast<float>(npc.GetHeightAt(0, static_cast<float>(x), static_cast<float>(z + 256), false));
    ASSERT_NE(north, south) << "the hill is flat there";
    // Heading 0 faces -z (north), heading pi faces south.
    npc.heading = 0;
    npc.UpdateGroundTilt();
    EXPECT_NEAR(npc.tiltPitch, std::atan2(north - south, 512.0f), 0.01f) << "facing north";
    npc.heading = kActorPi;
    npc.UpdateGroundTilt();
    EXPECT_NEAR(npc.tiltPitch, std::atan2(south - north, 512.0f), 0.01f) << "facing south";
}

// The local player's appearance names it: the name goes to the local
// reference and into the login settings as the stored display name, also
// when something else was stored there since; another player's name does
// not.
TEST_F(ActorsApp, TheLocalPlayersAppearanceStoresItsDisplayName) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    ASSERT_TRUE(Until([&] { return !local->playerName.empty(); })) << State();
    LoginFlow& flow = *app->connection.loginFlow;
    auto stored = [&flow] {
        std::string held(flow.loginGroup.GetLength(LoginFlow::kDisplayNameKey) + 1, '\0');
        uint32_t length = static_cast<uint32_t>(held.size());
        if (!flow.loginGroup.GetBytes(LoginFlow::kDisplayNameKey, held.data(), length)) return std::string();
        held.resize(length);
        return held;
    };
    EXPECT_EQ(stored(), local->playerName);
    EXPECT_EQ(app->world.localPlayer.explicitName, local->playerName);
    const std::string other = "someone else";
    flow.loginGroup.Set(LoginFlow::kDisplayNameKey, other.data(), static_cast<uint32_t>(other.size()));
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(5, 5, 0, 0));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_TRUE(Until([&] { return local->kit && local->kit->slotIds[5].itemId == 5; })) << State();
    EXPECT_EQ(stored(), local->playerName) << "the new appearance stores the name again";
}

// The server's facing blocks turn the local player at the default rate: a
// half turn in 32 of the client's ticks, a quarter in 16, a turn just short
// of a half on the 32nd too. An NPC sent a face point turns to it once it
// stands.
TEST_F(ActorsApp, ServerSentFacingsTurnAtTheDefaultRate) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    ASSERT_TRUE(local->pathQueue.Empty());
    auto near = [](float a, float b) { return std::fabs(std::remainder(a - b, 2 * kActorPi)) < 1e-5f; };
    // The client's own ticks one at a time, no frame between them, from the
    // tick the block lands: the ticks the turn took, or -1.
    auto turn = [&](int32_t wire) {
        const float goal = WireAngleToRadians(wire);
        world_->With([&](::gameserver::ServerWorld& w) { w.FaceLocalPlayer(wire); });
        if (!world_->Cycle()) return -1;
        int ticks = -1;
        for (int i = 0; i < 3000 && ticks < 100; ++i) {
            TickOnce();
            if (ticks < 0) {
                if (!near(local->rotation.GetTargetYaw(), goal)) {
                    // Still on its way over the socket.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ticks = local->rotation.counter;
            } else {
                ++ticks;
            }
            if (near(local->heading, goal)) return ticks;
        }
        return -1;
    };
    struct Case {
        int32_t wire;  // 16384 a turn
        int ticks;
    } cases[] = {
        {4096, -2},               // from wherever it stood
        {0, 16},                  // a quarter back
        {8192, 32},               // a half turn
        {4096, 16}, {12288, 32},  // a half turn the other way round
        {0, 16},    {8166, 32},   // pi - 0.00996: 31.9 steps
    };
    for (const Case& c : cases) {
        const int ticks = turn(c.wire);
        ASSERT_GT(ticks, 0) << c.wire << " never landed or never ended";
        if (c.ticks > 0) {
            EXPECT_EQ(ticks, c.ticks) << c.wire;
        }
        EXPECT_FALSE(local->rotation.Turning());
    }

    std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(10);
    ASSERT_TRUE(npc);
    const TilePosition at = npc->GetTilePosition(true);
    const ::gameserver::PathTile to{at.x + 3, at.z + 1};
    ASSERT_TRUE(world_->With([&](::gameserver::ServerWorld& w) { return w.FaceNpc(10, to); }));
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] {
        return npc->facePoint[0] == kNoAngle && npc->facingRequest == 1 && npc->pathQueue.Empty() &&
               !npc->rotation.Turning();
    })) << State();
    // Towards the point from the tile it stands on, turned half round as the
    // models face.
    const TilePosition stood = npc->GetTilePosition(true);
    const float a = std::atan2(static_cast<float>(to.x - stood.x), static_cast<float>(to.z - stood.z));
    EXPECT_TRUE(near(npc->heading, a > 0 ? a - kActorPi : a + kActorPi)) << npc->heading;
}

// A real pointer move over an NPC puts that NPC's options in the menu; over
// open ground, the walk to the tile under it and nothing else of the world.
TEST_F(ActorsApp, APointerOverAnNpcPicksItAndOverTheGroundTheTile) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_NO_FATAL_FAILURE(Cycles(4));
    const CameraFrame frame = app->world.camera.Frame(
        static_cast<float>(app->world.camera.ActiveCamera().distanceSetting), 98304.0f);
    ASSERT_TRUE(frame.valid);
    // Where a world point lies in window pixels, y from the top; false off screen.
    auto onScreen = [&](float x, float y, float z, int& wx, int& wy) {
        const Matrix4& m = frame.matrices.viewProjection;
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = x * m.At(0, k) + y * m.At(1, k) + z * m.At(2, k) + m.At(3, k);
        if (c[3] <= 0) return false;
        wx = static_cast<int>(kWidth * 0.5f * (c[0] / c[3] + 1.0f));
        wy = kHeight - static_cast<int>(kHeight * 0.5f * (c[1] / c[3] + 1.0f));
        return wx > 0 && wx < kWidth && wy > 0 && wy < 560;  // above the chat box
    };
    // The X server's own pointer is moved too: a motion of its own that it
    // reports late (on a loaded machine, after the window came up) would
    // otherwise put the pointer back where the server holds it.
    auto moveTo = [&](int x, int y) {
        SDL_WarpMouseInWindow(app->Window()->sdlWindow, x, y);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        const auto there = [&] {
            return app->GetInputTarget()->LastPointerX() == x && app->GetInputTarget()->LastPointerY() == y;
        };
        // No frame runs while waiting, so the walkers stand where they were aimed at.
        for (int i = 0; i < 2000 && !there(); ++i) {
            while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
            if (!there()) SDL_Delay(1);
        }
        ASSERT_TRUE(there()) << "the pointer is at " << app->GetInputTarget()->LastPointerX() << ", "
                             << app->GetInputTarget()->LastPointerY() << ", not " << x << ", " << y;
        for (int i = 0; i < 3; ++i) {
            StepFrame();
            while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
        }
        ASSERT_TRUE(there()) << "the pointer moved again, to " << app->GetInputTarget()->LastPointerX()
                             << ", " << app->GetInputTarget()->LastPointerY();
    };
    // The NPC indices the menu's NPC entries name, and the tiles of its walk entries.
    const auto npcsOffered = [&] {
        std::vector<int32_t> out;
        for (const MenuEntryRef& e : app->interfaces.miniMenu->entries)
            if (e->action->id == menu_action::kNpcOp1 || e->action->id == menu_action::kNpcOp1Low)
                out.push_back(e->param1);
        return out;
    };
    const auto walkTiles = [&] {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const MenuEntryRef& e : app->interfaces.miniMenu->entries)
            if (e->action->id == menu_action::kWalkHere) out.emplace_back(e->param2, e->param3);
        return out;
    };
    int picked = 0;
    for (int32_t index : app->world.actors.npcs.localList) {
        std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
        ASSERT_TRUE(npc && npc->display);
        const BoundingBox& box = npc->display->instance->bounds;
        int x = 0, y = 0;
        // The middle of its model.
        if (!onScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f, npc->position[2],
                      x, y))
            continue;
        ASSERT_NO_FATAL_FAILURE(moveTo(x, y));
        const std::vector<int32_t> offered = npcsOffered();
        std::string entries;
        for (const MenuEntryRef& e : app->interfaces.miniMenu->entries)
            entries += " [" + std::to_string(e->action->id) + " " + e->optionText + " " + e->targetText +
                       " " + std::to_string(e->param0) + "]";
        EXPECT_NE(std::find(offered.begin(), offered.end(), index), offered.end())
            << "NPC " << index << " at " << x << ", " << y << ": " << entries;
        ++picked;
    }
    EXPECT_GE(picked, 1) << "an NPC on the screen";

    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    const int32_t tileX = static_cast<int32_t>(local->position[0]) >> 9;
    const int32_t tileZ = static_cast<int32_t>(local->position[2]) >> 9;
    for (const int dx : {-3, 3}) {
        const float gx = static_cast<float>((tileX + dx) * 512 + 256),
                    gz = static_cast<float>(tileZ * 512 + 256);
        int32_t h = 0;
        ASSERT_TRUE(app->world.actors.services.groundHeight(local->level, gx, gz, h));
        int x = 0, y = 0;
        ASSERT_TRUE(onScreen(gx, static_cast<float>(h), gz, x, y)) << dx;
        ASSERT_NO_FATAL_FAILURE(moveTo(x, y));
        EXPECT_TRUE(npcsOffered().empty()) << dx;
        EXPECT_EQ(walkTiles(), (std::vector<std::pair<int32_t, int32_t>>{{tileX + dx, tileZ}})) << dx;
    }
}

// The world view keeps where it drew each shown actor: the middle of the
// actor's box as drawn lies inside its kept rectangle (pixels, y up).
TEST_F(ActorsApp, TheWorldViewKeepsWhereItDrewEachActor) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    // The kept rectangles are in the world view's pixels, the window's at
    // the full size.
    KeepFullSize();
    ASSERT_NO_FATAL_FAILURE(Cycles(2));
    Frame();
    const CameraFrame frame = app->world.camera.Frame(
        static_cast<float>(app->world.camera.ActiveCamera().distanceSetting), 98304.0f);
    ASSERT_TRUE(frame.valid);
    std::vector<Actor*> shown;
    for (int32_t index : app->world.actors.npcs.localList)
        if (std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index)) shown.push_back(npc.get());
    if (auto local = app->world.actors.players.Player(app->world.actors.players.localIndex))
        shown.push_back(local.get());
    int inside = 0;
    for (Actor* a : shown) {
        if (!a->display || !a->display->IsReadyToDraw()) continue;
        const BoundingBox& box = a->display->node->GetWorldBoundsRef();
        const Matrix4& m = frame.matrices.viewProjection;
        float c[4];
        const float p[3] = {(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                            (box.min[2] + box.max[2]) * 0.5f};
        for (int k = 0; k < 4; ++k)
            c[k] = p[0] * m.At(0, k) + p[1] * m.At(1, k) + p[2] * m.At(2, k) + m.At(3, k);
        if (c[3] <= 0) continue;
        const float x = kWidth * 0.5f * (c[0] / c[3] + 1.0f), y = kHeight * 0.5f * (c[1] / c[3] + 1.0f);
        if (x < 0 || x > kWidth || y < 0 || y > kHeight) continue;
        const LabelRect& r = a->display->labelRect;
        ASSERT_EQ(r.valid, 1) << "actor " << a->GetInteractionIndex();
        EXPECT_LE(std::min(r.left, r.right) - r.size, x + 1);
        EXPECT_GE(std::max(r.left, r.right) + r.size, x - 1);
        EXPECT_LE(std::min(r.top, r.bottom) - r.size, y + 1);
        EXPECT_GE(std::max(r.top, r.bottom) + r.size, y - 1);
        // Tall boxes stand upright on the screen.
        EXPECT_GT(std::abs(r.bottom - r.top), 0);
        ++inside;
    }
    EXPECT_GE(inside, 2) << "the player and an NPC on the screen";
}

// The overlays over the local player, the one actor the opening view
// shows: its chat with a head icon over it, its health bar, half down, and a
// hitmark with its number. The definitions are the test's own, put in place
// of the game data's. Without the overlay pass the golden shows none of them.
TEST_F(ActorsApp, TheOverlaysStandOverThePlayerAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();

    // The default data's hitmark, health bar and head icon sprites.
    static HealthBarDefinition bar;
    bar.fillSprite[0] = 28;
    bar.backSprite[0] = 29;
    bar.stay = 1 << 20;
    static HitmarkDefinition mark;
    mark.middleSprite = 27;
    mark.textYOffset = -3;
    AppEntityOverlays* overlays = app->scene.EntityOverlayWiring();
    overlays->healthBars = [](int32_t id) { return id == 5 ? &bar : nullptr; };
    overlays->hitmarks = [](int32_t id) { return id == 1 ? &mark : nullptr; };

    // Held far past the shot, whose clock runs 100 s on.
    local->SetOverheadText("Hello there", 0, 0, FrameClock::Instance().currentMs + 10'000'000);
    local->headIconSprites[0] = 30;
    const int32_t tick = static_cast<int32_t>(app->world.camera.lastEntityTick);
    // The test's own bar 5 is not in the registry: any priority serves.
    ActorOverlayRules rules = local->OverlayRules();
    rules.barPriority = [](int32_t, int32_t& priority) {
        priority = 0;
        return true;
    };
    // The mark is held as long as the bar: a slow machine's frames before
    // the shot must not outlast it (an undefined mark lasts 70 ticks).
    rules.hitDefinition = [](int32_t, int32_t& duration, int32_t& replaceMode) {
        duration = 1 << 20;
        replaceMode = -1;
        return true;
    };
    local->Overlays().AddBar(rules, 5, static_cast<uint32_t>(tick), 128, 128, 0);
    local->Overlays().AddHit(rules, 1, 12, -1, -1, tick, 0);
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    ASSERT_TRUE(overlays->overlays);
    // The player and the air over it: the lake's surface beside them moves
    // from run to run.
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_overlays", 520, 240, 240, 180));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The server's player update hits the local player for 25 and sets its
// health bar (the default data's label and overlay 3) at 160 of 255: the
// red splat with "25" over the player and the bar, five eighths green, over
// its head, as the golden shows. The splat neither scrolls nor fades in the
// shot's time, so the frames the update takes to arrive do not move it.
TEST_F(ActorsApp, AServerHitPutsItsMarkAndHealthBarOverThePlayer) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    AppEntityOverlays* overlays = app->scene.EntityOverlayWiring();
    // Loaded before the hit comes, so that its time is the label's.
    ASSERT_TRUE(Until([&] { return overlays->RegistryHitmark(3) && overlays->RegistryHealthBar(3); }));
    const HitmarkDefinition& mark = *overlays->RegistryHitmark(3);
    EXPECT_EQ(mark.fontId, 1);
    EXPECT_EQ(mark.middleSprite, 27);
    EXPECT_EQ(mark.textPattern, "%1");
    EXPECT_EQ(mark.fadeStart, 80);
    const HealthBarDefinition& bar = *overlays->RegistryHealthBar(3);
    EXPECT_EQ(bar.fillSprite[0], 28);
    EXPECT_EQ(bar.backSprite[0], 29);
    EXPECT_EQ(bar.stay, 300);
    EXPECT_EQ(bar.fadeStart, 250);
    EXPECT_EQ(overlays->RegistryHitmark(99), nullptr);
    EXPECT_EQ(overlays->RegistryHealthBar(99), nullptr);

    world_->With([](::gameserver::ServerWorld& w) {
        w.HitLocalPlayer({{{3, 25, -1, -1, 0, false}}, {{3, 0, 0, 160, 0}}});
        return 0;
    });
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] {
        const ActorOverlayLists* lists = local->overlayLists.get();
        return lists && !lists->hitSlots.empty() && lists->hitSlots[0].type != -1 &&
               lists->UsedGroups() == 1 && AtRest();
    })) << State();
    const ActorOverlayLists& lists = *local->overlayLists;
    EXPECT_EQ(lists.hitSlots.size(), 4u) << "the default record's hit slots";
    const HitSlot hit = lists.hitSlots[0];
    EXPECT_EQ(hit.type, 3);
    EXPECT_EQ(hit.value, 25);
    EXPECT_EQ(hit.duration, 100) << "the label's time";
    EXPECT_EQ(lists.hitSlots[1].type, -1);
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    const int32_t shown =
        static_cast<int32_t>(app->world.camera.lastEntityTick) - (hit.endTick - hit.duration);
    ASSERT_LT(shown, 80) << "cycles since the hit: the splat fades from 80";
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_server_hit", 520, 240, 240, 180));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The default data's label 1 picks label 0 or 2 by player variable 0, and
// its default (none) for any other value. The pick follows the variable as
// it changes. Label 2 is a variant record itself and is shown as it stands,
// not resolved again through its own bit.
TEST_F(ActorsApp, AHitmarkVariantFollowsThePlayersVariable) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    DefinitionRegistry* registry = app->data.definitionRegistry.get();
    ASSERT_TRUE(registry);
    const VarDefinition* variable = nullptr;
    ASSERT_TRUE(Until([&] {
        const SharedRef<Definition>* found = registry->GetVarDefinition(VarDomain::ByIndex(0), 0);
        variable = found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
        return variable != nullptr;
    }));
    AppEntityOverlays* overlays = app->scene.EntityOverlayWiring();
    struct Case {
        int32_t value;
        bool shown;             // as label 0: red "Label" in font 1
        bool asLabel2 = false;  // no text, white, no sprites
    };
    for (const Case c :
         {Case{0, true}, Case{2, false}, Case{1, false, true}, Case{-1, false}, Case{0, true}}) {
        app->world.clientVariables.SetInt(*variable, c.value);
        const HitmarkDefinition* mark = nullptr;
        // The picked labels load on demand.
        const bool picked = Until(
            [&] { return ((mark = overlays->RegistryHitmark(1)) != nullptr) == (c.shown || c.asLabel2); });
        ASSERT_TRUE(picked) << "with the variable at " << c.value;
        if (c.asLabel2) {
            EXPECT_EQ(mark->textPattern, "");
            EXPECT_EQ(mark->textColour, 0xFFFFFFu);
            EXPECT_EQ(mark->leftSprite, -1);
            EXPECT_EQ(mark->iconSprite, -1);
            continue;
        }
        if (!c.shown) continue;
        EXPECT_EQ(mark->textPattern, "Label");
        EXPECT_EQ(mark->textColour, 0xFF0000u);
        EXPECT_EQ(mark->fontId, 1);
        EXPECT_EQ(mark->scrollX, -7);
        EXPECT_EQ(mark->scrollY, 10);
        EXPECT_EQ(mark->xOffset, 1);
        EXPECT_EQ(mark->yOffset, -2);
        EXPECT_EQ(mark->multiplier, 19);
        EXPECT_EQ(mark->divisor, -20);
        EXPECT_EQ(mark->leftSprite, 3);
        EXPECT_EQ(mark->middleSprite, 5);
        EXPECT_EQ(mark->rightSprite, 4);
        EXPECT_EQ(mark->iconSprite, 6);
        EXPECT_EQ(mark->fadeStart, 0);
        EXPECT_EQ(mark->textYOffset, -13);
    }
}

// The server stands an animated spot effect on a tile two east of the
// player, raised and turned (the held clock keeps its animation playing): the client makes it under the
// scene's root at the tile's centre over its ground and draws it there, turning as its frames say, and
// takes it away when the server says so. The frames are compared within the run, the same frame with and
// without the effect's model.
TEST_F(ActorsApp, AServerSpotEffectStandsOnItsTileUntilTakenAway) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    LoadStatus effect = LoadStatus::kNotYet;
    ASSERT_TRUE(Until([&] {
        SharedRef<Model> m;
        effect = app->world.actors.services.spotEffectModel(3, m);
        return effect == LoadStatus::kReady;
    })) << static_cast<int>(effect)
        << "\n"
        << LogText();
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    const int32_t tileX = at.x + 2, tileZ = at.z + 1;
    int32_t ground = 0;
    ASSERT_EQ(app->world.worldState->ActiveScene()->grid.GetGroundHeight(ground, 0, tileX * 512, tileZ * 512,
                                                                         false, 0),
              LoadStatus::kReady);
    ASSERT_TRUE(::gameserver::RunWorldCommand(
        *world_, "tileeffect " + std::to_string(tileX) + " " + std::to_string(tileZ) + " 3 40 2"));
    // The effect waits for its server cycle to close.
    ASSERT_TRUE(world_->Cycle());
    const WorldSpotEffects& effects = app->world.actors.worldSpotEffects;
    SpotEffectEntity* shown = nullptr;
    ASSERT_TRUE(Until([&] {
        shown = effects.Effects().empty() ? nullptr : effects.Effects().front().Get();
        return shown != nullptr && shown->IsReadyToDraw();
    })) << effects.Effects().size()
        << " effects; ready " << (shown && shown->ready) << ", failed " << (shown && shown->definitionFailed)
        << ", shown " << (shown && shown->submitted) << ", animation " << (shown && shown->animation)
        << ", player " << (shown && shown->Player()) << "\n"
        << LogText();
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    EXPECT_EQ(shown->node->parent, app->world.worldState->ActiveScene()->rootNode);
    EXPECT_EQ(shown->node->localPosition[0], tileX * 512 + 256);
    EXPECT_EQ(shown->node->localPosition[1], ground + 40) << "not raised over the tile's ground";
    EXPECT_EQ(shown->node->localPosition[2], tileZ * 512 + 256);
    const Vec3f where = shown->GetWorldPosition();
    shown->drawSuppressed = true;
    RedrawAtFixedClock();
    const test::Rgba8Image without = test::ReadWindow(kWidth, kHeight);
    shown->drawSuppressed = false;
    RedrawAtFixedClock();
    ASSERT_EQ(effects.Effects().size(), 1u) << "the effect ended before it was drawn";
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(where.x, where.y, where.z, sx, sy));
    EXPECT_GT(
        test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), sx, sy), Around(without, sx, sy), 2), 8)
        << "nothing drawn at " << sx << ", " << sy;

    // The sparkle turns as it plays: the sampled rotation of its size label
    // (dense label 1, the fifth float of its entry) leaves frame 0's none.
    auto turn = [&]() -> float {
        if (effects.Effects().empty()) return -1.0f;
        const SpotEffectEntity& e = *effects.Effects().front();
        if (!e.modelInstance || e.modelInstance->billboards.Size() != 1) return 0.0f;
        const Pose& pose = e.modelInstance->billboards[0]->pose;
        return pose.textureCount >= 16 ? pose.textureValues[8 + 4] : 0.0f;
    };
    float turned = turn();
    for (int frame = 0; frame < 80 && turned == 0.0f; ++frame) {
        Frame();
        turned = turn();
    }
    EXPECT_GT(turned, 0.0f) << "the sparkle took no turn (-1: it ended first)";

    ASSERT_TRUE(::gameserver::RunWorldCommand(
        *world_, "untileeffect " + std::to_string(tileX) + " " + std::to_string(tileZ)));
    ASSERT_TRUE(Until([&] { return effects.Effects().empty(); })) << "the effect stayed\n" << LogText();
}

// The actor effect packet aimed at a tile of the east hill stands its effect
// on the ground under the tile's centre, which the hill lifts away from the
// tile's corner (where the zone packet's tile effects read theirs).
TEST_F(ActorsApp, ASpotEffectAimedAtAHillTileStandsOnTheGroundAtItsCentre) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    constexpr int32_t kTileX = 51 * 64 + 20, kTileZ = 50 * 64;
    const MapSquareGrid& grid = app->world.worldState->ActiveScene()->grid;
    int32_t corner = 0, centre = 0;
    ASSERT_TRUE(Until([&] {
        return grid.GetGroundHeight(corner, 0, kTileX * 512, kTileZ * 512, false, 0) == LoadStatus::kReady &&
               grid.GetGroundHeight(centre, 0, kTileX * 512 + 256, kTileZ * 512 + 256, false, 0) ==
                   LoadStatus::kReady;
    }));
    ASSERT_NE(corner, centre) << "the hill is flat there";
    ASSERT_TRUE(::gameserver::RunWorldCommand(
        *world_, "spot tile " + std::to_string(kTileX) + " " + std::to_string(kTileZ) + " 3"));
    const WorldSpotEffects& effects = app->world.actors.worldSpotEffects;
    ASSERT_TRUE(Until([&] { return !effects.Effects().empty(); })) << LogText();
    const SpotEffectEntity& shown = *effects.Effects().front();
    EXPECT_EQ(shown.node->localPosition[0], kTileX * 512 + 256);
    EXPECT_EQ(shown.node->localPosition[1], centre) << "the corner's ground is " << corner;
    EXPECT_EQ(shown.node->localPosition[2], kTileZ * 512 + 256);
}

// A walk's route is marked by the server's tile path: the client shows the
// path's model on every tile of it, on the ground, until the server clears
// the slot. The frames are compared within the run, with the path and after
// it is cleared, around the route's last tile.
TEST_F(ActorsApp, TheWalksRouteIsMarkedOnEveryTileUntilCleared) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    const ::gameserver::PathTile to{at.x + 3, at.z};
    ASSERT_TRUE(world_->WalkLocalPlayer({to}));
    const TilePathDisplays& paths = app->world.tilePathDisplays;
    const LargeModelEntity* route = nullptr;
    ASSERT_TRUE(Until([&] {
        route = paths.Find(0);
        if (route == nullptr || !route->partsPlaced || route->points.empty()) return false;
        for (const LargeModelPoint& p : route->points)
            if (!p.part || !p.part->IsReadyToDraw()) return false;
        return true;
    })) << "route "
        << (route != nullptr) << "\n"
        << LogText();
    // The tiles after the player's: it stands on the first.
    ASSERT_EQ(route->points.size(), 3u);
    const LargeModelPoint& last = route->points.back();
    EXPECT_EQ(last.x, to.x * 512 + 256);
    EXPECT_EQ(last.z, to.z * 512 + 256);
    int32_t ground = 0;
    ASSERT_EQ(app->world.worldState->ActiveScene()->grid.GetGroundHeight(
                  ground, 0, static_cast<int32_t>(last.x), static_cast<int32_t>(last.z), false, 0),
              LoadStatus::kReady);
    EXPECT_EQ(last.y, ground) << "not on the ground";
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(last.x, last.y, last.z, sx, sy));
    // The marks are for the player's eye: no water shows them and they cast no shadow.
    RendererPasses& passes = *app->render.renderer->passes;
    ShadowCascadePass cascade(0, nullptr);
    EXPECT_GT(Queued(*last.part, passes.mainColour), 0u);
    EXPECT_EQ(Queued(*last.part, passes.reflection), 0u) << "the route shows in the water";
    EXPECT_EQ(Queued(*last.part, cascade), 0u) << "the route casts a shadow";
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    const test::Rgba8Image marked = test::ReadWindow(kWidth, kHeight);
    ASSERT_TRUE(world_->Send(::gameserver::kTilePathOpcode, ::gameserver::TilePathClearPayload(0)));
    ASSERT_TRUE(Until([&] { return paths.Find(0) == nullptr; })) << "the route stayed";
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    EXPECT_GT(
        test::PixelsOutside(Around(marked, sx, sy), Around(test::ReadWindow(kWidth, kHeight), sx, sy), 2), 8)
        << "nothing marked at " << sx << ", " << sy;
}

// The server dresses the local player in the default data's shield (body
// slot 5) with the top in colour choice 2 and the trousers in choice 1: the
// shown model is the composite of that look, shield included. The frames are
// compared within the run, as above.
TEST_F(ActorsApp, TheLocalPlayerWearsTheShieldInItsColourChoices) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    constexpr int kX = 520, kY = 200, kW = 240, kH = 220;
    RedrawAtFixedClock();
    const test::Rgba8Image plain = Crop(kX, kY, kW, kH);
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(5, 5, 2, 1));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_TRUE(Until([&] {
        return local->kit && local->kit->slotIds[5].itemId == 5 && local->display &&
               local->display->builtStamp == local->displayStamp && local->display->IsReadyToDraw();
    })) << State();
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    ASSERT_TRUE(local->appearanceModel);
    const AppearanceRequest& look = local->appearanceModel->Request();
    EXPECT_EQ(look.slots[5].itemId, 5);
    ASSERT_GE(look.coloursA.size(), 2u);
    EXPECT_EQ(look.coloursA[0], 2);
    EXPECT_EQ(look.coloursA[1], 1);
    EXPECT_EQ(local->appearanceModel->composer.configuration, app->world.actors.services.appearance);
    RedrawAtFixedClock();
    EXPECT_GT(test::PixelsOutside(Crop(kX, kY, kW, kH), plain, 2), kW * kH / 200)
        << "the shield is not drawn";
}

// Each slot's part is built on its own and only the composite is finished:
// an item worn again in a look not seen before takes its part from the worn
// models kept by item id instead of building it again. Shield alone, none,
// then the shield beside the sword (which shows no worn model but makes the
// look a new one): the last look builds no part.
TEST_F(ActorsApp, AnItemWornAgainInANewLookKeepsItsBuiltPart) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    constexpr size_t kSwordSlot = 3, kShieldSlot = 5;
    auto wear = [&](bool sword, bool shield) {
        world_->With([&](::gameserver::ServerWorld& w) {
            ::gameserver::Appearance look = w.WornFigure(kShieldSlot, shield ? 5 : -1, 2, 1);
            look.slots[kSwordSlot] = sword ? 4 + 2048 : 0;
            w.DressLocalPlayer(look);
            return 0;
        });
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        ASSERT_TRUE(Until([&] {
            AssetHandle<Model> composite;
            return local->kit && local->kit->slotIds[kShieldSlot].itemId == (shield ? 5 : -1) &&
                   local->kit->slotIds[kSwordSlot].itemId == (sword ? 4 : -1) && local->appearanceModel &&
                   local->BuildModel(composite) == LoadStatus::kReady;
        })) << State();
    };
    auto part = [&](size_t slot) {
        const auto& parts = local->appearanceModel->Parts(false);
        return slot < parts.size() ? parts[slot].value : SharedRef<Model>();
    };
    ASSERT_NO_FATAL_FAILURE(wear(false, true));
    const SharedRef<Model> shield = part(kShieldSlot);
    ASSERT_TRUE(shield);
    EXPECT_EQ(shield->State(), 2) << "a part stops short of drawing; only the composite is finished";
    ASSERT_NO_FATAL_FAILURE(wear(false, false));
    EXPECT_FALSE(part(kShieldSlot)) << "the emptied slot holds nothing";
    ASSERT_NO_FATAL_FAILURE(wear(true, true));
    EXPECT_EQ(part(kShieldSlot).Get(), shield.Get()) << "the shield was built again";
    EXPECT_FALSE(part(kSwordSlot)) << "the sword shows no worn model";
    EXPECT_EQ(local->appearanceModel->composer.itemModels.cache.FindHandle(AppearanceModel::kWornModelKey | 5)
                  .Get(),
              shield.Get());
    AssetHandle<Model> composite;
    ASSERT_EQ(local->BuildModel(composite), LoadStatus::kReady);
    EXPECT_EQ(composite.value->State(), kModelReady);
    EXPECT_NE(composite.value.Get(), shield.Get());
}

// The player's appearance hears the device: a lost context empties its
// cached looks and worn parts, and the look is built again afterwards, a
// new composite of the same look.
TEST_F(ActorsApp, ALostContextEmptiesThePlayersAppearanceAndItsLookIsBuiltAgain) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(5, 5, 2, 1));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    AssetHandle<Model> before;
    ASSERT_TRUE(Until([&] {
        return local->kit && local->kit->slotIds[5].itemId == 5 && local->appearanceModel &&
               local->BuildModel(before) == LoadStatus::kReady;
    })) << State();
    AppearanceModel& appearance = *local->appearanceModel;
    ASSERT_NE(HeldLookCount(appearance), 0);
    ASSERT_TRUE(appearance.composer.itemModels.cache.FindHandle(AppearanceModel::kWornModelKey | 5))
        << "the shield's worn part is not kept";
    app->render.RebuildGlObjects();
    EXPECT_EQ(HeldLookCount(appearance), 0);
    EXPECT_FALSE(appearance.composer.itemModels.cache.FindHandle(AppearanceModel::kWornModelKey | 5));
    EXPECT_EQ(appearance.Request().slots[5].itemId, 5) << "the look went with the models";
    AssetHandle<Model> after;
    ASSERT_TRUE(Until([&] { return local->BuildModel(after) == LoadStatus::kReady; })) << State();
    ASSERT_TRUE(after.value);
    EXPECT_NE(after.value.Get(), before.value.Get()) << "the composite from before the loss is still used";
    EXPECT_EQ(after.value->State(), kModelReady);
    EXPECT_FALSE(after.value->meshes.Empty());
}

// A model component of the player kind shows the local player's own
// composite, the one the world stands it in, with the component's camera:
// the game interface's sword sprite turned into the player's.
// Kind 5 shows the local player's whole figure (no sequence, so no hand items
// yet), kind 3 its head: each the composite the player itself keeps.
TEST_F(ActorsApp, APlayerModelSpriteShowsTheLocalPlayersCompositeAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    struct Case {
        int32_t kind;
        bool head;
        int32_t zoomTimes;  // of the sword's zoom
        const char* golden;
    };
    const Case cases[] = {{5, false, 3, "player_sprite_front"}, {3, true, 3, "player_sprite_head"}};
    ModelComponent* sprite = ShowSpriteComponent();
    ASSERT_NE(sprite, nullptr) << "no model component on the game interface";
    const int32_t zoom = sprite->zoom;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.golden);
        AssetHandle<Model> composite;
        ASSERT_TRUE(Until([&] {
            return (k.head ? local->BuildHeadModel(composite) : local->BuildModel(composite)) ==
                   LoadStatus::kReady;
        })) << State();
        ASSERT_TRUE(composite.value);
        EXPECT_FALSE(composite.value->meshes.Empty());
        sprite->modelKind = k.kind;
        sprite->objectId = -1;
        sprite->modelId = -1;
        sprite->drawnModel.Reset();
        sprite->asset.Reset();
        sprite->rebuildModel = 1;
        sprite->zoom = zoom * k.zoomTimes;
        ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
        ASSERT_NE(renderer, nullptr);
        const int64_t before = renderer->drawsRendered;
        ASSERT_TRUE(Until([&] { return sprite->drawnModel && renderer->drawsRendered > before + 3; }))
            << "the player's model never drew; draws " << renderer->drawsRendered;
        EXPECT_EQ(sprite->drawnFrom, composite.value.Get()) << "the player's composite, not one of its own";
        EXPECT_NE(sprite->drawnModel.Get(), composite.value.Get())
            << "the composite itself, not the sprite's private copy";
        // The chimney's smoke stands behind the component and moves with the
        // real clock: pinned as the window goldens pin it.
        const bool pinned = PinParticles();
        RedrawAtFixedClock();
        if (pinned) app->render.renderer->particles->held = false;
        ASSERT_NO_FATAL_FAILURE(CompareCrop(k.golden, 1040, 60, 200, 200));
    }
}

// A head sprite takes the player's head once and keeps it while the look
// stands; a new look (other colour choices) raises the look's version and
// the sprite takes the new head without any property of its own changing.
TEST_F(ActorsApp, APlayerHeadSpriteTakesTheHeadAgainOnlyWhenTheLookChanges) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    ModelComponent* sprite = ShowSpriteComponent();
    ASSERT_NE(sprite, nullptr) << "no model component on the game interface";
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    auto head = [&] {
        AssetHandle<Model> h;
        return local->BuildHeadModel(h) == LoadStatus::kReady && h.Poll() ? h.value : SharedRef<Model>();
    };
    sprite->modelKind = 3;
    sprite->objectId = -1;
    sprite->modelId = -1;
    sprite->drawnModel.Reset();
    sprite->asset.Reset();
    sprite->rebuildModel = 1;
    ASSERT_TRUE(Until([&] { return sprite->drawnModel && sprite->drawnFrom == head().Get(); }))
        << "the head never drew; draws " << renderer->drawsRendered;
    const Model* first = sprite->drawnFrom;
    const int64_t taken = renderer->modelsTaken, drawn = renderer->drawsRendered;
    ASSERT_TRUE(Until([&] { return renderer->drawsRendered > drawn + 5; }));
    EXPECT_EQ(renderer->modelsTaken, taken) << "the head was taken again with the look unchanged";
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(5, -1, 3, 2));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_TRUE(Until([&] {
        const SharedRef<Model> now = head();
        return now && now.Get() != first && sprite->drawnFrom == now.Get();
    })) << "the sprite kept the old head; taken "
        << renderer->modelsTaken - taken;
    EXPECT_EQ(sprite->modelKind, 3);
}

// An object shown by a player-kind sprite is built in that player's colours
// only with the player look flag: then it is the model the player's own
// composer keeps for the item, otherwise the item's plain one.
TEST_F(ActorsApp, AnObjectSpriteTakesThePlayersLookOnlyWithThePlayerLookFlag) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    constexpr int32_t kSword = 4;
    ModelComponent* sprite = ShowSpriteComponent();
    ASSERT_NE(sprite, nullptr) << "no model component on the game interface";
    ASSERT_TRUE(Until([&] { return local->CurrentLook() != nullptr; })) << State();
    EntityModelComposer& composer = local->CurrentLook()->composer;
    const auto kept = [&] { return composer.itemModels.cache.FindHandle(uint64_t{kSword}).Get(); };
    for (const uint8_t flag : {0, 1}) {
        SCOPED_TRACE(flag);
        composer.itemModels.Clear();
        sprite->modelKind = 3;
        sprite->modelId = -1;
        sprite->usePlayerAppearance = flag;
        sprite->objectId = kSword;
        sprite->objectCount = 1;
        sprite->ReleaseCachedResources();
        ASSERT_TRUE(Until([&] { return static_cast<bool>(sprite->drawnModel); })) << "the sword never drew";
        if (flag == 0) {
            EXPECT_EQ(kept(), nullptr) << "the plain object was built in the player's colours";
        } else {
            ASSERT_NE(kept(), nullptr) << "the player's composer holds no sword";
            EXPECT_EQ(sprite->drawnFrom, kept()) << "the object was not the one built in the player's look";
        }
    }
}

// A figure sprite whose animation is sequence 5 shows the player dressed by
// that sequence's hand items (the sword in the main hand, the shield's hand
// emptied), the look an action builds, and not the plain look.
TEST_F(ActorsApp, AFigureSpriteWearsItsSequencesHandItems) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    world_->With([&](::gameserver::ServerWorld& w) {
        w.DressLocalPlayer(w.WornFigure(5, 5, 2, 1));
        return 0;
    });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    AssetHandle<Model> plain;
    ASSERT_TRUE(Until([&] {
        return local->kit && local->kit->slotIds[5].itemId == 5 &&
               local->BuildModel(plain) == LoadStatus::kReady;
    })) << State();
    ModelComponent* sprite = ShowSpriteComponent();
    ASSERT_NE(sprite, nullptr) << "no model component on the game interface";
    sprite->modelKind = 5;
    sprite->objectId = -1;
    sprite->modelId = -1;
    sprite->animationId = 5;
    sprite->drawnModel.Reset();
    sprite->asset.Reset();
    sprite->rebuildModel = 1;
    ASSERT_TRUE(Until([&] { return static_cast<bool>(sprite->drawnModel); })) << "the figure never drew";
    ASSERT_TRUE(local->appearanceModel);
    const AppearanceCacheEntry* held = HeldLook(*local->appearanceModel);
    ASSERT_NE(held, nullptr) << "no action look was built";
    EXPECT_EQ(held->key.slots[3].itemId, 4) << "the sword in the main hand";
    EXPECT_EQ(held->key.slots[5].itemId, -1) << "the shield's hand emptied";
    EXPECT_NE(sprite->drawnFrom, plain.value.Get()) << "the plain look was drawn";
    const AppearanceRequest& own = local->appearanceModel->Request();
    ASSERT_GT(own.slots.size(), 5u);
    EXPECT_EQ(own.slots[5].itemId, 5) << "the hands are the look's own again";
    EXPECT_FALSE(local->appearanceModel->composer.mainHand.active);
}

// A figure sprite whose model id is the second player's slot shows that
// player only while its appearance key is the hash of the player's name
// (h = h x 31 + each byte); with another key nothing is drawn, not even the
// copy drawn before. Model id -1 is the local player.
TEST_F(ActorsApp, AFigureSpriteShowsThePlayerItsIdNamesWhileTheKeyIsTheirNamesHash) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local) << State();
    std::shared_ptr<PlayerEntity> second;
    AssetHandle<Model> theirs, ours;
    ASSERT_TRUE(Until([&] {
        second = app->world.actors.players.Player(::gameserver::kSecondPlayerIndex);
        return second && second->kit && second->BuildModel(theirs) == LoadStatus::kReady && theirs.Poll() &&
               local->BuildModel(ours) == LoadStatus::kReady && ours.Poll();
    })) << State();
    ASSERT_NE(theirs.value.Get(), ours.value.Get());
    int32_t hash = 0;
    for (const char b : second->playerName)
        hash = static_cast<int32_t>(static_cast<uint32_t>(hash) * 31u +
                                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(b))));
    ModelComponent* sprite = ShowSpriteComponent();
    ASSERT_NE(sprite, nullptr) << "no model component on the game interface";
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    auto show = [&](int32_t id, int32_t key) {
        sprite->modelKind = 5;
        sprite->objectId = -1;
        sprite->modelId = id;
        sprite->appearanceKey = key;
        sprite->animationId = -1;
        sprite->asset.Reset();
        sprite->rebuildModel = 1;
    };
    show(::gameserver::kSecondPlayerIndex, hash);
    sprite->drawnModel.Reset();
    ASSERT_TRUE(Until([&] { return sprite->drawnFrom == theirs.value.Get(); }))
        << "the second player's figure never drew";
    const int64_t drawn = renderer->drawsRendered;
    ASSERT_TRUE(Until([&] { return renderer->drawsRendered > drawn + 3; }));
    // A key that is not the name's: the draws end before anything is drawn.
    show(::gameserver::kSecondPlayerIndex, hash + 1);
    for (int i = 0; i < 3; ++i) StepFrame();
    const int64_t stopped = renderer->drawsRendered;
    for (int i = 0; i < 5; ++i) StepFrame();
    EXPECT_EQ(renderer->drawsRendered, stopped) << "a player the key does not name was drawn";
    EXPECT_EQ(sprite->drawnFrom, theirs.value.Get()) << "the drawn copy stays for later draws";
    show(-1, 0);
    ASSERT_TRUE(Until([&] { return sprite->drawnFrom == ours.value.Get(); }))
        << "model id -1 never showed the local player";
}

// A sequence that names hand items: the default data's sequence 5 puts the
// sword (item 4) in the main hand, which the game data's appearance
// configuration maps to slot 3, and empties the off hand (slot 5), where the
// shield was; the shown model is built from that look while it plays.
TEST_F(ActorsApp, ASequencesHandItemsReplaceWhatThePlayerHolds) {
    std::shared_ptr<PlayerEntity> local;
    ASSERT_NO_FATAL_FAILURE(EnterDressedWithTheShield(local));
    // The player and his hands alone: another actor's feet pass through
    // the rows above.
    constexpr int kX = 520, kY = 215, kW = 240, kH = 215;
    RedrawAtFixedClock();
    const test::Rgba8Image shielded = Crop(kX, kY, kW, kH);

    ActorModelSet* set = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayTheHandSequence(*local, set));
    ASSERT_TRUE(Until([&] {
        set = local->Models();
        return local->appearanceModel && HeldLook(*local->appearanceModel) != nullptr && set->ShownModel() &&
               set->ShownModel().Get() == local->display->instance.Get() && local->display->IsReadyToDraw();
    })) << State()
        << " action " << (set ? set->action.current.animationId : -2) << "/"
        << (set ? set->action.pending.animationId : -2) << "\n"
        << LogText();
    const AppearanceRequest& held = HeldLook(*local->appearanceModel)->key;
    ASSERT_GE(held.slots.size(), 6u);
    EXPECT_EQ(held.slots[3], (AppearanceSlot{-1, 4})) << "the sword is not in the main hand";
    EXPECT_EQ(held.slots[5], (AppearanceSlot{-1, -1})) << "the shield is still held";
    EXPECT_EQ(local->appearanceModel->Request().slots[5], (AppearanceSlot{-1, 5}))
        << "put back after the build";
    // The look itself keeps the shield for when the sequence ends.
    EXPECT_EQ(local->kit->slotIds[5].itemId, 5);
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    RedrawAtFixedClock();
    EXPECT_GT(test::PixelsOutside(Crop(kX, kY, kW, kH), shielded, 2), kW * kH / 200)
        << "the held items look as before";
}

// The hand items last as long as their sequence: while the default data's
// sequence 5 plays the player holds the sword with the shield's hand
// emptied; when the server stops it the plain look comes back, drawn as it
// was before, and the look's composite is the plain one again, taken from
// the appearance's cache rather than built anew.
TEST_F(ActorsApp, ASequencesHandItemsGoWhenItEndsAndThePlainLookComesBack) {
    std::shared_ptr<PlayerEntity> local;
    ASSERT_NO_FATAL_FAILURE(EnterDressedWithTheShield(local));
    AssetHandle<Model> plain;
    ASSERT_EQ(local->BuildModel(plain), LoadStatus::kReady);
    ASSERT_TRUE(plain.value);
    // The player and his hands alone: another actor's feet pass through
    // the rows above.
    constexpr int kX = 520, kY = 215, kW = 240, kH = 215;
    RedrawAtFixedClock();
    const test::Rgba8Image shielded = Crop(kX, kY, kW, kH);

    ActorModelSet* set = nullptr;
    ASSERT_NO_FATAL_FAILURE(PlayTheHandSequence(*local, set));
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    RedrawAtFixedClock();
    EXPECT_GT(test::PixelsOutside(Crop(kX, kY, kW, kH), shielded, 2), kW * kH / 200)
        << "the sequence's hand items are not drawn";

    world_->With([&](::gameserver::ServerWorld& w) {
        w.AnimateLocalPlayer(::gameserver::AnimationField{{-1, -1, -1, -1}, 0});
        return 0;
    });
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] {
        set = local->Models();
        return set && set->action.current.animationId == -1 && Plays(*local, kIdleSequence) &&
               local->display->IsReadyToDraw();
    })) << State()
        << " action " << (set ? set->action.current.animationId : -2);
    const EntityModelComposer& composer = local->appearanceModel->composer;
    EXPECT_FALSE(composer.mainHand.active);
    EXPECT_FALSE(composer.offHand.active);
    ASSERT_GT(composer.slots.size(), 5u);
    EXPECT_EQ(composer.slots[3], (AppearanceSlot{-1, -1})) << "the sword stayed in the main hand";
    EXPECT_EQ(composer.slots[5], (AppearanceSlot{-1, 5})) << "the shield did not come back";
    AssetHandle<Model> after;
    ASSERT_EQ(local->BuildModel(after), LoadStatus::kReady);
    EXPECT_EQ(after.value.Get(), plain.value.Get()) << "the plain look's composite was not the one kept";
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    EXPECT_LE(test::PixelsOutside(Crop(kX, kY, kW, kH), shielded, 2), kW * kH / 1000)
        << "the player is not drawn as before the sequence";
}

// A projectile the server sends from two tiles west of the player (the
// lake bridge's east end, so it starts over the deck) to six
// tiles east, 320 units up, starting 120 ticks on and lasting 140: 60 ticks
// after its start it is drawn in flight where the golden shows it, and it
// leaves the scene when it lands.
// Two spot effects in flight: the glow's disc mesh and the sparkle, whose
// model is camera-facing quads alone.
TEST_F(ActorsApp, AProjectileInFlightIsDrawnWhereTheGoldenShowsIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The sparkle is a few pixels across: its shot is only the ground around it.
    struct Case {
        int32_t effectId;
        const char* golden;
        bool aroundIt;
    };
    for (const Case& c : {Case{1, "actors_projectile", false}, Case{0, "actors_projectile_sparkle", true}}) {
        SCOPED_TRACE(c.golden);
        ASSERT_NO_FATAL_FAILURE(Pin(20));
        const ::gameserver::PathTile at =
            world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
        ::gameserver::MovingEffectRequest r;
        r.effectId = c.effectId;
        r.startX = (at.x - 2) * 2 + 1;
        r.startZ = at.z * 2 + 3;
        r.endDx = 16;
        r.valueA = 120;  // time for the wanderers to come to rest
        r.valueB = 260;
        r.valueE = 320;
        r.valueF = 320;
        // The effect's model first, so that the flight is drawn from its
        // first tick however slowly the machine builds it.
        LoadStatus effect = LoadStatus::kNotYet;
        ASSERT_TRUE(Until([&] {
            SharedRef<Model> m;
            effect = app->world.projectileDisplays.effectModel(c.effectId, m);
            return effect == LoadStatus::kReady;
        })) << "the effect's model: "
            << static_cast<int>(effect) << "\n"
            << LogText();
        RedrawAtFixedClock();
        const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);
        ASSERT_TRUE(world_->Send(::gameserver::kMovingEffectOpcode, ::gameserver::MovingEffectPayload(r)));
        // It waits for the server cycle it came in to end.
        ASSERT_TRUE(world_->Cycle());
        ProjectileList& list = app->world.actors.projectiles;
        auto tick = [&] { return app->world.camera.lastEntityTick; };
        const Projectile* p = nullptr;
        ASSERT_TRUE(Until([&] {
            p = list.Size() == 1 ? list.Items().front().Get() : nullptr;
            return p && p->started;
        })) << "projectiles "
            << list.Size() << ", effect " << (p ? static_cast<int>(p->effect) : -1) << "\n"
            << LogText();
        ASSERT_TRUE(Until([&] { return AtRest() && Animating(); })) << State();
        ASSERT_LT(tick(), p->startTick + 59) << "the wanderers took the whole delay to rest";
        ASSERT_TRUE(Until([&] { return tick() >= p->startTick + 59; }));
        ASSERT_NO_FATAL_FAILURE(Restart(20));
        ASSERT_EQ(tick(), p->startTick + 60) << "a frame ran more than one tick";
        const ProjectileEntity* shown = app->world.projectileDisplays.Find(p);
        ASSERT_TRUE(shown && shown->model) << "in flight without its model";
        EXPECT_TRUE(const_cast<ProjectileEntity*>(shown)->IsReadyToDraw());
        EXPECT_EQ(shown->Node()->localPosition[0], p->position[0]);
        EXPECT_GT(p->position[0], (at.x - 2) * 512 + 256) << "not on its way east";
        RedrawAtFixedClock();
        // The effect where the projectile is, on ground that showed none before.
        int sx = 0, sy = 0;
        ASSERT_TRUE(OnScreen(p->position[0], p->position[1], p->position[2], sx, sy));
        EXPECT_GT(
            test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), sx, sy), Around(before, sx, sy), 2),
            8)
            << "nothing drawn at " << sx << ", " << sy;
        if (c.aroundIt)
            ASSERT_NO_FATAL_FAILURE(CompareCrop(c.golden, std::clamp(sx - 40, 0, kWidth - 80),
                                                std::clamp(sy - 30, 0, kHeight - 60), 80, 60));
        else
            ASSERT_NO_FATAL_FAILURE(CompareCrop(c.golden, 440, 160, 400, 300));
        ASSERT_TRUE(Until([&] { return list.Size() == 0; }));
        Frame();
        EXPECT_EQ(app->world.projectileDisplays.Size(), 0u) << "a landed projectile stayed in the scene";
    }
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// A walk-here click leaves the game's marker model on the clicked tile's
// ground, grown in by its fade, with the marker sprite floating over it,
// its pulse held halfway for the golden and bobbing 8 pixels between its
// ends; the next click shrinks it away and the world step takes it once it
// has faded out.
TEST_F(ActorsApp, AClickedSpotKeepsTheMarkerModelOnItsGroundAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    AppMiniMenuHost& host = *app->interfaces.menuHost;
    host.MarkDestination((at.x + 2) * 512, at.z * 512, 0);
    const GroundMarkerList& list = app->world.actors.groundMarkers;
    ASSERT_EQ(list.markers.size(), 1u);
    const GroundMarker* first = list.markers[0].get();
    const GroundMarkerDisplays& shown = app->world.groundMarkerDisplays;
    ASSERT_TRUE(Until([&] {
        const GroundMarkerEntity* e = shown.Find(first);
        return e && e->model && e->model->State() == kModelReady && e->fade >= 1.0f;
    })) << LogText();
    // The sprite's frames come in through the sprite store like any other.
    SpriteStore& sprites = *app->interfaces.spriteStore;
    ASSERT_TRUE(Until([&] {
        const SharedRef<SpriteFrameList> frames = sprites.Load(first->spriteId, true);
        return frames && !frames->frames.empty() && frames->frames[0].texture &&
               frames->frames[0].texture->IsValid();
    })) << "sprite "
        << first->spriteId;
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    // The pulse runs on the frame clock's real milliseconds: held still.
    GroundMarker& held = *app->world.actors.groundMarkers.markers[0];
    auto hold = [&held](float k) {
        held.pulse.startTime = held.pulse.endTime = 0;
        held.pulse.startValue = held.pulse.target = k;
    };
    hold(0.5f);
    RedrawAtFixedClock();
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(first->node[0], first->node[1], first->node[2], sx, sy));
    EXPECT_GT(
        test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), sx, sy), Around(before, sx, sy), 2), 30)
        << "no marker at " << sx << ", " << sy;
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_ground_marker", std::clamp(sx - 100, 0, kWidth - 200),
                                        std::clamp(sy - 75, 0, kHeight - 150), 200, 150));
    int px = 0, py = 0;
    ASSERT_TRUE(OnScreen(first->node[0], first->node[1] + held.spriteHeight, first->node[2], px, py));
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_ground_marker_sprite", std::clamp(px - 20, 0, kWidth - 40),
                                        std::clamp(py - 30, 0, kHeight - 40), 40, 40));
    // The highest row near the sprite's point that the sprite changed.
    auto spriteTop = [&](float k) {
        hold(k);
        RedrawAtFixedClock();
        const test::Rgba8Image now = test::ReadWindow(kWidth, kHeight);
        for (int y = std::max(py - 40, 0); y < std::min(py + 10, kHeight); ++y)
            for (int x = std::max(px - 8, 0); x < std::min(px + 8, kWidth); ++x) {
                const size_t at = (size_t(y) * kWidth + x) * 4;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(now.pixels[at + c]) - int(before.pixels[at + c])) > 16) return y;
            }
        return -1;
    };
    const int low = spriteTop(0.0f), high = spriteTop(1.0f);
    ASSERT_GE(low, 0) << "no sprite near " << px << ", " << py;
    ASSERT_GE(high, 0);
    EXPECT_GE(low - high, 8) << "the pulse's top does not bounce";
    EXPECT_LE(low - high, 10);
    hold(0.5f);
    // The mark is for the player's eye: no water shows it.
    GroundMarkerEntity& marker = const_cast<GroundMarkerEntity&>(*shown.Find(first));
    RendererPasses& passes = *app->render.renderer->passes;
    EXPECT_GT(Queued(marker, passes.mainColour), 0u);
    EXPECT_EQ(Queued(marker, passes.reflection), 0u) << "the marker shows in the water";

    host.MarkDestination((at.x - 2) * 512, at.z * 512, 0);
    ASSERT_EQ(list.markers.size(), 2u);
    EXPECT_TRUE(list.markers[0]->fadingOut);
    ASSERT_TRUE(Until([&] { return list.markers.size() == 1 && shown.Size() == 1; }));
    EXPECT_EQ(shown.Find(first), nullptr) << "the faded marker stayed in the scene";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The sprite store's slots come from start-up record 3's sprite ids: its
// first list, then its second, the thirteenth slot none (the default data
// puts the world texts' font, the plain font 0, in slot 2, the click
// marker, sprite 36, in slot 3, the minimap's edge arrows,
// sprite 35, in slot 4, its target-marker icons, sprite 32, in slot 5, and the chat's
// markup crowns, sprite 44, in slot 7). The server then
// marks an NPC in view with the yellow icon and a tile two east of the
// player with the red one: both stand where the golden shows them, the
// point on its ground, and a cleared slot takes its icon away.
TEST_F(ActorsApp, TargetMarkersStandOverTheirTargetsAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SpriteStore* store = app->interfaces.spriteStore.get();
    ASSERT_TRUE(store && store->Enabled());
    std::vector<int32_t> ids;
    for (const SpriteSlot& slot : store->slots) ids.push_back(slot.spriteId);
    EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 0, 36, 35, 32, 7, 44, -1, -1, -1, -1, -1}));
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);

    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    // The first listed NPC whose head the view shows.
    int32_t shownNpc = -1;
    int nx = 0, ny = 0;
    for (int32_t index : app->world.actors.npcs.localList) {
        const std::shared_ptr<NpcEntity> n = app->world.actors.npcs.Find(index);
        if (!n || !n->display || !n->display->instance) continue;
        const float* w = n->display->node->GetWorldPosition();
        if (OnScreen(w[0], w[1] + n->display->instance->bounds.max[1] + 96.0f, w[2], nx, ny) && nx > 40 &&
            nx < kWidth - 40 && ny > 40 && ny < kHeight - 40) {
            shownNpc = index;
            break;
        }
    }
    ASSERT_NE(shownNpc, -1) << "no NPC in view";
    ::gameserver::MarkerRequest npc;
    npc.slot = 1;
    npc.kind = 1;
    npc.entityIndex = shownNpc;
    npc.value = 0xFFFFFFFFu;
    ::gameserver::MarkerRequest tile;
    tile.slot = 2;
    tile.kind = 2;
    tile.frame = 1;
    tile.tileX = at.x + 2;
    tile.tileZ = at.z;
    tile.tileExtra = 20;
    tile.value = 0xFFFFFFFFu;
    ASSERT_TRUE(world_->Send({{::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(npc)},
                              {::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(tile)}}));
    TargetMarkerSet& markers = app->world.actors.targetMarkers;
    ASSERT_TRUE(Until([&] {
        return markers.markers[1] && markers.markers[1]->attached && markers.markers[2] &&
               markers.markers[2]->placed;
    })) << LogText();
    EXPECT_EQ(markers.markers[1]->target.lock(), app->world.actors.npcs.Find(shownNpc));
    EXPECT_EQ(markers.markers[2]->x, static_cast<float>((at.x + 2) * 512 + 256));
    EXPECT_EQ(markers.markers[2]->level, 0);
    // The farmer's pail shines with the environment map, which blends in
    // over real time whenever the viewer's environment changes.
    ASSERT_TRUE(SettleEnvironment());
    // The point blinks ten ticks on and ten off: the shot is in a shown tick.
    ASSERT_TRUE(Until([&] { return app->world.camera.lastEntityTick % 20 == 3; }));
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    // The chimney's smoke reaches into the NPC's shot and moves with the
    // real clock: pinned as the window goldens pin it.
    const bool pinned = PinParticles();
    RedrawAtFixedClock();
    // Each icon over its own target: the NPC's just under its head's point,
    // the tile's on its ground.
    const test::Rgba8Image marked = test::ReadWindow(kWidth, kHeight);
    EXPECT_GT(test::PixelsOutside(Around(marked, nx, ny + 6), Around(before, nx, ny + 6), 2), 30)
        << "no icon over the NPC at " << nx << ", " << ny;
    int tx = 0, ty = 0;
    ASSERT_TRUE(OnScreen(markers.markers[2]->x, markers.markers[2]->ground, markers.markers[2]->z, tx, ty));
    EXPECT_GT(test::PixelsOutside(Around(marked, tx, ty + 6), Around(before, tx, ty + 6), 2), 30)
        << "no icon on the tile at " << tx << ", " << ty;
    // Each icon with the ground around it: a missing icon is most of what
    // these small shots hold.
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_marker_npc", std::clamp(nx - 60, 0, kWidth - 120),
                                        std::clamp(ny - 40, 0, kHeight - 100), 120, 100));
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_marker_tile", std::clamp(tx - 60, 0, kWidth - 120),
                                        std::clamp(ty - 40, 0, kHeight - 100), 120, 100));
    if (pinned) app->render.renderer->particles->held = false;

    ::gameserver::MarkerRequest off;
    off.slot = 1;
    ASSERT_TRUE(world_->Send(::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(off)));
    ASSERT_TRUE(Until([&] { return !markers.markers[1]; }));
    EXPECT_TRUE(markers.markers[2]) << "another slot went too";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// A point marker naming the default data's arrow model hangs an arrow at
// the player's feet that points along the ground at its tile; a point past
// its reach keeps its arrow but does not draw it.
TEST_F(ActorsApp, ATargetArrowAtThePlayersFeetPointsAtItsTileAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    RedrawAtFixedClock();
    const test::Rgba8Image before = test::ReadWindow(kWidth, kHeight);
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    ::gameserver::MarkerRequest east;
    east.slot = 4;
    east.kind = 2;
    east.tileX = at.x + 4;
    east.tileZ = at.z;
    east.tileExtra = 20;
    east.value = 11;  // the arrow's model
    ::gameserver::MarkerRequest far;
    far.slot = 5;
    far.kind = 2;
    far.tileX = at.x;
    far.tileZ = at.z + 6;
    far.tileExtra = 2;
    far.value = 11;
    ASSERT_TRUE(world_->Send({{::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(east)},
                              {::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(far)}}));
    TargetMarkerSet& markers = app->world.actors.targetMarkers;
    const TargetArrowDisplays& shown = app->world.targetArrowDisplays;
    ASSERT_TRUE(Until([&] {
        if (!markers.arrows[4] || !markers.arrows[5]) return false;
        const TargetArrowEntity* e = shown.Find(markers.arrows[4].get());
        return e && e->model && e->model->State() == kModelReady && shown.Size() == 2;
    })) << LogText();
    EXPECT_NEAR(markers.arrows[4]->worldAngle, 1.5707964f, 1e-3f) << "not pointing east";
    EXPECT_TRUE(shown.Find(markers.arrows[4].get())->shown);
    EXPECT_FALSE(shown.Find(markers.arrows[5].get())->shown) << "drawn past its reach";
    ASSERT_NO_FATAL_FAILURE(Restart(20));
    RedrawAtFixedClock();
    const std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local);
    float feet[3];
    local->GetDrawPosition(feet);
    // The arrow's point, 400 units east of the player's feet.
    int px = 0, py = 0;
    ASSERT_TRUE(OnScreen(feet[0] + 400.0f, feet[1], feet[2], px, py));
    EXPECT_GT(
        test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), px, py), Around(before, px, py), 2), 20)
        << "no arrow point at " << px << ", " << py;
    int cx = 0, cy = 0;
    ASSERT_TRUE(OnScreen(feet[0], feet[1], feet[2], cx, cy));
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_target_arrow", std::clamp(cx - 150, 0, kWidth - 300),
                                        std::clamp(cy - 100, 0, kHeight - 200), 300, 200));
    // The pointer is for the player's eye: no water shows it and it casts no shadow.
    TargetArrowEntity& arrow = const_cast<TargetArrowEntity&>(*shown.Find(markers.arrows[4].get()));
    RendererPasses& passes = *app->render.renderer->passes;
    ShadowCascadePass cascade(0, nullptr);
    EXPECT_GT(Queued(arrow, passes.mainColour), 0u);
    EXPECT_EQ(Queued(arrow, passes.reflection), 0u) << "the arrow shows in the water";
    EXPECT_EQ(Queued(arrow, cascade), 0u) << "the arrow casts a shadow";
    ::gameserver::MarkerRequest off;
    off.slot = 4;
    ASSERT_TRUE(world_->Send(::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(off)));
    ASSERT_TRUE(Until([&] { return !markers.arrows[4] && shown.Size() == 1; }));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The player's head: the default data's kits name the head and jaw as their
// head models, which the head composite gathers apart from the body; the
// composite is kept under the look like the body's.
TEST_F(ActorsApp, ThePlayersHeadIsComposedFromItsKitsHeadModels) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local =
        app->world.actors.players.Player(app->world.actors.players.localIndex);
    ASSERT_TRUE(local && local->display && local->display->instance) << State();
    AssetHandle<Model> head;
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(Until([&] {
        status = local->BuildHeadModel(head);
        return status != LoadStatus::kNotYet && head.value && head.value->State() == kModelReady;
    })) << static_cast<int>(status)
        << "\n"
        << LogText();
    ASSERT_EQ(status, LoadStatus::kReady);
    const Model& h = *head.value;
    ASSERT_TRUE(local->display->models && local->display->models->cacheA.model);
    const Model& body = *local->display->models->cacheA.model;
    ASSERT_GT(h.meshes.Size(), 0u);
    EXPECT_NE(&h, &body);
    // The head sits at the top of the body, inside its bounds.
    EXPECT_LT(h.bounds.max[1] - h.bounds.min[1], (body.bounds.max[1] - body.bounds.min[1]) / 2)
        << "the head composite holds the body";
    EXPECT_GE(h.bounds.min[1], body.bounds.min[1] - 1.0f);
    EXPECT_LE(h.bounds.max[1], body.bounds.max[1] + 1.0f);
    ASSERT_TRUE(local->appearanceModel);
    int heads = 0;
    for (const AppearanceCacheEntry& e : local->appearanceModel->HeadCache()) heads += e.stamp != -1;
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(local->appearanceModel->HeadCache()[0].model.Get(), &h);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The server puts the glow's spot effect on the test account's player: the
// effect is built under the player's node and drawn at the player, and it
// is let go once its animation has played.
TEST_F(ActorsApp, ASpotEffectOnThePlayerIsDrawnAtThePlayer) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    LoadStatus effect = LoadStatus::kNotYet;
    ASSERT_TRUE(Until([&] {
        SharedRef<Model> m;
        effect = app->world.actors.services.spotEffectModel(1, m);
        return effect == LoadStatus::kReady;
    })) << static_cast<int>(effect)
        << "\n"
        << LogText();
    ASSERT_TRUE(Until([&] { return AtRest() && Animating(); })) << State();
    const std::shared_ptr<PlayerEntity> player = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(player);
    ::gameserver::SpotEffectRequest r;
    r.target.kind = ::gameserver::EffectTarget::kPlayer;
    r.target.index = player->GetIndex();
    r.slot = 1;
    r.effectId = 1;
    r.height = 40;
    ASSERT_TRUE(world_->Send(::gameserver::kSpotEffectOpcode, ::gameserver::SpotEffectPayload(r)));
    ASSERT_TRUE(world_->Cycle());
    SharedRef<SpotEffectEntity> shown;
    ASSERT_TRUE(Until([&] {
        shown = player->spotEffectEntities[1];
        return shown && shown->IsReadyToDraw();
    })) << "effect "
        << player->spotEffects[1].effectId << ", built " << static_cast<bool>(shown) << "\n"
        << LogText();
    EXPECT_EQ(shown->node->parent, player->display->node);
    const Vec3f at = shown->GetWorldPosition();
    // The same frame without the effect's model, then with it.
    shown->drawSuppressed = true;
    RedrawAtFixedClock();
    const test::Rgba8Image without = test::ReadWindow(kWidth, kHeight);
    shown->drawSuppressed = false;
    RedrawAtFixedClock();
    ASSERT_EQ(player->spotEffectEntities[1].Get(), shown.Get()) << "the effect ended before it was drawn";
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(at.x, at.y, at.z, sx, sy));
    EXPECT_GT(
        test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), sx, sy), Around(without, sx, sy), 2), 8)
        << "nothing drawn at " << sx << ", " << sy;
    shown.Reset();
    // Effect -1 takes it away.
    r.effectId = -1;
    ASSERT_TRUE(world_->Send(::gameserver::kSpotEffectOpcode, ::gameserver::SpotEffectPayload(r)));
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] { return !player->spotEffectEntities[1]; })) << "the effect stayed";
}

// Spot effects 0 and 3 both show the sparkle, model 7: effect 3 as the file
// has it under the default lightness 64, effect 0 through its record's
// vertical scale 64/128 and lightness 0 (opcode 7 with -64). Each effect's
// model is its own, built once and served again as ready.
TEST_F(ActorsApp, ASpotEffectsModelIsBuiltFromItsDefinition) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    SharedRef<Model> plain, edited;
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(Until([&] {
        status = app->world.actors.services.spotEffectModel(3, plain);
        return status == LoadStatus::kReady;
    })) << static_cast<int>(status)
        << "\n"
        << LogText();
    ASSERT_EQ(app->world.actors.services.spotEffectModel(0, edited), LoadStatus::kReady)
        << "the model file is there: the build is at once";
    ASSERT_TRUE(plain && edited);
    EXPECT_NE(plain.Get(), edited.Get());
    SharedRef<Model> again;
    ASSERT_EQ(app->world.projectileDisplays.effectModel(0, again), LoadStatus::kReady);
    EXPECT_EQ(again.Get(), edited.Get()) << "served from the definitions' cache";

    // The file's three quads stand at heights 120, 160 and 90 with colours
    // 0x2160, 0x2170, 0x2170 (lightness 96 and 112).
    struct Quad {
        float height;
        uint16_t plainColour, editedColour;
    };
    const Quad quads[] = {{120, 0x2130, 0x2100}, {160, 0x2138, 0x2100}, {90, 0x2138, 0x2100}};
    for (const SharedRef<Model>* m : {&plain, &edited}) {
        ASSERT_EQ((*m)->billboards.Size(), 1u);
        const BillboardGeometry& g = (*m)->billboards[0]->Geometry();
        ASSERT_EQ(g.QuadCount(), 3u);
        ASSERT_EQ(g.VertexCount(), 12u);
        const bool isEdited = m == &edited;
        for (uint32_t q = 0; q < 3; ++q) {
            const float height = isEdited ? quads[q].height * 0.5f : quads[q].height;
            EXPECT_EQ(g.quadColours[q], isEdited ? quads[q].editedColour : quads[q].plainColour)
                << (isEdited ? "edited" : "plain") << " quad " << q;
            for (uint32_t v = 4 * q; v < 4 * q + 4; ++v)
                EXPECT_FLOAT_EQ(g.vertices[v].centre[1], height)
                    << (isEdited ? "edited" : "plain") << " vertex " << v;
        }
    }
}

// The default sparkle's definition plays it held, over a sequence that a
// step ends: put on the player, it goes when the player walks off, while
// the glow, an ordinary effect, goes along. Both wait a long delay, so
// neither ends by itself.
TEST_F(ActorsApp, AWalkEndsTheHeldSparkleOnThePlayerButNotTheGlow) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    ASSERT_TRUE(Until([&] { return AtRest() && Animating(); })) << State();
    const std::shared_ptr<PlayerEntity> player = app->world.localPlayer.GetPlayer();
    ASSERT_TRUE(player);
    struct Put {
        int32_t slot, effectId;
        bool endsWithAStep;
    };
    const Put puts[] = {{0, 0, true}, {2, 1, false}};
    for (const Put& p : puts) {
        ::gameserver::SpotEffectRequest r;
        r.target.kind = ::gameserver::EffectTarget::kPlayer;
        r.target.index = player->GetIndex();
        r.slot = p.slot;
        r.effectId = p.effectId;
        r.delay = 3000;
        ASSERT_TRUE(world_->Send(::gameserver::kSpotEffectOpcode, ::gameserver::SpotEffectPayload(r)));
    }
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] {
        for (const Put& p : puts) {
            const SharedRef<SpotEffectEntity>& e = player->spotEffectEntities[static_cast<size_t>(p.slot)];
            if (!e || e->Definition() == nullptr) return false;
        }
        return true;
    })) << LogText();
    const ::gameserver::PathTile at = world_->With([](::gameserver::ServerWorld& w) { return w.Local().at; });
    ASSERT_TRUE(world_->WalkLocalPlayer({{at.x + 2, at.z}}));
    ASSERT_TRUE(world_->Cycle());
    ASSERT_TRUE(Until([&] { return !player->pathQueue.Empty(); })) << State();
    for (const Put& p : puts)
        EXPECT_EQ(!player->spotEffectEntities[static_cast<size_t>(p.slot)], p.endsWithAStep)
            << "effect " << p.effectId << " in slot " << p.slot;
}

// Each frame every player and NPC gives its draw priority, and of those on
// one tile that share the top one only the last visited stays uncrowded:
// the world's plain villagers and farmers give 402, a target marker on one
// raises it by 2048 (and every other player by 2048 too), and the local
// player's 0x7fff stands over any NPC on its own tile.
TEST_F(ActorsApp, TheNpcsOnOneTileAreCrowdedByTheirDrawPriorities) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ActorList& actors = app->world.actors;
    const std::shared_ptr<PlayerEntity> player = actors.players.Player(actors.players.localIndex);
    ASSERT_TRUE(player) << State();
    std::shared_ptr<PlayerEntity> second;
    for (int32_t i : actors.players.localList)
        if (i != actors.players.localIndex) second = actors.players.Player(i);
    ASSERT_TRUE(second) << State();
    // The first three NPCs in the table's order, which the crowding visits.
    std::vector<std::shared_ptr<NpcEntity>> npcs;
    for (int32_t i : actors.npcs.localList)
        if (npcs.size() < 3) npcs.push_back(actors.npcs.Find(i));
    ASSERT_EQ(npcs.size(), 3u) << State();
    const float px = player->position[0], py = player->position[1], pz = player->position[2];
    // All three put down on one tile centre, standing still.
    auto putOn = [&](float x, float z) {
        for (const std::shared_ptr<NpcEntity>& npc : npcs) {
            npc->Teleport({player->level, x, py, z}, true);
            npc->CancelSmoothing();
            npc->actionSequence = -1;
        }
        player->actionSequence = -1;
        Frame();
    };
    auto expect = [&](const char* what, const std::vector<int16_t>& priorities,
                      const std::vector<bool>& crowded) {
        for (size_t i = 0; i < npcs.size(); ++i) {
            EXPECT_EQ(npcs[i]->crowdingPriority, priorities[i]) << what << ": NPC " << npcs[i]->GetIndex();
            EXPECT_EQ(npcs[i]->crowded, crowded[i]) << what << ": NPC " << npcs[i]->GetIndex();
        }
        EXPECT_EQ(player->crowdingPriority, 0x7fff) << what;
        EXPECT_FALSE(player->crowded) << what;
    };

    putOn(px + 512.0f, pz);
    expect("three plain NPCs", {402, 402, 402}, {true, true, false});
    EXPECT_EQ(second->crowdingPriority, 306) << "a plain player";

    ::gameserver::MarkerRequest marker;
    marker.slot = 1;
    marker.kind = 1;
    marker.entityIndex = npcs[0]->GetIndex();
    marker.value = 0xFFFFFFFFu;
    ASSERT_TRUE(world_->Send(::gameserver::kSetMarkerOpcode, ::gameserver::MarkerPayload(marker)));
    TargetMarkerSet& markers = actors.targetMarkers;
    ASSERT_TRUE(Until([&] { return markers.markers[1] != nullptr; })) << LogText();
    putOn(px + 512.0f, pz);
    expect("the first NPC marked", {2450, 402, 402}, {false, true, true});
    EXPECT_EQ(second->crowdingPriority, 306 + 2048) << "a player, with one marker held";

    putOn(px, pz);
    expect("on the local player's tile", {2450, 402, 402}, {true, true, true});
}

// A player in display mode 1 is hidden: its draw priority is 0xffff, so no
// view draws it and the crowding passes over it; mode 0 shows it again.
TEST_F(ActorsApp, APlayerInDisplayMode1IsNeitherDrawnNorCrowded) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(Pin(20));
    ActorList& actors = app->world.actors;
    const std::shared_ptr<PlayerEntity> player = actors.players.Player(actors.players.localIndex);
    ASSERT_TRUE(player && player->display) << State();
    RendererPasses& passes = *app->render.renderer->passes;
    const float* at = player->display->node->GetWorldPosition();
    int sx = 0, sy = 0;
    ASSERT_TRUE(OnScreen(at[0], at[1] + 100.0f, at[2], sx, sy));
    RedrawAtFixedClock();
    const test::Rgba8Image shown = test::ReadWindow(kWidth, kHeight);
    EXPECT_GT(Queued(*player->display, passes.mainColour), 0u);

    auto dress = [&](int32_t displayMode) {
        world_->With([&](::gameserver::ServerWorld& w) {
            ::gameserver::Appearance look = ::gameserver::DefaultFigure(w.Local().name, 0);
            look.displayMode = displayMode;
            w.DressLocalPlayer(look);
            return 0;
        });
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        ASSERT_TRUE(Until([&] { return player->displayMode == displayMode; })) << State();
        ASSERT_NO_FATAL_FAILURE(Pin(20));
    };
    ASSERT_NO_FATAL_FAILURE(dress(1));
    EXPECT_EQ(player->crowdingPriority, -1);
    EXPECT_FALSE(player->crowded);
    EXPECT_EQ(Queued(*player->display, passes.mainColour), 0u) << "a hidden player is drawn";
    RedrawAtFixedClock();
    const test::Rgba8Image hidden = test::ReadWindow(kWidth, kHeight);
    EXPECT_GT(test::PixelsOutside(Around(hidden, sx, sy), Around(shown, sx, sy), 2), 100)
        << "the player still shows at " << sx << ", " << sy;
    // The ground where the player stood, with nobody on it.
    ASSERT_NO_FATAL_FAILURE(CompareCrop("actors_player_hidden", std::clamp(sx - 60, 0, kWidth - 120),
                                        std::clamp(sy - 60, 0, kHeight - 120), 120, 120));

    ASSERT_NO_FATAL_FAILURE(dress(0));
    EXPECT_EQ(player->crowdingPriority, 0x7fff);
    EXPECT_GT(Queued(*player->display, passes.mainColour), 0u);
    RedrawAtFixedClock();
    EXPECT_GT(
        test::PixelsOutside(Around(test::ReadWindow(kWidth, kHeight), sx, sy), Around(hidden, sx, sy), 2),
        100)
        << "the player did not come back";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

}  // namespace
}  // namespace kel
