// What the last login and the server's small packets leave for the chat, the
// friends list, the scripts and the console, against the running application
// and the loopback game server: the login timer counting down tick by tick,
// the free-chat switch of the game reply, the friends on the client's own
// world first, and the console's view of a player variable.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "commands/component_command_context.h"
#include "console/client_console.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/chat_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/social_packets.h"
#include "gameserver/variable_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "net/local_player_state.h"
#include "net/minor_state_packets.h"
#include "net/packet_handler_owner.h"
#include "ui/change_tracker.h"
#include "web/server_connector.h"
#include "world/actors/player_ref.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

class LoginRecordLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        game_ =
            std::make_unique<gs::GameServer>(gs::GameServerOptions{.rootInterface = gs::kDefaultGameRoot});
        ASSERT_TRUE(game_->Start());
        ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
        ServerConnection& link = *app_->connection.packetHandlers->gameConnection;
        link.BeginConnect("127.0.0.1", game_->Port(), 3000);
        ConnectProgress progress;
        while ((progress = link.PollConnect()) == ConnectProgress::Pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(progress, ConnectProgress::Connected);
        const uint8_t seedBytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        ASSERT_TRUE(link.SendRaw(seedBytes, 16));
        const uint32_t seed[4] = {1, 2, 3, 4};
        link.InstallCiphers(seed);
        ASSERT_TRUE(game_->WaitForSession(1, 3000));
        session_ = game_->Sessions().front();
        app_->SetState(30);
    }
    void TearDown() override {
        if (app_) app_->Shutdown();
        app_.reset();
        game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    template <typename Done>
    bool Until(Done done) {
        return TickUntil(*app_, tick_, done) != 0;
    }
    void Tick() {
        ++tick_;
        app_->TickClient(tick_, tick_, true);
    }

    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

TEST_F(LoginRecordLoopback, TheLoginTimerCountsDownOneATickAndTheScriptsReadIt) {
    ClientLoginRecord& record = app_->connection.loginRecord;
    ChangeTracker& changes = app_->interfaces.changeTracker;
    ComponentCommandContext* scripts = ComponentCommands();
    ASSERT_NE(scripts, nullptr);
    // In the game a unit of the packet is 30 ticks.
    ASSERT_TRUE(session_->SendPacket(177, {0, 2}));
    ASSERT_TRUE(Until([&] { return record.gameTimerTicks > 0; }));
    const int32_t first = record.gameTimerTicks;
    EXPECT_LE(first, 60);
    EXPECT_GE(first, 50);
    for (int i = 0; i < 10; ++i) {
        Tick();
        EXPECT_EQ(changes.stamps[kPlayerStateStamp].tick, static_cast<int32_t>(tick_)) << "each step is a change";
    }
    EXPECT_EQ(record.gameTimerTicks, first - 10);
    EXPECT_EQ(scripts->LoginTimer(), first - 10);
    for (int i = 0; i < first; ++i) Tick();
    EXPECT_EQ(record.gameTimerTicks, 0) << "it stops at 0";
    const int32_t stamped = changes.stamps[kPlayerStateStamp].tick;
    Tick();
    EXPECT_EQ(changes.stamps[kPlayerStateStamp].tick, stamped) << "a timer at 0 changes nothing";
}

TEST_F(LoginRecordLoopback, TheGameRepliesFreeChatSwitchDropsNamedChat) {
    ChatHistory& history = *app_->connection.chatHistory;
    ClientLoginRecord& record = app_->connection.loginRecord;
    ComponentCommandContext* scripts = ComponentCommands();
    ASSERT_TRUE(Until([&] {
        HuffmanCodec* codec = app_->connection.chatCodec.get();
        return codec && codec->Load();
    }));
    uint32_t low = 1;
    // A line of an ordinary sender, then a staff line (rank 2) that no gate
    // holds back: once the staff line is filed, the first has been judged.
    auto filed = [&](const char* text) {
        const int32_t before = history.NewestId();
        EXPECT_TRUE(session_->SendPacket(gs::kNamedChat, gs::NamedChat("ann", "", 7, low++, 0, gs::CodedChat(text))));
        EXPECT_TRUE(session_->SendPacket(gs::kNamedChat, gs::NamedChat("mod", "", 7, low++, 2, gs::CodedChat("mark"))));
        auto has = [&](const char* wanted) {
            for (int32_t id = history.NewestId(); id > before; --id)
                if (const ChatMessage* m = history.Find(id); m && m->text == wanted) return true;
            return false;
        };
        EXPECT_TRUE(Until([&] { return has("mark"); }));
        return has(text);
    };
    record.received = true;
    EXPECT_TRUE(filed("open"));
    EXPECT_FALSE(scripts->LoginReplyFlag());
    record.flags.alternativeContent = true;
    EXPECT_TRUE(scripts->LoginReplyFlag());
    EXPECT_FALSE(filed("shut")) << "the switch drops the gated kinds";
    record.flags.alternativeContent = false;
    EXPECT_TRUE(filed("open again"));
}

TEST_F(LoginRecordLoopback, FriendsOnTheClientsOwnWorldComeFirst) {
    ServerConnector& connector = *app_->connection.serverConnector;
    ASSERT_TRUE(connector.worldEndpoint);
    const int32_t here = connector.worldEndpoint->nodeId;
    ASSERT_GT(here, 0);
    gs::Payload p;
    gs::FriendRecord away, home, offline;
    away.name = "Away", away.world = here + 5, away.worldText = "World far";
    offline.name = "Gone";
    home.name = "Home", home.world = here, home.worldText = "World here";
    gs::AppendFriend(p, offline);
    gs::AppendFriend(p, away);
    gs::AppendFriend(p, home);
    ASSERT_TRUE(session_->SendPacket(gs::kFriendListUpdate, p));
    ChatNameList& names = *app_->connection.chatNames;
    ASSERT_TRUE(Until([&] { return names.friends.size() == 3; }));
    EXPECT_EQ(names.friends[0].name, "Home");
    EXPECT_EQ(names.friends[1].name, "Away");
    EXPECT_EQ(names.friends[2].name, "Gone");
}

TEST_F(LoginRecordLoopback, TheConsoleShowsAPlayerVariableAndAVarpbit) {
    ClientConsole& console = *app_->console.console;
    // The local environment registers the client set's debug commands.
    ASSERT_NE(console.FindCommand("getclientvarp"), nullptr);
    const SharedRef<Definition>* found = app_->data.definitionRegistry->GetVarDefinition(VarDomain::At(0), 1);
    ASSERT_TRUE(found && *found) << "player variable 1 of the default data";
    const VarDefinition& variable = *DefinitionAs<VarDefinition>(*found);
    ASSERT_TRUE(session_->SendPacket(gs::kSetClientVarInt, gs::SetClientVarInt(1, 55)));
    ASSERT_TRUE(Until([&] { return app_->world.clientVariables.FindInt(variable) == 55; }));
    auto shown = [&](const std::string& text) {
        for (const ConsoleLine& line : console.lines)
            if (line.text == text) return true;
        return false;
    };
    console.Execute("getclientvarp 1", false, nullptr, -1);
    EXPECT_TRUE(shown("varp[1] = 55"));
    console.Execute("getclientvarp 65000", false, nullptr, -1);
    EXPECT_TRUE(shown("Unknown varp 65000"));
    console.Execute("getclientvarpbit 65000", false, nullptr, -1);
    EXPECT_TRUE(shown("Unknown varpbit 65000"));
}

}  // namespace
}  // namespace kel
