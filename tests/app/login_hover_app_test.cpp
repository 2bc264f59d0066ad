// The login screen's button under a real SDL pointer, in the program as it
// starts against the project's own update server: the walk raises the
// button's enter hook, whose script sets its colour through the component
// commands (held in the change log), and the leave hook puts it back. The
// lit screen is compared with its own golden (MYR_UPDATE_GOLDEN=1 remakes it).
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
#include "app/app_script_client.h"

namespace kel {
namespace {

class LoginHoverAppTest : public test::WindowedAppFixture {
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

constexpr uint32_t kLit = 16750848;  // the enter hook script's colour
constexpr uint32_t kOwn = 3170464;   // the button's own colour
constexpr int32_t kButton = 10 << 16 | 8;

TEST_F(LoginHoverAppTest, TheButtonLightsUpUnderThePointerAsTheGoldenShows) {
    ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_))) << app->StartupError();
    ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
    ResizeWindow(1280, 720);
    InterfaceManager& interfaces = *app->interfaceManager;
    ASSERT_TRUE(RunUntil([&] { return interfaces.canvasWidth == 1280; }));
    const ComponentRef button = interfaces.FindComponent(kButton);
    ASSERT_TRUE(button);
    ASSERT_EQ(button->colour, kOwn);
    auto moveTo = [&](int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_Event polled;
        while (SDL_PollEvent(&polled)) DispatchInputEvent(app->GetInputTarget(), polled);
    };
    // The button lies at (580, 260), 120 x 30.
    moveTo(600, 270);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kLit; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 1);
    EXPECT_TRUE(app->Scripts()->changeLog.IsPending(6, kButton)) << "held against server values on their way";
    for (int i = 0; i < 3; ++i) {
        ++tick_;
        app->TickClient(tick_, tick_, true);
        app->FrameStep(0.016f);
    }
    EXPECT_EQ(button->colour, kLit) << "the hover hook alone does not change it back";

    const test::Rgba8Image shot = test::ReadWindow(1280, 720);
    std::string golden = MYR_APP_GOLDEN_DIR;
    golden += "/login_screen_hover_1280x720.png";
    if (test::UpdatingGoldens()) {
        ASSERT_TRUE(test::WritePng(golden, shot)) << golden;
    } else {
        test::Rgba8Image expected;
        ASSERT_TRUE(test::ReadPng(golden, expected)) << golden << " is missing; run with MYR_UPDATE_GOLDEN=1";
        const int64_t outside = test::PixelsOutside(shot, expected, 2);
        ASSERT_GE(outside, 0) << "size " << expected.width << "x" << expected.height;
        std::string actual = ::testing::TempDir();
        actual += "login_screen_hover_actual.png";
        if (outside > int64_t{1280} * 720 / 1000) test::WritePng(actual, shot);
        EXPECT_LE(outside, int64_t{1280} * 720 / 1000) << "pixels outside; this frame is in " << actual;
    }

    moveTo(10, 10);
    ASSERT_TRUE(RunUntil([&] { return button->colour == kOwn; })) << "colour " << button->colour;
    EXPECT_EQ(button->hoverState, 0);
}

}  // namespace
}  // namespace kel
