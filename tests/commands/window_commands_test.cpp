// The window and viewport commands on a table of cases over a viewport of
// the test's own (no window: the size it is given) and graphics settings on
// a renderer stand-in: the window size, the interface's placement and layout
// size with the scale they give, ambient occlusion's availability, the
// palette's colours, the window modes and the display's sizes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "../platform/graphics_fakes.h"
#include "bench_context.h"
#include "core/math/colour_palette.h"
#include "render/viewport.h"
#include "platform/graphics_settings.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;

struct WindowCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        viewport.windowWidth = 1600;
        viewport.windowHeight = 900;
        viewport.UpdateScale();
    }
    WindowViewport* InterfaceViewport() override { return &viewport; }
    GraphicsSettings* Graphics() override { return &settings; }
    GraphicsRenderer* SettingsRenderer() override { return &renderer; }
    GraphicsFeatureSet* SettingsFeatures() override { return &features; }
    SDL_Window* MainSdlWindow() override { return sdlWindow; }

    WindowViewport viewport{nullptr, nullptr};
    test::RecordingRenderer renderer;
    test::RecordingFeatureSet features;
    GraphicsSettings settings{GraphicsCapabilities{}, renderer, features, false};
    SDL_Window* sdlWindow = nullptr;
};

TEST_F(WindowCommands, ThePlacementAndTheLayoutSizeRescaleTheInterface) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        float scale, fit;
    };
    const Case cases[] = {
        {"the window's size", Op(1242), {1600, 900}, 1.0f, 1.0f},
        {"no placement", Op(1119), {0, 0, 0, 0}, 1.0f, 1.0f},
        {"placed in half the window",
         Ints({100, 50, 800, 450}) + Op(1274) + Op(1119),
         {100, 50, 800, 450},
         1.0f,
         2.0f},
        {"cleared", Op(450) + Op(1119), {0, 0, 0, 0}, 1.0f, 1.0f},
        // Laid out at 3200 x 1800: every canvas pixel is half a window pixel.
        {"a layout twice the window", Ints({3200, 1800}) + Op(1080), {}, 2.0f, 1.0f},
        {"the twin, back to the window's size", Ints({-1, -1}) + Op(1418), {}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Expect(c.body, c.ints);
        EXPECT_FLOAT_EQ(viewport.scale, c.scale);
        EXPECT_FLOAT_EQ(viewport.fit, c.fit);
    }
    // The stored layout size again recomputes nothing.
    viewport.scale = 7.0f;
    Expect(Ints({-1, -1}) + Op(1080));
    EXPECT_EQ(viewport.scale, 7.0f);
    // A negative placement ends the run and places nothing.
    EXPECT_TRUE(bench.Run(Ints({0, 0, -5, 100}) + Op(1274)).failed);
    EXPECT_EQ(viewport.letterboxWidth, 0);
}

// The insets are what float error leaves between the scale and its stored
// reciprocal, so an exact scale has none and an inexact one at most 1.
TEST_F(WindowCommands, TheInterfaceInsets) {
    Expect(Op(1425), {0, 0, 0, 0});
    viewport.scale = 3.0f;
    viewport.inverseScale = 0.3333f;  // a reciprocal cut short: 1600 / 0.3333 = 4800.48
    viewport.windowHeight = 901;      // 901 / 0.3333 = 2703.27, 901 x 3 = 2703
    Expect(Op(1425), {0, 0, 0, 0});
    viewport.inverseScale = 0.3332f;  // 1600 / 0.3332 = 4801.92; 901 / 0.3332 = 2704.08
    Expect(Op(1425), {0, 0, 2, 1});
    viewport.inverseScale = 0.0f;
    // Before the viewport has a scale.
    Expect(Op(1425), {0, 0, 0, 0});
}

TEST_F(WindowCommands, PaletteColoursAndAmbientOcclusion) {
    BuildHsvPalette();
    for (int32_t colour : {0, 12345, 65535}) {
        SCOPED_TRACE(colour);
        Expect(Ints({colour}) + Op(1294), {static_cast<int32_t>(HsvToRgb(static_cast<uint32_t>(colour)))});
    }
    EXPECT_TRUE(bench.Run(Ints({65536}) + Op(1294)).failed) << "past the table";
    EXPECT_TRUE(bench.Run(Ints({-1}) + Op(1294)).failed);
    // The same test as the setting's adjustability: the normal and depth target.
    Expect(Op(203), {1});
    renderer.hasNormalDepth = false;
    Expect(Op(203), {0});
}

TEST_F(WindowCommands, WindowModesAndTheDisplaysSizes) {
    GraphicsSetting& mode = *settings.windowMode;
    mode.min = 1;
    mode.max = 3;
    mode.value = 2;
    struct Case {
        const char* what;
        bool fullscreen;
        std::string body;
        std::vector<int32_t> ints;
        int32_t value;
        bool leaves;
    };
    const Case cases[] = {
        {"windowed", false, Op(849) + Op(159), {2, 2}, 2, false},
        {"the window says fullscreen", true, Op(849) + Op(159), {3, 3}, 2, false},
        {"mode 3 does nothing, fullscreen stays", true, Ints({3}) + Op(1299), {}, 2, false},
        {"mode 1 leaves fullscreen", true, Ints({1}) + Op(1299), {}, 1, true},
        {"mode 0 is clamped to 1", false, Ints({0}) + Op(1299), {}, 1, false},
        {"mode two", false, Op(881), {}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.fullscreen = c.fullscreen;
        renderer.log.clear();
        Expect(c.body, c.ints);
        EXPECT_EQ(mode.value, c.value);
        EXPECT_EQ(!renderer.log.empty() && renderer.log.front() == "leaveFullscreen", c.leaves);
    }
    // Without a window the display offers no sizes.
    Expect(Op(556) + Ints({0}) + Op(1241) + Op(1338), {0, 0, 0, -1});
}

// A window of SDL's dummy video, whose one display is 1024 x 768.
struct DummyVideoWindow {
    DummyVideoWindow() {
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        started = true;
        window = SDL_CreateWindow("t", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    }
    ~DummyVideoWindow() {
        if (window) SDL_DestroyWindow(window);
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool started = false;
    SDL_Window* window = nullptr;
};

TEST_F(WindowCommands, FullscreenTakesASizeTheDisplayOffers) {
    DummyVideoWindow video;
    if (video.window == nullptr) GTEST_SKIP() << "no dummy video: " << SDL_GetError();
    sdlWindow = video.window;
    GraphicsSetting& mode = *settings.windowMode;
    GraphicsSetting& resizable = *settings.resizableResolution;
    struct Case {
        const char* what;
        int32_t width, height;
        int32_t storedWidth, storedHeight;
    };
    const Case cases[] = {
        {"the display's own size", 1024, 768, 1024, 768},
        {"its half", 512, 384, 512, 384},
        {"a size it does not offer: the display's own", 1234, 777, 1024, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mode.min = 1;
        mode.max = 3;
        mode.value = 2;
        resizable.max = 1;
        resizable.value = 1;
        renderer.fullscreen = false;
        renderer.log.clear();
        Expect(Ints({c.width, c.height}) + Op(351) + Op(849), {1, 3});
        EXPECT_EQ(mode.value, 3);
        EXPECT_EQ(settings.FullScreenWidth(), c.storedWidth);
        EXPECT_EQ(settings.FullScreenHeight(), c.storedHeight);
        EXPECT_EQ(resizable.value, 0) << "fullscreen takes the resizable resolution off";
        EXPECT_NE(std::find(renderer.log.begin(), renderer.log.end(), "enterFullscreen"), renderer.log.end());
    }
    // A range that stops below fullscreen: 0, the window and the mode as they were.
    mode.max = 2;
    mode.value = 1;
    renderer.fullscreen = false;
    renderer.log.clear();
    Expect(Ints({512, 384}) + Op(351) + Op(849), {0, 1});
    EXPECT_EQ(mode.value, 1);
    EXPECT_EQ(std::find(renderer.log.begin(), renderer.log.end(), "enterFullscreen"), renderer.log.end());
    // A window that will not go still answers 1: the setting says fullscreen.
    mode.max = 3;
    renderer.fullscreenAllowed = false;
    Expect(Ints({512, 384}) + Op(351), {1});
    EXPECT_EQ(mode.value, 3);
}

TEST(WindowCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ops[] = {1242, 1119, 1274, 450,  1080, 1418, 203, 1294, 881,
                            1299, 849,  159,  1338, 1241, 556,  351, 1425};
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace
}  // namespace kel::commands_test
