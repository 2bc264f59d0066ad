// The world through the application: the loopback game server names a region
// after the game login, and the client streams, decodes and builds the
// squares of its window from the update server's map data, answers ground
// heights from them and hides the house's roof over the player; the
// server's own world then reaches the client cycle by cycle.
#include "app/world_loopback_fixture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "net/packet_handler_owner.h"
#include "platform/input_event_dispatch.h"
#include "world/actors/camera/camera_math.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

using test::kMiddleSquare;
using test::kSquare;
using test::WorldLoopback;

TEST_F(WorldLoopback, AfterTheLoginEverySquareOfTheWindowIsBuilt) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    WorldScene& scene = *Scene();
    EXPECT_EQ((std::vector<int32_t>{scene.minX, scene.minZ, scene.maxX, scene.maxZ}),
              (std::vector<int32_t>{49, 49, 51, 51}));
    EXPECT_EQ(scene.streaming.size(), 9u);
    for (const StreamingEntry& e : scene.streaming) {
        const MapSquare& square = *scene.GetSquareCell(e.x, e.z).square;
        ASSERT_NE(square.terrain, nullptr);
        EXPECT_TRUE(square.terrain->IsSettled());
        EXPECT_FALSE(square.terrain->empty) << e.x << " " << e.z << ": the update server holds every square";
        EXPECT_FALSE(square.terrain->drawables.empty());
    }
    EXPECT_EQ(scene.GetSquareCell(kMiddleSquare, kMiddleSquare).square->currentBand, 0);
    // The frame's entity update runs the terrain's fade-in to its end.
    const TerrainData& middle = *scene.GetSquareCell(kMiddleSquare, kMiddleSquare).square->terrain;
    EXPECT_TRUE(RunUntil([&] { return middle.fadeActive == 0 && middle.fade == 0.0f; })) << middle.fade;
    EXPECT_EQ(scene.counts.squaresCompleted, 9u);
    EXPECT_NE(LogText().find("World scene: 9 squares built in "), std::string::npos);
    // The cycle tickets hear the client state: entering the game set their base.
    ASSERT_TRUE(app->world.cycleTickets);
    EXPECT_EQ(CycleTicketRegistry::Instance(), app->world.cycleTickets.get());
    EXPECT_EQ(app->world.cycleTickets->base, 1u);
}

TEST_F(WorldLoopback, GroundHeightsMatchTheMapSource) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    // Tiles of 50_50.txt (height bytes times 32): grass, the bridge's planks
    // on level 1, the lake's surface, and a tile of the next square west.
    struct Case {
        int32_t level, square, tileX, tileZ;
        bool onWater;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 50, 40, 10, false, 96},
        {0, 50, 60, 60, false, 96},
        {1, 50, 10, 32, false, 160},
        {0, 50, 10, 30, true, 0},
        {0, 49, 40, 10, false, 96},
        // The lake's middle and its sand shore: the bed at the reference
        // both ways, the shore above the body's surface (48).
        {0, 50, 16, 32, false, 0},
        {0, 50, 16, 32, true, 0},
        {0, 50, 2, 32, false, 96},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Height(c.level, c.square, c.tileX, c.tileZ, c.onWater), c.expected)
            << c.level << " " << c.square << " " << c.tileX << " " << c.tileZ;
    // The lake's water is its body, not the terrain's: the terrain's surface
    // there is the bed. The house's roof one storey over its floor.
    EXPECT_EQ(Height(0, 50, 10, 30, false), Height(0, 50, 10, 30, true));
    EXPECT_EQ(Height(1, 50, 50, 43, false) - Height(0, 50, 50, 43, false), 960);
    // The renderer's question: four levels and the ceiling at a tile.
    int32_t heights[5];
    const float p[3] = {(50 * kSquare + 40) * 512.0f + 10, 0, (50 * kSquare + 10) * 512.0f + 10};
    ASSERT_TRUE(app->world.worldState->GetGroundHeights(heights, p));
    EXPECT_EQ(heights[0], 96);
    EXPECT_EQ(heights[4], heights[3] + 4096);
    // Tile flags: the bridge on level 1 and the house's roof.
    EXPECT_TRUE(Scene()->grid.IsBridgeTile(50 * kSquare + 10, 50 * kSquare + 32));
    EXPECT_TRUE(Scene()->grid.IsRoofTile(0, 50 * kSquare + 50, 50 * kSquare + 43));
}

TEST_F(WorldLoopback, TheRoofIsHiddenWhileThePlayerStandsInTheHouse) {
    // The house's floor is tiles 48..55 x 40..47 of square 50; its roof is on level 1.
    const int32_t roofX = 50 * kSquare + 50, roofZ = 50 * kSquare + 43;
    ASSERT_NO_FATAL_FAILURE(StartGameServerWith(
        {"--region-at", std::to_string(50 * kSquare + 51), std::to_string(50 * kSquare + 44)}));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    app->render.graphicsSettings->removeRoof->value = 0;
    StepFrame();
    EXPECT_FALSE(Scene()->roofHide.enabled) << "RemoveRoof is off";
    app->render.graphicsSettings->removeRoof->value = 2;
    StepFrame();
    EXPECT_TRUE(Scene()->roofHide.IsHiddenChecked(1, roofX, roofZ));
    EXPECT_TRUE(Scene()->roofHide.IsHiddenChecked(1, 50 * kSquare + 48, 50 * kSquare + 40))
        << "the roof's corner";
    EXPECT_FALSE(Scene()->roofHide.IsHiddenChecked(1, 50 * kSquare + 10, 50 * kSquare + 10))
        << "far from the house";
    EXPECT_FALSE(Scene()->roofHide.IsHiddenChecked(0, roofX, roofZ)) << "the player's own level";
    // The player is put down outside the house.
    PlayerSlot* slot = app->world.localPlayer.GetSlot();
    ASSERT_TRUE(slot && slot->player);
    slot->player->Teleport({0, static_cast<float>((50 * kSquare + 40) * 512 + 256), 0,
                            static_cast<float>((50 * kSquare + 20) * 512 + 256)},
                           true);
    StepFrame();
    EXPECT_FALSE(Scene()->roofHide.IsHiddenChecked(1, roofX, roofZ));
}

TEST_F(WorldLoopback, ABadCheckByteMakesNoScene) {
    ASSERT_NO_FATAL_FAILURE(StartGameServerWith({"--region-check-byte", "4"}));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    for (int i = 0; i < 100; ++i) StepFrame();
    EXPECT_EQ(Scene(), nullptr);
    EXPECT_EQ(app->world.worldState->scenesMade, 0u);
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

TEST_F(WorldLoopback, ASecondRegionWhileSquaresDecodeReplacesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(StartGameServerWith({"--region-again-ms", "20"}));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return Scene() != nullptr && Scene()->minX == 50; })) << Describe();
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    EXPECT_EQ(app->world.worldState->worlds.size(), 1u);
    EXPECT_EQ(app->world.worldState->scenesMade, 2u);
    // The second change carries no player block: the player stays in square
    // 50, and the window is clipped to the new scene's squares 50..52.
    EXPECT_EQ(Scene()->window, (std::array<int32_t, 4>{50, 49, 51, 51}));
    EXPECT_FALSE(Scene()->GetSquareCell(51, 50).square->terrain->drawables.empty());
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

TEST_F(WorldLoopback, SquaresTheUpdateServerLacksAreLoggedAndBuildWithoutGround) {
    ASSERT_NO_FATAL_FAILURE(
        StartGameServerWith({"--region-at", std::to_string(71 * 64 + 32), std::to_string(71 * 64 + 32)}));
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
    WorldScene& scene = *Scene();
    for (const StreamingEntry& e : scene.streaming) {
        const MapSquare& square = *scene.GetSquareCell(e.x, e.z).square;
        ASSERT_NE(square.terrain, nullptr);
        EXPECT_TRUE(square.terrain->IsSettled());
        EXPECT_TRUE(square.terrain->drawables.empty()) << e.x << " " << e.z << ": built without ground";
    }
    const std::string log = LogText();
    const std::string line = "map square archive 5 group " + std::to_string(71 << 7 | 71);
    EXPECT_NE(log.find(line), std::string::npos) << log;
    int32_t h = 0;
    EXPECT_EQ(scene.grid.GetGroundHeight(h, 0, 71 * 0x8000 + 100, 71 * 0x8000 + 100, false, 0),
              LoadStatus::kFailed);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

// Real SDL events into the running client: the arrow keys and a middle drag
// turn and tilt the game camera, the wheel zooms it through the game view's
// hook, and none leaves its limits (22.5 to 67.5 degrees; the zoom pair's).
TEST_F(WorldLoopback, CameraKeysAndTheMouseTurnAndZoomTheGameCamera) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    GameCamera& camera = app->world.camera.gameCamera;
    ASSERT_TRUE(RunUntil([&] { return camera.ControllersReady(); }))
        << "the region change puts it on the player";
    EXPECT_EQ(camera.GetMode(), 1);
    // The world streams around the camera's focus: the player's tile.
    int32_t level = -1, tileX = 0, tileZ = 0;
    ASSERT_TRUE(app->world.camera.WatchedTile(level, tileX, tileZ));
    const PlayerSlot* slot = app->world.localPlayer.GetSlot();
    ASSERT_TRUE(slot && slot->player);
    EXPECT_EQ(tileX, static_cast<int32_t>(slot->player->position[0]) >> 9);
    EXPECT_EQ(tileZ, static_cast<int32_t>(slot->player->position[2]) >> 9);

    const uint32_t window = SDL_GetWindowID(app->Window()->sdlWindow);
    auto send = [&](SDL_Event e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    };
    auto key = [&](uint32_t type, SDL_Keycode k) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = window;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        send(e);
    };
    auto pitch = [&] {
        Quatd q;
        CameraAngles a;
        camera.GetLookAtAngles(q, a);
        return a.pitch;
    };
    auto distance = [&] { return static_cast<const EntityLookAtController&>(*camera.lookAt).offset.end.z; };
    // The view's yaw turned through frames, summed frame by frame so that
    // nothing wraps; the left turns count up.
    double spun = 0;
    auto frame = [&] {
        const double before = camera.GetYaw();
        StepFrame();
        double d = std::fmod(camera.GetYaw() - before + 4 * kPi, 2 * kPi);
        if (d > kPi) d -= 2 * kPi;
        spun += d;
    };

    // Across the screen: a point on the ground ahead, beyond the focus,
    // moves right as the view turns left, and left as it turns right.
    const CameraFrame start = app->world.camera.Frame(static_cast<float>(camera.distanceSetting), 65536.0f);
    ASSERT_TRUE(start.valid);
    const double ahead[3] = {2 * start.focus.x - start.eye.x, start.focus.y, 2 * start.focus.z - start.eye.z};
    auto screenX = [&] {
        const CameraFrame f = app->world.camera.Frame(static_cast<float>(camera.distanceSetting), 65536.0f);
        const float* v = f.matrices.viewProjection.m;
        float c[4];
        for (int col = 0; col < 4; ++col)
            c[col] = static_cast<float>(ahead[0]) * v[col] + static_cast<float>(ahead[1]) * v[4 + col] +
                     static_cast<float>(ahead[2]) * v[8 + col] + v[12 + col];
        return c[0] / c[3];
    };
    const float centred = screenX();
    EXPECT_NEAR(centred, 0.0f, 0.05f) << "the point is not ahead";

    // Left arrow held: the view turns left; released, the turn stops.
    key(SDL_KEYDOWN, SDLK_LEFT);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_GT(screenX(), centred + 0.02f) << "the left arrow turned the view right";
    for (int i = 3; i < 30; ++i) frame();
    key(SDL_KEYUP, SDLK_LEFT);
    EXPECT_GT(spun, 0.5);
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(camera.yawRate, 0);
    double yaw = camera.GetYaw();
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_NEAR(camera.GetYaw(), yaw, 1e-9) << "no key, no turn";

    // The right arrow turns the other way.
    spun = 0;
    const float turnedFrom = screenX();
    key(SDL_KEYDOWN, SDLK_RIGHT);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_LT(screenX(), turnedFrom - 0.02f) << "the right arrow turned the view left";
    for (int i = 0; i < 30; ++i) frame();
    key(SDL_KEYUP, SDLK_RIGHT);
    EXPECT_LT(spun, -0.5);

    // Down arrow held to the limit: the eye rises, the distance grows, and stops at 67.5 degrees.
    const double before = distance();
    key(SDL_KEYDOWN, SDLK_DOWN);
    auto degrees = [&] {
        return Elevation(static_cast<const EntityLookAtController&>(*camera.lookAt).orientation.end) * 180 /
               kPi;
    };
    // Held until the eye has stood for 20 frames: it stays at the limit.
    for (int i = 0, still = 0, last = pitch(); i < 400 && still < 20; ++i) {
        StepFrame();
        ASSERT_LE(pitch(), 384);
        ASSERT_LE(degrees(), 67.5 + 1e-9) << "frame " << i;
        still = pitch() == last ? still + 1 : 0;
        last = pitch();
    }
    key(SDL_KEYUP, SDLK_DOWN);
    EXPECT_GT(pitch(), 350);
    EXPECT_GT(distance(), before);
    const int32_t zoom = camera.zoomNear + std::clamp(app->DrawableHeight() - 334, 0, 100) *
                                               (camera.zoomFar - camera.zoomNear) / 100;
    EXPECT_LE(distance(), zoom * (384 * 12 + 2400) / 256);

    // Up arrow held to the limit: the eye comes down and in, to 22.5 degrees.
    const double high = distance();
    key(SDL_KEYDOWN, SDLK_UP);
    for (int i = 0, still = 0, last = pitch(); i < 400 && still < 20; ++i) {
        StepFrame();
        ASSERT_GE(pitch(), 128);
        ASSERT_GE(degrees(), 22.5 - 1e-9) << "frame " << i;
        still = pitch() == last ? still + 1 : 0;
        last = pitch();
    }
    key(SDL_KEYUP, SDLK_UP);
    ASSERT_TRUE(RunUntil([&] { return camera.pitchRate == 0; }));
    EXPECT_LT(distance(), high);
    EXPECT_LT(pitch(), 160);
    EXPECT_GE(distance(), zoom * (128 * 12 + 2400) / 256);

    // The wheel is the game view's: its hook moves the zoom pair, 16 a notch,
    // up closer and down further, at the angle the eye has; the near end
    // stays within 128..512, the far end 64 beyond it.
    auto wheel = [&](int32_t y) {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window;
        e.wheel.y = y;
        send(e);
        for (int i = 0; i < 4; ++i) StepFrame();
    };
    // The wheel goes to the component under the pointer: put it over the
    // world, wherever an earlier test of the process left it.
    {
        int w = 0, h = 0;
        SDL_GetWindowSize(app->Window()->sdlWindow, &w, &h);
        SDL_WarpMouseInWindow(app->Window()->sdlWindow, w / 2, h / 3);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = window;
        e.motion.x = w / 2;
        e.motion.y = h / 3;
        send(e);
        for (int i = 0; i < 4; ++i) StepFrame();
    }
    const int32_t tilt = pitch();
    const int32_t nearStart = camera.zoomNear;
    const double close = distance();
    wheel(1);
    ASSERT_TRUE(RunUntil([&] { return camera.zoomNear == nearStart - 16; })) << camera.zoomNear;
    EXPECT_EQ(camera.zoomFar, nearStart - 16 + 64);
    ASSERT_TRUE(RunUntil([&] { return distance() < close; })) << "the notch up brought the eye no closer";
    EXPECT_EQ(pitch(), tilt) << "the wheel tilts nothing";
    for (int notch = 0; notch < 40; ++notch) wheel(1);
    ASSERT_TRUE(RunUntil([&] { return camera.zoomNear == 128; })) << camera.zoomNear;
    EXPECT_EQ(camera.zoomFar, 192);
    const double closest = distance();
    for (int notch = 0; notch < 3; ++notch) wheel(-1);
    ASSERT_TRUE(RunUntil([&] { return camera.zoomNear == 176; })) << camera.zoomNear;
    ASSERT_TRUE(RunUntil([&] { return distance() > closest; })) << "a notch down took the eye no further";
    EXPECT_EQ(pitch(), tilt);
    for (int notch = 0; notch < 40; ++notch) wheel(-1);
    ASSERT_TRUE(RunUntil([&] { return camera.zoomNear == 512; })) << camera.zoomNear;
    EXPECT_EQ(camera.zoomFar, 576);

    // A middle-button drag to the right turns the view as the right arrow does.
    for (int i = 0; i < 10; ++i) StepFrame();
    spun = 0;
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.windowID = window;
    down.button.button = SDL_BUTTON_MIDDLE;
    down.button.state = SDL_PRESSED;
    down.button.x = 400;
    down.button.y = 300;
    send(down);
    frame();
    for (int x = 410; x <= 600; x += 10) {
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.windowID = window;
        move.motion.x = x;
        move.motion.y = 300;
        move.motion.state = SDL_BUTTON_MMASK;
        send(move);
        frame();
    }
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.state = SDL_RELEASED;
    up.button.x = 600;
    send(up);
    EXPECT_LT(spun, -0.5) << "dragged right";
    const double dragged = spun;
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_NEAR(spun, dragged, 0.1) << "released, the turn dies out";
}

// The server's world: its cycles arrive framed and ciphered as the client
// reads them, and the link holds.
TEST_F(WorldLoopback, TheServersCyclesReachTheClientAndTheLinkHolds) {
    StartWorldServer();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    PacketHandlerOwner& packets = *app->connection.packetHandlers;
    auto seen = [&] { return packets.packetsHandled + packets.packetsDropped; };
    std::shared_ptr<::gameserver::WorldLink> world;
    ASSERT_TRUE(RunUntil([&] { return (world = World()) != nullptr; }));
    const uint64_t before = seen();
    ASSERT_TRUE(app->world.cycleTickets);
    const uint32_t base = app->world.cycleTickets->base;
    // Three cycles and a walk: two updates and the cycle's end a cycle, the
    // route's marker, and its clearing when the walk of two tiles ends.
    ASSERT_TRUE(world->Cycle());
    ASSERT_TRUE(world->WalkLocalPlayer({{3234, 3232}}));
    ASSERT_TRUE(world->Cycle());
    ASSERT_TRUE(world->Cycle());
    ASSERT_TRUE(RunUntil([&] { return seen() >= before + 11; })) << seen() - before << "\n" << LogText();
    EXPECT_EQ(app->GetState(), client_state::kInGame);
    // Each cycle's end moves the client's cycle on, which lets the changes
    // held back for it show.
    EXPECT_EQ(app->world.cycleTickets->base, base + 3);
    EXPECT_EQ(LogText().find("malformed"), std::string::npos) << LogText();
    EXPECT_EQ(world->With([](::gameserver::ServerWorld& w) { return w.Local().at; }),
              (::gameserver::PathTile{3234, 3232}));
}

}  // namespace
}  // namespace kel
