// Every server packet kind against the running application: the table of
// kinds must have a handler for each but the listed ones, which wait for the
// parts of the client they belong to; and the loopback game server sends a
// table of kinds with values the test chooses, each checked by the state it
// must leave in the client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/app_script_client.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/chat_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/group_packets.h"
#include "gameserver/social_packets.h"
#include "gameserver/variable_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/group_records.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "net/player_group.h"
#include "net/social_packets.h"
#include "net/value_tables.h"
#include "script/engine/script_value.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Kinds whose handlers belong to parts of the client that are not built yet,
// each with the part it waits for. The check fails both ways, so the list
// always reads as the work left.
const std::map<int32_t, const char*>& NotYetHandled() {
    static const std::map<int32_t, const char*> kinds = {
        // FILL
    };
    return kinds;
}

class ServerPacketKinds : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        game_ = std::make_unique<gs::GameServer>(gs::GameServerOptions{});
        ASSERT_TRUE(game_->Start());
    }
    void TearDown() override {
        if (app_) app_->Shutdown();
        app_.reset();
        game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    // The client ready, its game link up as the server's first session.
    void Join() {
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
    // A variable of a domain (its slot in the registry's lists).
    const VarDefinition* Var(int32_t domain, int32_t id) {
        const SharedRef<Definition>* found =
            app_->data.definitionRegistry->GetVarDefinition(VarDomain::At(domain), id);
        return found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
    }
    int32_t ServerVarInt(int32_t id) {
        const VarDefinition* v = Var(2, id);
        return v ? app_->script.scriptClient->clientVarStore.FindInt(*v) : -999;
    }

    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

TEST_F(ServerPacketKinds, EveryKindHasItsHandlerButTheListedOnes) {
    ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
    const ServerPacketTable& handlers = app_->connection.packetHandlers->Handlers();
    std::string missing, listedButHandled;
    for (int32_t opcode = 0; opcode < kServerPacketKindCount; ++opcode) {
        const bool handled = handlers.Handler(opcode) != nullptr;
        const bool listed = NotYetHandled().count(opcode) != 0;
        if (!handled && !listed)
            missing += " " + std::to_string(opcode) + " " + kServerPacketKinds[opcode].name + ",";
        if (handled && listed) listedButHandled += " " + std::to_string(opcode);
    }
    EXPECT_EQ(missing, "") << "kinds without a handler";
    EXPECT_EQ(listedButHandled, "") << "handled now: take them off the list";
}

TEST_F(ServerPacketKinds, EachKindLeavesItsState) {
    ASSERT_NO_FATAL_FAILURE(Join());
    ConnectionArea& c = app_->connection;
    struct Case {
        int32_t opcode;
        gs::Payload payload;
        std::function<bool()> done;
    };
    gs::GroupSnapshotRecord group;
    group.name = "Lake crew";
    gs::GroupMember ann;
    ann.name = "ann";
    ann.rank = 1;
    group.members = {ann};
    gs::Payload groupDelta;
    gs::GroupMember bob = ann;
    bob.name = "bob";
    bob.rank = 5;
    gs::GroupMemberAdd(groupDelta, &bob);
    gs::RankedGroupRecord guild;
    guild.name = "Guild";
    guild.members = {{"ann", 3, 0, 0, false}};
    gs::Payload rankedDelta;
    gs::RankedName(rankedDelta, "Renamed guild", 2);
    gs::GroupChannelRecord hall;
    hall.name = "Hall";
    gs::Payload hallDelta;
    gs::ChannelSettings(hallDelta, "Great hall", true, 1, 2);
    gs::FriendRecord pal;
    pal.name = "pal";
    gs::Payload friends, ignores;
    gs::AppendFriend(friends, pal);
    gs::AppendIgnore(ignores, 0, "Pest", "", "");
    const std::vector<Case> cases = {
        {40, gs::GroupSnapshot(group), [&] { return c.playerGroup && c.playerGroup->name == "Lake crew"; }},
        {187, gs::GroupDelta(0, groupDelta),
         [&] { return c.playerGroup->members.size() == 2 && c.playerGroup->leaderIndex == 1; }},
        // Domain-0 variable 1 holds an int.
        {159, gs::GroupMemberVars(0, false, {{1, 44}}),
         [&] { return c.playerGroup->members[0].vars.Find(1, VarValue()) == VarValue::Int(44); }},
        {101, gs::RankedGroupSnapshot(1, &guild), [&] { return c.groupRecords->rankedA != nullptr; }},
        {132, gs::RankedGroupDelta(1, 0, rankedDelta),
         [&] { return c.groupRecords->rankedA->name == "Renamed guild"; }},
        {59, gs::GroupChannelSnapshot(2, &hall), [&] { return c.groupRecords->channelB != nullptr; }},
        {146, gs::GroupChannelDelta(2, 0, hallDelta),
         [&] { return c.groupRecords->channelB->name == "Great hall"; }},
        // Domain-2 variable 1 (an int) through the change records to the script client's store.
        {128, gs::SetVarInt(1, 77), [&] { return ServerVarInt(1) == 77; }},
        {149, gs::SetVarSmall(2, -2), [&] { return ServerVarInt(2) == -2; }},
        // The player's variable 2 straight into the client store.
        {50, gs::SetClientVarInt(2, 42),
         [&] { return app_->world.clientVariables.FindInt(*Var(0, 2)) == 42; }},
        {157, gs::SetClientVarSmall(1, -3),
         [&] { return app_->world.clientVariables.FindInt(*Var(0, 1)) == -3; }},
        {99, {}, [&] { return !app_->world.clientVariables.Holds(2); }},
        // The player state's variable 1 (domain 4) comes and goes.
        {172, gs::PlayerStateVarInt(1, 9),
         [&] {
             return app_->world.playerState->HasStateVariables() &&
                    app_->world.playerState->StateVariables().FindInt(*Var(4, 1)) == 9;
         }},
        {106, {}, [&] { return !app_->world.playerState->StateVariables().Holds(1); }},
        {91, {}, [&] { return !app_->world.playerState->HasStateVariables(); }},
        {46, friends, [&] { return c.chatNames->FindFriend("pal") != nullptr; }},
        {174, ignores, [&] { return c.chatNames->Find("pest"); }},
        {23, gs::ChannelState("Talk", "Lakeside", 0, {{"ann", 1, 0, "W1"}}),
         [&] { return c.chatChannel->name == "Lakeside"; }},
        {14, gs::SetPlayerOption(false, "Follow", 2, -1),
         [&] { return (*c.playerOptions)[1].text == "Follow"; }},
        {120, gs::GameMessage(0, 0, "", "", "Welcome to the lake"),
         [&] { return c.chatHistory->CountOfType(0) == 1; }},
        // Value table 7 at the end, then its row 3 (ids in bytes b2 b3 b0 b1).
        {0,
         {0, 0, 7, 0, 129},
         [&] { return c.valueTables->tables.size() == 1 && c.valueTables->tables[0].key == 7; }},
        {185,
         {0, 0, 3, 0, 0, 129},
         [&] { return c.valueTables->tables[0].rowIds == std::vector<uint32_t>{3}; }},
        {75, {0}, [&] { return c.valueTables->tables.empty(); }},
        // Kinds the client reads past.
        {10, {1, 2, 3}, [] { return true; }},
        {129, {}, [] { return true; }},
        {40, {}, [&] { return !c.playerGroup; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.opcode) + " " + kServerPacketKinds[k.opcode].name);
        ASSERT_NE(c.packetHandlers->Handlers().Handler(k.opcode), nullptr);
        ASSERT_TRUE(session_->SendPacket(k.opcode, k.payload));
        TickUntil(*app_, tick_, k.done);
        EXPECT_TRUE(k.done()) << "the client did not take it";
    }
    EXPECT_EQ(app_->GetState(), 30) << "no packet ended the link";
}

}  // namespace
}  // namespace kel
