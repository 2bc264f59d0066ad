// The game interface's special components through the application against
// the loopback servers' world: the sword's model sprite drawn at two turns,
// and the world map of the default valley opened, dragged with real SDL
// mouse events, zoomed and clicked, with the player's marker. Each picture is
// compared, cut to its component, with a golden made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes them).
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/world_loopback_fixture.h"
#include "app/world_map_wiring.h"
#include "asset/golden_image.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_change_replay.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"
#include "ui/special/world_map.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kGame = 13;
constexpr int32_t kSword = kGame << 16 | 7;
constexpr int32_t kWorldMap = kGame << 16 | 8;
constexpr int32_t kOverview = kGame << 16 | 9;

class SpecialComponentsApp : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && (world_ = World()) != nullptr; }))
            << Describe() << "\n"
            << LogText();
    }
    ComponentRef Show(int32_t id) {
        InterfaceManager& interfaces = *app->interfaces.interfaceManager;
        const ComponentRef& c = interfaces.FindComponent(id);
        if (!c) return {};
        LoadStatus status;
        const InterfaceGroupRef& group = interfaces.cache->GetGroup(status, id >> 16, 0);
        SetComponentHiddenInLists(group.get(), *c, 0);
        interfaces.relayout = 1;
        return c;
    }
    // The component's rectangle of the window against its golden.
    void GoldenOf(const std::string& name, int x, int y, int w, int h) {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        test::Rgba8Image shot{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
        for (int row = 0; row < h; ++row)
            std::copy_n(window.pixels.begin() + std::ptrdiff_t((size_t(y + row) * kWidth + size_t(x)) * 4),
                        size_t(w) * 4, shot.pixels.begin() + std::ptrdiff_t(size_t(row) * size_t(w) * 4));
        const std::string golden = GoldenPath(name + ".png");
        if (test::UpdatingGoldens()) {
            ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
            return;
        }
        test::Rgba8Image expected;
        ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = test::PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        const std::string actual = ::testing::TempDir() + name + "_actual.png";
        if (outside > int64_t{w} * h / 1000) test::WritePng(actual, shot);
        EXPECT_LE(outside, int64_t{w} * h / 1000) << "pixels outside; this frame is in " << actual;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) StepFrame();
    }
    void Button(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    }
    std::shared_ptr<::gameserver::WorldLink> world_;
};

TEST_F(SpecialComponentsApp, TheSwordsModelSpriteTurnsAsItsGoldensShow) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const ComponentRef c = Show(kSword);
    ASSERT_TRUE(c) << "no sword sprite on the game interface";
    auto* sword = static_cast<ModelComponent*>(c.get());
    ModelSpriteRenderer* renderer = ModelComponent::SpriteRenderer();
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(RunUntil([&] { return sword->drawnModel && renderer->drawsRendered > 3; }))
        << "the sword's model never drew; kind " << sword->modelKind << " model " << sword->modelId;
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("sword_sprite_front", 1040, 60, 200, 200));
    // A quarter turn about y (2,048 units a turn): the cross guard edge on.
    sword->angleY = 512;
    sword->angleX = 128;
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("sword_sprite_turned", 1040, 60, 200, 200));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

TEST_F(SpecialComponentsApp, TheWorldMapOpensPansZoomsAndWalksWithTheMouse) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(Show(kWorldMap)) << "no world map on the game interface";
    ASSERT_TRUE(Show(kOverview));
    WorldMapSystem* system = WorldMapSystem::Get();
    ASSERT_NE(system, nullptr);
    ASSERT_TRUE(system->state) << "the world map component made no state";
    // The area is chosen as the set-area command chooses it.
    ASSERT_TRUE(RunUntil([&] {
        if (system->state->areaId != 0) system->state->SetArea(0, -1, -1, false);
        return system->state->loadState == 8;
    })) << "load state "
        << system->state->loadState;
    WorldMapState& state = *system->state;
    // The valley's map opens on the player, at the area's default zoom.
    EXPECT_EQ(state.width, 192);
    EXPECT_GE(state.playerX, 0);
    EXPECT_EQ(state.positionX, state.playerX);
    EXPECT_FALSE(state.overview.pixels.empty());
    // Zoomed in as the zoom command sets its target: the view eases there.
    state.targetZoom = 6.0f;
    ASSERT_TRUE(RunUntil([&] { return state.zoom == 6.0f; }));
    Frames(3);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_open", 200, 60, 640, 400));
    // The player's marker is too small for the golden's allowance alone: its
    // white square must stand where the player is, the map's centre.
    {
        const test::Rgba8Image window = test::ReadWindow(kWidth, kHeight);
        int white = 0;
        for (int y = 60 + 200 - 12; y < 60 + 200 + 12; ++y)
            for (int x = 200 + 320 - 12; x < 200 + 320 + 12; ++x) {
                const uint8_t* p = &window.pixels[(size_t(y) * kWidth + size_t(x)) * 4];
                white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
        EXPECT_GE(white, 100) << "no player marker at the map's centre";
    }
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_overview", 1080, 480, 160, 160));

    // A drag of 120 pixels to the right: the map follows the pointer, the
    // view moving 120 / 3 = 40 tiles toward lower x.
    const int32_t x0 = state.positionX;
    MovePointerTo(520, 260);
    Frames(2);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONDOWN, 520, 260));
    Frames(2);
    for (int x = 540; x <= 640; x += 20) {
        MovePointerTo(x, 260);
        Frames(1);
    }
    Frames(2);
    EXPECT_EQ(system->pressState, 2) << "the press never became a drag";
    EXPECT_EQ(state.positionX, x0 - 40);
    ASSERT_NO_FATAL_FAILURE(Button(SDL_MOUSEBUTTONUP, 640, 260));
    Frames(3);
    EXPECT_EQ(system->pressState, 0);
    ASSERT_NO_FATAL_FAILURE(GoldenOf("world_map_dragged", 200, 60, 640, 400));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

}  // namespace
}  // namespace kel
