// The login screen of the default game data, started as the program does
// against the project's own update server: the interface manager attaches
// the login root once the definitions are ready, lays it out at the window's
// size and draws it every frame; the window is compared with a golden
// screenshot made on this machine's Mesa (MYR_UPDATE_GOLDEN=1 remakes it).
#include <openssl/evp.h>

#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/golden_image.h"
#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/windowed_app_fixture.h"
#include "cache/kvstore_test_support.h"
#include "gamedata/game_data_source.h"
#include "gfx/gl/device/gl_context.h"
#include "kx9/data_builder.h"
#include "kx9/update_server.h"
#include "platform/input_event_dispatch.h"
#include "platform/user_folder.h"
#include "ui/canvas/canvas_2d.h"
#include "ui/interface_manager.h"
#include "ui/text/interface_canvas.h"

namespace kel {
namespace {

class LoginScreenAppTest : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        StoreBaseFolders::Set(temp_.Sub("cache").c_str(), temp_.Sub("user").c_str(), 0);
        key_.reset(kx9peer::GenerateRsaKey(1024));
        server_ = std::make_unique<kx9peer::Kx9UpdateServer>(
            kx9peer::BuildData(gamedata::DefaultGameData(), test::SizedBuild(), key_.get()));
        server_->Start();
        launcherFolder_ = test::WriteLauncherKeyPreferences(temp_, key_.get());
    }
    void TearDown() override {
        app.reset();
        if (server_) server_->Stop();
        std::remove((launcherFolder_ + "/preferences.cfg").c_str());
        WindowedAppFixture::TearDown();
    }
    // Ticks and frames until `done`, at most 60 s.
    template <typename Done>
    bool RunUntil(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            ++tick_;
            app->TickClient(tick_, tick_, true);
            app->FrameStep(0.016f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // The login root attached and every font of its texts drawable.
    bool LoginScreenDrawn() {
        InterfaceManager* interfaces = app->interfaceManager;
        return interfaces && interfaces->RootGroup() && app->interfaceCanvas &&
               app->interfaceCanvas->FontReady(0) && app->interfaceCanvas->FontReady(1);
    }
    void ResizeWindow(int w, int h) {
        SDL_SetWindowSize(app->Window()->sdlWindow, w, h);
        SDL_PumpEvents();
        ASSERT_TRUE(RunUntil([&] { return app->canvas2D->width == w && app->canvas2D->height == h; }))
            << app->canvas2D->width << "x" << app->canvas2D->height;
    }

    kvtest::TempFolder temp_;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
    std::string launcherFolder_;
    uint32_t tick_ = 0;
};

TEST_F(LoginScreenAppTest, TheLoginScreenIsLaidOutAndDrawnAsTheGoldenShows) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    InterfaceManager& interfaces = *app->interfaceManager;
    EXPECT_EQ(interfaces.rootId, -1) << "no root before the login screen";
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    EXPECT_EQ(app->GetState(), client_state::kLoginScreen);
    EXPECT_EQ(interfaces.rootId, 10);
    EXPECT_FALSE(app->Frames().tickOnly) << "the attached root ends the start-up phase";

    ResizeWindow(1280, 720);
    // The first frame after the resize lays out again on the next tick.
    ASSERT_TRUE(RunUntil([&] { return interfaces.canvasWidth == 1280 && interfaces.canvasHeight == 720; }));
    const ComponentRef& title = interfaces.FindComponent(10 << 16 | 2);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->computedX, (1280 - 400) / 2);
    EXPECT_EQ(title->computedY, 60);
    for (int i = 0; i < 3; ++i) {
        ++tick_;
        app->TickClient(tick_, tick_, true);
        app->FrameStep(0.016f);
    }
    EXPECT_GT(interfaces.drawnCount, 5u);

    const test::Rgba8Image shot = test::ReadWindow(1280, 720);
    std::string golden = MYR_APP_GOLDEN_DIR;
    golden += "/login_screen_1280x720.png";
    if (test::UpdatingGoldens()) {
        ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
        GTEST_SKIP() << "golden written: " << golden;
    }
    test::Rgba8Image expected;
    ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
    const int64_t outside = test::PixelsOutside(shot, expected, 2);
    ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
    std::string actual = ::testing::TempDir();
    actual += "login_screen_actual.png";
    if (outside > int64_t{1280} * 720 / 1000) test::WritePng(actual, shot);
    EXPECT_LE(outside, int64_t{1280} * 720 / 1000) << "pixels outside; this frame is in " << actual;
}

TEST_F(LoginScreenAppTest, ThePointerOverTheButtonIsTheWalksHover) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    ResizeWindow(1280, 720);
    InterfaceManager& interfaces = *app->interfaceManager;
    ASSERT_TRUE(RunUntil([&] { return interfaces.canvasWidth == 1280; }));
    const ComponentRef& button = interfaces.FindComponent(10 << 16 | 8);
    ASSERT_TRUE(button);
    auto moveTo = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
        ++tick_;
        app->TickClient(tick_, tick_, true);
    };
    // The button lies at (580, 260), 120 x 30.
    moveTo(600, 270);
    ASSERT_TRUE(interfaces.HoveredComponent());
    EXPECT_EQ(interfaces.HoveredComponent()->ComponentId(), 10 << 16 | 8);
    EXPECT_EQ(interfaces.cursor, button->hoverCursor);
    moveTo(10, 10);
    ASSERT_TRUE(interfaces.HoveredComponent());
    EXPECT_EQ(interfaces.HoveredComponent()->ComponentId(), 10 << 16 | 0) << "only the root container is there";
    EXPECT_EQ(interfaces.cursor, -1);
}

}  // namespace
}  // namespace kel
