// The game screen's chat box of the default data, through the application
// against the loopback servers' own world: real SDL key and text events
// reach the input's key hook, which edits the line and says it in public
// with the chat code table; the server shows the line over the speaker's
// head with its next update block, which the client files as the player's
// own chat, and "Rambler" answers every second line, by turns as a chat
// packet and as the text of its own update block. The box lists the
// history's newest lines, as the golden shows.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "app/key_events.h"
#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "gameserver/chat_packets.h"
#include "net/chat_history.h"
#include "platform/input_event_dispatch.h"
#include "ui/interface_component.h"
#include "ui/interface_manager.h"
#include "ui/text_component.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kChatInput = 13 << 16 | 5;
constexpr int32_t kNewestLine = 13 << 16 | 19;
constexpr int32_t kKeyHook = 10;
// What the box shows of a speaker's line.
std::string Said(const std::string& name, const std::string& text) {
    return "<col=ffffff>" + name + ": </col><col=7fa9ff>" + text;
}

class ChatBoxApp : public test::WorldLoopback {
public:
    ChatBoxApp() { fullRenderSize_ = true; }

protected:
    // In the server's world with its light settled, as a test that reads
    // the window needs; unlit for one that reads no pixel (a read fails).
    void EnterWorld() { Enter(true); }
    void EnterWorldUnlit() { Enter(false); }
    void Enter(bool lit) {
        StartWorldServer();
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        clock.Hold();
        ASSERT_TRUE(Until([&] { return WindowBuilt() && (world_ = World()) != nullptr; })) << LogText();
        if (lit)
            ASSERT_TRUE(SettleEnvironment()) << EnvironmentState();
        else
            unlit_ = true;
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        // The input's load hook has given it its key hook.
        ASSERT_TRUE(Until([&] {
            const ComponentRef& c = app->interfaces.interfaceManager->FindComponent(kChatInput);
            return c && c->hooks && c->hooks->Find(kKeyHook) != nullptr;
        }));
    }

    // A key pressed and let go, then the frame that hands it to the key hooks.
    void Press(SDL_Keycode sym, char typed = 0) {
        test::PressTypingKey(*app, sym, typed);
        Frame();
    }
    void Type(const std::string& text) {
        for (char c : text) Press(static_cast<SDL_Keycode>(c), c);
    }
    std::string TextOf(int32_t id) {
        const ComponentRef& c = app->interfaces.interfaceManager->FindComponent(id);
        auto* text = dynamic_cast<TextComponent*>(c.get());
        return text ? text->text : "<no text component " + std::to_string(id) + ">";
    }
    // The texts of the client's public chat packets the server took, decoded.
    std::vector<std::string> SaidToServer() {
        std::vector<std::string> out;
        for (const gs::ReceivedPacket& p : game_->Sessions().back()->Received()) {
            if (p.opcode != gs::kClientPublicChat) continue;
            std::string text;
            size_t at = 2;
            if (p.payload.size() >= 2 && p.payload[0] == 0 && p.payload[1] == 0 &&
                gs::DecodeChat(p.payload, at, text) && at == p.payload.size())
                out.push_back(text);
            else
                out.push_back("<not colour 0, effect 0 and one coded text>");
        }
        return out;
    }
    ChatHistory& History() { return *app->connection.chatHistory; }
    std::shared_ptr<PlayerEntity> Player(int32_t index) { return app->world.actors.players.Player(index); }
};

// The arrow keys are the data's op keys on the chat input: closed, a held
// arrow turns the camera; open, it moves the line's cursor and the camera
// stays where it is.
TEST_F(ChatBoxApp, TheArrowKeysTurnTheCameraOnlyWhileTheChatInputIsClosed) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    GameCamera& camera = app->world.camera.gameCamera;
    auto hold = [&](SDL_Keycode sym, int frames) {
        test::SendKey(*app, SDL_KEYDOWN, sym);
        for (int i = 0; i < frames; ++i) Frame();
        test::SendKey(*app, SDL_KEYUP, sym);
        for (int i = 0; i < 30; ++i) Frame();
    };
    const double start = camera.GetYaw();
    hold(SDLK_LEFT, 10);
    const double turned = camera.GetYaw();
    EXPECT_GT(std::abs(turned - start), 0.05) << "closed, the left arrow turns the camera";

    Press(SDLK_RETURN);
    Type("ab");
    hold(SDLK_LEFT, 10);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "a|b")) << "one press moves the cursor once";
    hold(SDLK_UP, 10);
    hold(SDLK_RIGHT, 10);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "ab|"));
    EXPECT_NEAR(camera.GetYaw(), turned, 1e-9) << "open, the arrows leave the camera alone";
    EXPECT_EQ(camera.yawRate, 0);
    EXPECT_EQ(camera.pitchRate, 0);

    Press(SDLK_ESCAPE);
    hold(SDLK_RIGHT, 10);
    EXPECT_GT(std::abs(camera.GetYaw() - turned), 0.05) << "closed again, the right arrow turns it";
}

TEST_F(ChatBoxApp, APersonTypesALineSaysItAndRamblerAnswersAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    EXPECT_EQ(TextOf(kChatInput), "Press Enter to chat");
    Type("ab");
    EXPECT_EQ(TextOf(kChatInput), "Press Enter to chat") << "closed, typing reaches no line";

    // Return opens the input with its cursor; the keys edit at the cursor.
    Press(SDLK_RETURN);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "|"));
    Type("hi lake");
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "hi lake|"));
    for (int i = 0; i < 4; ++i) Press(SDLK_LEFT);
    Press(SDLK_BACKSPACE);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "hi|lake"));
    Type("ya, ");
    Press(SDLK_RIGHT);
    Press(SDLK_DELETE);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "hiya, l|ke"));
    Press(SDLK_END);
    Type(" <3");
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "hiya, lke <lt>3|")) << "markup shows as typed";
    Press(SDLK_HOME);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "|hiya, lke <lt>3"));
    // Escape leaves it, and the line with it.
    Press(SDLK_ESCAPE);
    EXPECT_EQ(TextOf(kChatInput), "Press Enter to chat");
    Press(SDLK_RETURN);
    EXPECT_EQ(TextOf(kChatInput), Said("tester", "|"));

    // Return says the line and clears it; the input stays open.
    Type("Hello, Rambler!");
    Press(SDLK_RETURN);
    // The first line waits for the chat code table if it has not come yet.
    ASSERT_TRUE(Until([&] { return TextOf(kChatInput) == Said("tester", "|"); })) << TextOf(kChatInput);
    ASSERT_TRUE(Until([&] { return !SaidToServer().empty(); })) << "packet 95 reaches the server";
    EXPECT_EQ(SaidToServer(), std::vector<std::string>{"Hello, Rambler!"});
    EXPECT_EQ(History().NewestId(), -1) << "nothing filed before the server answers";

    // The next cycle shows it over the player, and the client files it.
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_EQ(History().CountOfType(2), 1);
    const ChatMessage& own = *History().Find(History().IdOfType(2, 0));
    EXPECT_EQ(own.senderName, "tester");
    EXPECT_EQ(own.text, "Hello, Rambler!");
    EXPECT_EQ(own.value, 0);
    EXPECT_EQ(Player(gs::kTestAccountPlayerIndex)->overheadText, "Hello, Rambler!");
    EXPECT_EQ(TextOf(kNewestLine), Said("tester", "Hello, Rambler!"));

    // One cycle later Rambler answers with a chat packet.
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_EQ(History().CountOfType(2), 2);
    const ChatMessage& answer = *History().Find(History().IdOfType(2, 0));
    EXPECT_EQ(answer.senderName, "Rambler");
    EXPECT_EQ(answer.text, "Hello! A fine day by the lake.");
    EXPECT_EQ(Player(gs::kSecondPlayerIndex)->overheadText, "Hello! A fine day by the lake.");
    EXPECT_EQ(TextOf(kNewestLine), Said("Rambler", "Hello! A fine day by the lake."));
    EXPECT_EQ(TextOf(kNewestLine + 1), Said("tester", "Hello, Rambler!"));
    EXPECT_EQ(TextOf(kNewestLine + 2), "");

    // The golden: a line being typed, the sent line, the answer, and the
    // texts over both speakers' heads.
    Type("Where to?");
    ASSERT_NO_FATAL_FAILURE(RedrawAtFixedClock());
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("chat_box_1280x720.png", "chat_box_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";

    // The second line goes unanswered; the third is answered in Rambler's
    // own update block, which files it too.
    Press(SDLK_RETURN);
    ASSERT_TRUE(Until([&] { return SaidToServer().size() == 2; }));
    EXPECT_EQ(SaidToServer().back(), "Where to?");
    ASSERT_NO_FATAL_FAILURE(Cycles(3));
    EXPECT_EQ(History().CountOfType(2), 3);
    Type("And the farm?");
    Press(SDLK_RETURN);
    ASSERT_TRUE(Until([&] { return SaidToServer().size() == 3; }));
    EXPECT_EQ(SaidToServer().back(), "And the farm?");
    ASSERT_NO_FATAL_FAILURE(Cycles(2));
    ASSERT_EQ(History().CountOfType(2), 5);
    const ChatMessage& blockLine = *History().Find(History().IdOfType(2, 0));
    EXPECT_EQ(blockLine.senderName, "Rambler");
    EXPECT_EQ(blockLine.text, "Mind the fence by the farm.");
    EXPECT_EQ(blockLine.value, 1) << "the block's flags";
    EXPECT_EQ(TextOf(kNewestLine), Said("Rambler", "Mind the fence by the farm."));
    EXPECT_EQ(TextOf(kNewestLine + 4), Said("tester", "Hello, Rambler!"));
    // An empty line closes the input.
    Press(SDLK_RETURN);
    EXPECT_EQ(TextOf(kChatInput), "Press Enter to chat");
}

}  // namespace
}  // namespace kel
