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
        {1, "WorldSettings: camera and world settings packets"},
        {3, "LoginStatus2: minor state packets (player record, login connection, minimap, mixer)"},
        {4, "MovingEffect: actor, effect and ground item packets"},
        {5, "CameraMoveTo: camera placement packets"},
        {11, "NpcAnimation: actor, effect and ground item packets"},
        {12, "ActorDisplayReset: actor, effect and ground item packets"},
        {13, "ZoneTileMovingEffect: actor, effect and ground item packets"},
        {19, "LoginMessageStatus: minor state packets (player record, login connection, minimap, mixer)"},
        {24, "ServerDebugCommand: browser, debug and small state packets"},
        {25, "NameListsReady: minor state packets (player record, login connection, minimap, mixer)"},
        {26, "OpenSceneryInterface: interface packets (the interface manager's links)"},
        {27, "ExtraPlayerRemove: actor, effect and ground item packets"},
        {28, "RecordGridEntry: minor state packets (player record, login connection, minimap, mixer)"},
        {31, "SetComponentTextValue: component change packets"},
        {33, "StatUpdate: actor, effect and ground item packets"},
        {35, "SetRootInterface: interface packets (the interface manager's links)"},
        {43, "SetComponentModel3Self: component change packets"},
        {47, "CameraSystemValue: minor state packets (player record, login connection, minimap, mixer)"},
        {48, "ServerQuery: session packets (the login flow and the server connector)"},
        {51, "ConsoleCompletions: script, console and cache packets"},
        {52, "SetComponentValues: interface packets (the interface manager's links)"},
        {53, "SetClientUid: session packets (the login flow and the server connector)"},
        {57, "MoveToServer: session packets (the login flow and the server connector)"},
        {60, "OpenUrlChoice: browser, debug and small state packets"},
        {61, "OpenPlayerInterface: interface packets (the interface manager's links)"},
        {62, "SetComponentModel3: component change packets"},
        {63, "SetComponentModelTableA: component change packets"},
        {64, "FocusTile: browser, debug and small state packets"},
        {66, "LobbyLinkMessage: session packets (the login flow and the server connector)"},
        {67, "ExtraPlayerAppearance: actor, effect and ground item packets"},
        {68, "ValueTableRemove: browser, debug and small state packets"},
        {71, "ZoneMovingEffect: actor, effect and ground item packets"},
        {72, "SetComponentPosition: component change packets"},
        {74, "ChatFilterMode2: minor state packets (player record, login connection, minimap, mixer)"},
        {76, "ServerFlagByte: minor state packets (player record, login connection, minimap, mixer)"},
        {77, "OpenUrl: browser, debug and small state packets"},
        {78, "SetMarker: the marker store and the minimap"},
        {79, "SetComponentScroll: component change packets"},
        {81, "CameraModeSet: camera and world settings packets"},
        {86, "SessionEnd: session packets (the login flow and the server connector)"},
        {87, "CameraReset: camera and world settings packets"},
        {92, "ReleaseSoundById: minor state packets (player record, login connection, minimap, mixer)"},
        {94, "SetTileMarker: component change packets"},
        {95, "StopSoundById: minor state packets (player record, login connection, minimap, mixer)"},
        {97, "PreloadSoundGroup: script, console and cache packets"},
        {98, "CameraLookAt: camera placement packets"},
        {100, "SetComponentModel5: component change packets"},
        {102, "OpenNpcInterface: interface packets (the interface manager's links)"},
        {103, "SetComponentAnimation: component change packets"},
        {104, "CameraModeFromSettings: camera and world settings packets"},
        {105, "LocalPlayerAppearance: actor, effect and ground item packets"},
        {107, "TaggedObjectValueFade: tagged object transitions"},
        {108, "SetComponentModelTableB: component change packets"},
        {109, "SetComponentHidden: component change packets"},
        {110, "LocalPlayerValueD: minor state packets (player record, login connection, minimap, mixer)"},
        {111, "Unhandled111: never handled, the step reads it whole and drops it"},
        {112, "SetComponentModelView: component change packets"},
        {115, "SkippedTwoBytes: minor state packets (player record, login connection, minimap, mixer)"},
        {116, "SetComponentModel1: component change packets"},
        {117, "ConsoleCommand: script, console and cache packets"},
        {121, "OpenGroundItemInterface: interface packets (the interface manager's links)"},
        {124, "PreloadSceneryModels: script, console and cache packets"},
        {125, "NpcPartOverride: actor, effect and ground item packets"},
        {126, "LocalPlayerChatState: minor state packets (player record, login connection, minimap, mixer)"},
        {130, "SetComponentModel7: component change packets"},
        {131, "LoginStatus1: minor state packets (player record, login connection, minimap, mixer)"},
        {134, "LocalPlayerValueB: minor state packets (player record, login connection, minimap, mixer)"},
        {135, "SetComponentModelViewC: component change packets"},
        {137, "MinimapMode: minor state packets (player record, login connection, minimap, mixer)"},
        {138, "ChatFilterModes: minor state packets (player record, login connection, minimap, mixer)"},
        {140, "SetComponentColour: component change packets"},
        {141, "LocalPlayerValueA: minor state packets (player record, login connection, minimap, mixer)"},
        {144, "TaggedObjectFactorFade: tagged object transitions"},
        {150, "LocalPlayerValueC: minor state packets (player record, login connection, minimap, mixer)"},
        {151, "SetComponentModel5Self: component change packets"},
        {152, "CameraSetup: camera and world settings packets"},
        {153, "SessionRestart: session packets (the login flow and the server connector)"},
        {154, "SetLobbyEndpoint: session packets (the login flow and the server connector)"},
        {155, "SetComponentEventMask: interface packets (the interface manager's links)"},
        {156, "RunClientScript: script, console and cache packets"},
        {158, "SetComponentItem: component change packets"},
        {161, "PlayerStateValueB: minor state packets (player record, login connection, minimap, mixer)"},
        {162, "SoundCategoryVolume: minor state packets (player record, login connection, minimap, mixer)"},
        {163, "LoginStatus3: minor state packets (player record, login connection, minimap, mixer)"},
        {164, "CameraTurnTo: camera placement packets"},
        {165, "SetComponentTextFlag: component change packets"},
        {167, "ServerListChunk: the server list"},
        {168, "SessionEndForget: session packets (the login flow and the server connector)"},
        {169, "PlayerStateValueA: minor state packets (player record, login connection, minimap, mixer)"},
        {171, "GameCameraModifier: minor state packets (player record, login connection, minimap, mixer)"},
        {177, "GameTimerSet: minor state packets (player record, login connection, minimap, mixer)"},
        {178, "SpotEffect: actor, effect and ground item packets"},
        {179, "SetComponentEventParam: interface packets (the interface manager's links)"},
        {180, "SetComponentModel5Ref: component change packets"},
        {181, "SetComponentText: component change packets"},
        {183, "SetComponentSprite: component change packets"},
        {184, "SetComponentSpriteFlag: component change packets"},
        {188, "SetPlayerValueB: script, console and cache packets"},
        {189, "SetComponentModel2: component change packets"},
        {193, "ZoneTileEntity: the actors' zone entities"},
        {194, "SetPlayerValueA: script, console and cache packets"},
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
