// Chat between two clients through the loopback game server: each client
// fetches the chat code table from the update server's default data, codes
// its chat with it, and the server relays private chat as named chat,
// public chat as a player's public chat, and group and hall chat to every
// member; each client decodes and files what the other said, and both keep
// one player group, one ranked group and one group channel in step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_script_command_host.h"
#include "app/assembled_script.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/lists/definition_type_list.h"
#include "gameserver/chat_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/social_host.h"
#include "net/chat/chat_name_list.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "net/group_records.h"
#include "net/packet_handler_owner.h"
#include "net/player_group.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script/script_value.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// What a script left on its stacks when it reached the probe opcode.
struct Taken {
    std::vector<int32_t> ints;
    std::vector<std::string> texts;
};
Taken& Probe() {
    static Taken taken;
    return taken;
}
ScriptStatus* TakeStacks(ScriptClient&, ScriptState& state) {
    Probe() = {};
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) Probe().ints.push_back(state.intStack.At(i));
    for (uint32_t i = 0; i < state.valueStack.Depth(); ++i) {
        const ScriptValue& v = state.valueStack.At(i);
        if (IsScriptString(v)) Probe().texts.emplace_back(v.AsString().Begin(), v.AsString().Length());
    }
    return ScriptStatus::Next;
}
constexpr uint16_t kProbe = 905;  // a slot no command of the client uses
std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}
std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}

class ChatLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        gs::GameServerOptions options;
        options.rootInterface = gs::kDefaultGameRoot;
        host_.Serve(options);
        game_ = std::make_unique<gs::GameServer>(options);
        host_.Attach(game_.get());
        ASSERT_TRUE(game_->Start());
    }
    void TearDown() override {
        for (auto& app : apps_)
            if (app) app->Shutdown();
        apps_[0].reset();
        apps_[1].reset();
        game_->Stop();
        test::LoopbackAppTest::TearDown();
    }

    // Client n (0 or 1) ready, its game link up as the server's session n + 1.
    void Join(int n) {
        ASSERT_NO_FATAL_FAILURE(StartReady(apps_[n], ticks_[n]));
        MyrApp& app = *apps_[n];
        ServerConnection& link = *app.connection.packetHandlers->gameConnection;
        link.BeginConnect("127.0.0.1", game_->Port(), 3000);
        ConnectProgress progress;
        while ((progress = link.PollConnect()) == ConnectProgress::Pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(progress, ConnectProgress::Connected);
        const uint8_t seedBytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        ASSERT_TRUE(link.SendRaw(seedBytes, 16));
        const uint32_t seed[4] = {1, 2, 3, 4};
        link.InstallCiphers(seed);
        ASSERT_TRUE(game_->WaitForSession(static_cast<size_t>(n) + 1, 3000));
        app.SetState(30);
        SeePlayers(app, n + 1);
        HuffmanCodec& codec = *app.connection.chatCodec;
        ASSERT_TRUE(TickUntil(app, ticks_[n], [&] { return codec.Load(); })) << "the code table arrives";
    }
    // What a player update leaves: the players of both accounts in the scene.
    static void SeePlayers(MyrApp& app, int32_t localIndex) {
        PlayerTable& players = app.world.actors.players;
        const char* names[] = {"", "tester", "rover"};
        for (int32_t i : {1, 2}) {
            players.slots[static_cast<size_t>(i)] = std::make_unique<PlayerSlot>();
            auto p = std::make_shared<PlayerEntity>(nullptr, i, 0);
            p->playerName = names[i];
            p->displayName = names[i];
            players.slots[static_cast<size_t>(i)]->player = p;
        }
        app.world.localPlayer.table = &players;
        app.world.localPlayer.slotIndex = localIndex;
    }
    // Both clients tick until `done`.
    template <typename Done>
    bool TickBoth(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            for (int n = 0; n < 2; ++n) {
                const uint32_t tick = ++ticks_[n];
                apps_[n]->TickClient(tick, tick, true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    bool SendCoded(MyrApp& app, uint16_t opcode, std::vector<uint8_t> head, const std::string& text) {
        AppScriptCommandHost& host = *app.script.commandHost;
        std::vector<uint8_t> coded;
        if (!host.EncodeChatText(text, coded)) return false;
        head.insert(head.end(), coded.begin(), coded.end());
        return host.Packets() && host.Packets()->Send(opcode, head.data(), head.size());
    }

    gs::SocialHost host_{{"tester", "rover"}};
    std::unique_ptr<gs::GameServer> game_;
    std::unique_ptr<MyrApp> apps_[2];
    uint32_t ticks_[2] = {0, 0};
};

TEST_F(ChatLoopback, TwoClientsExchangePrivateAndPublicChatThroughTheCodecAndShareTheirGroups) {
    ASSERT_NO_FATAL_FAILURE(Join(0));
    ASSERT_NO_FATAL_FAILURE(Join(1));
    MyrApp& tester = *apps_[0];
    MyrApp& rover = *apps_[1];
    // Rover's coming online reaches tester as a friend update and a channel member.
    ASSERT_TRUE(TickBoth([&] { return tester.connection.chatChannel->members.size() == 2; }));
    ChatHistory& testerLines = *tester.connection.chatHistory;
    ChatHistory& roverLines = *rover.connection.chatHistory;

    // Private: client packet 7 (the name, the coded text) reaches rover as named chat.
    std::vector<uint8_t> to = {'r', 'o', 'v', 'e', 'r', 0};
    ASSERT_TRUE(SendCoded(tester, 7, to, "Meet me by the lake, rover?"));
    ASSERT_TRUE(TickBoth([&] { return roverLines.CountOfType(3) == 1; }))
        << "rover hears the private message";
    const ChatMessage& heard = *roverLines.Find(roverLines.IdOfType(3, 0));
    EXPECT_EQ(heard.senderName, "tester");
    EXPECT_EQ(heard.text, "Meet me by the lake, rover?");

    // Public: client packet 95 (colour, effect, coded text) reaches tester as
    // rover's public chat, shown over rover and filed without its spaces.
    ASSERT_TRUE(SendCoded(rover, 95, {0, 2}, "  On my way <3  "));
    ASSERT_TRUE(TickBoth([&] { return testerLines.CountOfType(2) == 1; })) << "tester hears rover";
    const ChatMessage& said = *testerLines.Find(testerLines.IdOfType(2, 0));
    EXPECT_EQ(said.senderName, "rover");
    EXPECT_EQ(said.text, "On my way <lt>3");
    EXPECT_EQ(tester.world.actors.players.Slot(2)->player->overheadText, "On my way <lt>3");
    EXPECT_EQ(tester.world.actors.players.Slot(2)->player->overheadEffect, 2);
    EXPECT_EQ(roverLines.CountOfType(2), 0) << "the speaker's own line is not relayed back";
    EXPECT_EQ(host_.Relayed(), 2u);

    // Each sees the other online on its friends list, ignores "Pest", and
    // both sit in one channel, whose roster the newcomer's update completed.
    for (MyrApp* app : {&tester, &rover}) {
        const ChatNameList& names = *app->connection.chatNames;
        const char* other = app == &tester ? "rover" : "tester";
        ASSERT_NE(names.FindFriend(other), nullptr) << other;
        EXPECT_EQ(names.FindFriend(other)->world, gs::SocialHost::kWorld) << other;
        EXPECT_TRUE(names.Find("pest"));
        const ChannelRoster& channel = *app->connection.chatChannel;
        EXPECT_EQ(channel.name, "Lakeside");
        ASSERT_EQ(channel.members.size(), 2u);
        EXPECT_EQ(channel.members[0].name, "rover") << "sorted by canonical name";
        EXPECT_EQ(channel.members[1].name, "tester");
    }
    EXPECT_EQ(tester.connection.chatChannel->ownRank, 4);

    // Both are in one player group, one ranked group and one hall: rover's
    // came as snapshots, tester's grew by the delta batches of rover's joining.
    ASSERT_TRUE(TickBoth([&] {
        const ConnectionArea& c = tester.connection;
        return c.playerGroup && c.playerGroup->members.size() == 2 && c.groupRecords->rankedA &&
               c.groupRecords->rankedA->members.size() == 2 && c.groupRecords->channelA &&
               c.groupRecords->channelA->members.size() == 2;
    })) << "tester sees rover join the group, the guild and the hall";
    for (MyrApp* app : {&tester, &rover}) {
        const ConnectionArea& c = app->connection;
        ASSERT_TRUE(c.playerGroup);
        EXPECT_EQ(c.playerGroup->name, "Lake crew");
        ASSERT_EQ(c.playerGroup->members.size(), 2u);
        EXPECT_EQ(c.playerGroup->members[0].name, "tester");
        EXPECT_EQ(c.playerGroup->members[1].name, "rover");
        EXPECT_EQ(c.playerGroup->leaderIndex, 0);
        EXPECT_EQ(c.groupRecords->rankedA->name, "Lakeside guild");
        EXPECT_EQ(c.groupRecords->rankedA->ownerIndex, 0);
        EXPECT_EQ(c.groupRecords->channelA->name, "Lakeside hall");
        EXPECT_EQ(c.groupRecords->channelA->members[1].name, "rover");
    }
    EXPECT_EQ(tester.connection.playerGroup->updateNumber, 1u);
    EXPECT_EQ(rover.connection.playerGroup->updateNumber, 0u);

    // Group chat reaches both under the group's name, hall chat under the hall's.
    ASSERT_TRUE(SendCoded(rover, 95, {gs::SocialHost::kGroupChatColour, 0}, "Crew, to the boats"));
    ASSERT_TRUE(SendCoded(tester, 95, {gs::SocialHost::kHallChatColour, 0}, "Hall meets at dusk"));
    ASSERT_TRUE(TickBoth([&] {
        return testerLines.CountOfType(22) == 1 && roverLines.CountOfType(22) == 1 &&
               testerLines.CountOfType(41) == 1 && roverLines.CountOfType(41) == 1;
    })) << "both hear the group and the hall";
    for (ChatHistory* lines : {&testerLines, &roverLines}) {
        const ChatMessage& crew = *lines->Find(lines->IdOfType(22, 0));
        EXPECT_EQ(crew.senderName, "rover");
        EXPECT_EQ(crew.text, "Crew, to the boats");
        EXPECT_EQ(crew.channel(), "Lake crew");
        const ChatMessage& hall = *lines->Find(lines->IdOfType(41, 0));
        EXPECT_EQ(hall.senderName, "tester");
        EXPECT_EQ(hall.text, "Hall meets at dusk");
        EXPECT_EQ(hall.channel(), "Lakeside hall");
    }

    // A script of rover's reads what the packets filed: the friend, the
    // channel, the group, and tester's private line from the history.
    {
        ScopedScriptHandler probe(kProbe, &TakeStacks);
        test::RunScript(rover, 906,
                        Op(337) + Int(0) + Op(1398) + Int(0) + Op(656) + Op(749) + Op(1019) + Op(1148) +
                            Op(446) + Op(1279) + Int(3) + Int(0) + Op(1357) + Op(kProbe));
        const int32_t privateId = roverLines.IdOfType(3, 0);
        ASSERT_GE(Probe().ints.size(), 6u) << "the script stopped before the probe";
        const std::vector<int32_t> lists(Probe().ints.begin(), Probe().ints.begin() + 6);
        EXPECT_EQ(lists, (std::vector<int32_t>{1, gs::SocialHost::kWorld, 2, 1, 2, privateId}))
            << "friends, world, channel members, group, group members, the message's id";
        ASSERT_GE(Probe().texts.size(), 4u);
        EXPECT_EQ(Probe().texts[0], "tester") << "the friend's name";
        EXPECT_NE(std::find(Probe().texts.begin(), Probe().texts.end(), "Lakeside"), Probe().texts.end());
        EXPECT_NE(std::find(Probe().texts.begin(), Probe().texts.end(), "Lake crew"), Probe().texts.end());
        EXPECT_EQ(Probe().texts.back(), "Meet me by the lake, rover?") << "the private line's text";
        EXPECT_NE(std::find(Probe().texts.begin(), Probe().texts.end() - 1, "tester"),
                  Probe().texts.end() - 1);
    }

    // The chat commands read the hall and the guild the server sent as the
    // first channel's member list and settings, once a script binds them.
    {
        ScopedScriptHandler probe(kProbe, &TakeStacks);
        test::RunScript(rover, 907,
                        Op(93) + Op(1385) + Int(0) + Op(584) + Int(0) + Op(798) + Op(197) + Op(710) + Int(0) +
                            Op(153) + Op(kProbe));
        EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1, 1, 1})) << "bound, the first member's number, bound";
        EXPECT_EQ(Probe().texts,
                  (std::vector<std::string>{"Lakeside hall", "tester", "Lakeside guild", "tester"}));
    }

    // The server's own kinds reach tester as they are: plain, sourced and
    // named lines, the hall's notice, and quick chat in every form (phrase 0
    // is "I have < coins", its one part two bytes naming an item; phrase 1 is
    // "<a<", an item in four bytes and an NPC in two). The phrase values
    // name definitions already loaded, as a name not yet there reads empty.
    {
        DefinitionRegistry& registry = *tester.data.definitionRegistry;
        ASSERT_TRUE(TickBoth([&] {
            const SharedRef<Definition>* axe = registry.TypeList(10)->Get(1, nullptr);
            const SharedRef<Definition>* villager = registry.GetNpcDefinition(4);
            return axe && *axe && villager && *villager;
        }));
        std::shared_ptr<gs::GameSession> toTester = game_->Sessions().front();
        const gs::Payload coins = gs::QuickPhrase(0, {0x00, 0x01});
        const gs::Payload pair = gs::QuickPhrase(1, {0x00, 0x00, 0x00, 0x01, 0x00, 0x04});
        struct Kind {
            int32_t opcode;
            gs::Payload payload;
            int32_t type;
            const char* text;
            const char* channel;
        };
        const Kind kinds[] = {
            {gs::kPlainChatText, gs::PlainChatText("Herald", gs::CodedChat("Hear ye")), 6, "Hear ye", ""},
            {gs::kPlainQuickChat, gs::PlainChatText("Herald", coins), 19, "I have Bronze axe coins", ""},
            {gs::kSourcedChat,
             gs::SourcedChat("ann", "", "Lake news", 7, 101, 0, gs::CodedChat("Boats at dawn")), 9,
             "Boats at dawn", "Lake news"},
            {gs::kSourcedQuickChat, gs::SourcedChat("ann", "", "Lake news", 7, 102, 0, coins), 20,
             "I have Bronze axe coins", "Lake news"},
            {gs::kNamedQuickChat, gs::NamedChat("ann", "", 7, 103, 0, coins), 18, "I have Bronze axe coins", ""},
            {gs::kSlotChannelNotice, gs::SlotChannelNotice(1, 7, 104, gs::CodedChat("Hall closes")), 43,
             "Hall closes", "Lakeside hall"},
            {gs::kSlotChannelQuickChat, gs::SlotChannelChat(1, "ann", 7, 105, 0, coins), 42,
             "I have Bronze axe coins", "Lakeside hall"},
            {gs::kJoinedChannelQuickChat, gs::JoinedChannelChat("ann", 7, 106, 0, 1, coins), 23,
             "I have Bronze axe coins", "Lake crew"},
        };
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.opcode);
            ASSERT_TRUE(toTester->SendPacket(k.opcode, k.payload));
            ASSERT_TRUE(TickBoth([&] { return testerLines.CountOfType(k.type) == 1; })) << "type " << k.type;
            const ChatMessage& line = *testerLines.Find(testerLines.IdOfType(k.type, 0));
            EXPECT_EQ(line.text, k.text);
            EXPECT_EQ(line.channel(), k.channel);
        }
        ASSERT_TRUE(toTester->SendPacket(gs::kPlainQuickChat, gs::PlainChatText("Herald", pair)));
        ASSERT_TRUE(TickBoth([&] { return testerLines.CountOfType(19) == 2; }));
        EXPECT_EQ(testerLines.Find(testerLines.IdOfType(19, 0))->text, "Bronze axeaVillager")
            << "the four-byte item and the NPC after it";
    }

    // The chat history belongs to the session: the login screen empties it.
    tester.SetState(10);
    EXPECT_EQ(testerLines.NewestId(), -1);
    EXPECT_FALSE(tester.connection.playerGroup) << "so do the groups";
    EXPECT_FALSE(tester.connection.groupRecords->channelA);
}

// A coded text that cannot be decoded loses its own message only: the packet
// is not offered again (which would hold every packet after it until the
// packet step gives a waiting packet up, after 250 ticks), so the message
// after it arrives at once. Named chat keeps its message key; plain text has
// none to stop a second try.
TEST_F(ChatLoopback, AnUndecodableChatTextDropsItsMessageAndTheNextOneArrives) {
    ASSERT_NO_FATAL_FAILURE(Join(0));
    MyrApp& tester = *apps_[0];
    std::shared_ptr<gs::GameSession> session = game_->WaitForSession(1, 3000);
    ASSERT_TRUE(session);
    ChatHistory& lines = *tester.connection.chatHistory;
    // Forty characters announced, one byte of codes: the bits run out.
    const gs::Payload damaged = {40, 0x00};
    const gs::Payload good = gs::CodedChat("still here");
    struct Case {
        const char* what;
        int32_t opcode, type;
        gs::Payload bad, next;
    };
    const Case cases[] = {
        {"named chat", gs::kNamedChat, 3, gs::NamedChat("rover", "", 0, 1, 0, damaged),
         gs::NamedChat("rover", "", 0, 2, 0, good)},
        {"plain text", gs::kPlainChatText, 6, gs::PlainChatText("rover", damaged), gs::PlainChatText("rover", good)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(session->SendPacket(c.opcode, c.bad)) << c.what;
        ASSERT_TRUE(session->SendPacket(c.opcode, c.next)) << c.what;
        const uint32_t ticks = TickUntil(tester, ticks_[0], [&] { return lines.CountOfType(c.type) > 0; });
        ASSERT_GT(ticks, 0u) << c.what << ": the message after the damaged one is filed";
        EXPECT_LT(ticks, 250u) << c.what << ": the damaged packet held the ones after it";
        ASSERT_EQ(lines.CountOfType(c.type), 1) << c.what;
        EXPECT_EQ(lines.Find(lines.IdOfType(c.type, 0))->text, "still here") << c.what;
    }
}

}  // namespace
}  // namespace kel
