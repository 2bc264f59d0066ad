// A person at the login screen of the default game data: real SDL key, text
// and mouse events, polled and dispatched as the program does, reach the
// fields' key hooks; the button logs in through the login commands against
// the loopback lobby and game server. A refusal shows its words and leaves
// the fields editable.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "app/key_events.h"
#include "app/pointer_events.h"
#include "app/windowed_loopback_fixture.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "platform/client_state_listener.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_manager.h"
#include "ui/text_component.h"
#include "web/login_flow.h"

namespace kel {
namespace {

constexpr int32_t kUserField = 10 << 16 | 5;
constexpr int32_t kPasswordField = 10 << 16 | 7;
constexpr int32_t kStatusLine = 10 << 16 | 11;

class LoginTypingApp : public test::WindowedLoopbackFixture {
protected:
    void SetUp() override {
        test::WindowedLoopbackFixture::SetUp();
        if (IsSkipped()) return;
        // The server's login key; no direct login: the person types.
        const std::string loginKey = temp_.Sub("login-key.hex");
        std::ofstream(loginKey) << gameserver::kLoginTestModulus;
        std::ofstream(launcherFolder_ + "/preferences.cfg", std::ios::app)
            << "login_key=" << loginKey << "\n";
        // The lobby names the game server's port: a port of the kernel's choosing, then the server again on
        // it.
        uint16_t port = 0;
        for (int pass = 0; pass < 2; ++pass) {
            ::gameserver::GameServerOptions options;
            options.rootInterface = ::gameserver::kDefaultGameRoot;
            options.port = port;
            options.login =
                gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
            if (game_) game_->Stop();
            game_ = std::make_unique<::gameserver::GameServer>(options);
            ASSERT_TRUE(game_->Start());
            port = game_->Port();
        }
        const std::string game = std::to_string(port);
        ASSERT_TRUE(StartApp(test::LoopbackArgs(*server_, {"8", game, "19", game, "29", game, "41", game})))
            << app->StartupError();
        ASSERT_TRUE(RunUntil([&] { return LoginScreenDrawn(); })) << "state " << app->GetState();
        ResizeWindow(1280, 720);
        ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->canvasWidth == 1280; }));
    }
    void TearDown() override {
        test::WindowedLoopbackFixture::TearDown();
        if (game_) game_->Stop();
    }

    // A key pressed and let go, then the frame that hands it to the key hooks.
    void Press(SDL_Keycode sym, char typed = 0) {
        test::PressTypingKey(*app, sym, typed);
        StepFrame();
    }
    void Type(const std::string& text) {
        for (char c : text) Press(static_cast<SDL_Keycode>(c), c);
    }
    void Click(int x, int y) {
        MovePointerTo(x, y);
        StepFrame();
        test::PressButton(*app, x, y);
        StepFrame();
        test::ReleaseButton(*app, x, y);
        StepFrame();
    }
    std::string TextOf(int32_t id) {
        const ComponentRef& c = app->interfaces.interfaceManager->FindComponent(id);
        auto* text = dynamic_cast<TextComponent*>(c.get());
        return text ? text->text : "<no text component " + std::to_string(id) + ">";
    }
    std::string Where() {
        const LoginFlow& flow = *app->connection.loginFlow;
        return "state " + std::to_string(app->GetState()) + ", login step " + std::to_string(flow.step) +
               ", lobby result " + std::to_string(flow.lobbyResult) + ", world result " +
               std::to_string(flow.worldResult) + ", status \"" + TextOf(kStatusLine) + "\"";
    }

    std::unique_ptr<::gameserver::GameServer> game_;
};

// The fields lie at x 524 (232 wide, centred), the button at (580, 260), 120 x 30.
constexpr int kFieldX = 600, kUserY = 170, kPasswordY = 210, kButtonX = 640, kButtonY = 275;
// The form's box on the screen: both fields, the button and the status line under it.
constexpr int kFormX = 512, kFormY = 152, kFormW = 256, kFormH = 164;

TEST_F(LoginTypingApp, TypedDetailsAndTheButtonReachTheGame) {
    EXPECT_EQ(app->GetState(), client_state::kLoginScreen);
    Type("tester");
    EXPECT_EQ(TextOf(kUserField), "Username: tester|");
    EXPECT_EQ(TextOf(kPasswordField), "Password: ") << "the focus is on the user name";
    Press(SDLK_TAB);
    Type("letmeinn");
    Press(SDLK_BACKSPACE);
    EXPECT_EQ(TextOf(kUserField), "Username: tester");
    EXPECT_EQ(TextOf(kPasswordField), "Password: *******|") << "one star a character, never the text";
    Click(kButtonX, kButtonY);
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kInGame; })) << Where();
    ASSERT_TRUE(game_->WaitForSession(2, 2000));
    const auto sessions = game_->Sessions();
    EXPECT_TRUE(sessions[0]->Lobby()) << "the lobby first, then the game";
    EXPECT_FALSE(sessions[1]->Lobby());
}

// A name past the field's 32 characters: the rest is refused with a word on
// the status line, and the field shows the name's last 20 on its one line.
TEST_F(LoginTypingApp, ANameTooLongIsRefusedPastThirtyTwoAndShownByItsEnd) {
    Click(kFieldX, kUserY);
    const std::string typed = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40
    Type(typed);
    ASSERT_TRUE(RunUntil([&] { return !TextOf(kStatusLine).empty(); }));
    EXPECT_EQ(TextOf(kStatusLine), "At most 32 characters fit in a user name or a password.");
    EXPECT_EQ(TextOf(kUserField), "Username: " + typed.substr(12, 20) + "|")
        << "the 32 kept, the last 20 shown";
}

TEST_F(LoginTypingApp, AWrongPasswordShowsTheRefusalAndTheFieldsStayEditable) {
    Click(kFieldX, kUserY);
    Type("tester");
    Click(kFieldX, kPasswordY);
    Type("wrong");
    EXPECT_EQ(TextOf(kUserField), "Username: tester");
    EXPECT_EQ(TextOf(kPasswordField), "Password: *****|");
    Click(kButtonX, kButtonY);
    ASSERT_TRUE(RunUntil([&] { return TextOf(kStatusLine) == "Invalid username or password."; })) << Where();
    EXPECT_EQ(app->GetState(), client_state::kLoginScreen);
    EXPECT_EQ(app->connection.loginFlow->lobbyResult, -2) << "the shown result is cleared";
    // What the person sees: the name, five stars and the refusal in words.
    for (int i = 0; i < 3; ++i) StepFrame();
    // The form alone, from the fields to the status line: the whole window
    // would let five characters shown in clear pass as noise.
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden("login_refused_form_1280x720.png",
                                                    "login_refused_form_actual.png", 1280, 720, kFormX,
                                                    kFormY, kFormW, kFormH));
    for (int i = 0; i < 5; ++i) Press(SDLK_BACKSPACE);
    EXPECT_EQ(TextOf(kPasswordField), "Password: |");
    Type("letmein");
    // Return logs in as the button does.
    Press(SDLK_RETURN);
    ASSERT_TRUE(RunUntil([&] { return app->GetState() == client_state::kInGame; })) << Where();
    // The login screen closed on the way; the game server names the game's root.
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->rootId == 13; })) << Where();
}

}  // namespace
}  // namespace kel
