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
#include "app/state_packet_wiring.h"
#include "console/client_console.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/var_definitions.h"
#include "gameserver/audio_packets.h"
#include "gameserver/chat_packets.h"
#include "gameserver/component_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/effect_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/group_packets.h"
#include "gameserver/social_packets.h"
#include "gameserver/state_packets.h"
#include "gameserver/update_blocks.h"
#include "gameserver/variable_packets.h"
#include "render/environment_capture_target.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/group_records.h"
#include "net/item_containers.h"
#include "net/local_player_state.h"
#include "net/marker_packet.h"
#include "net/minor_state_packets.h"
#include "net/packet_handler_owner.h"
#include "net/player_group.h"
#include "net/social_packets.h"
#include "net/sub_interface_packets.h"
#include "net/value_tables.h"
#include "platform/error_pages.h"
#include "script/script_value.h"
#include "ui/graphic_component.h"
#include "ui/interface_cache.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/model_component.h"
#include "ui/sub_interfaces.h"
#include "ui/text_component.h"
#include "web/login_connection.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Copies a client Vector into a std::vector, so the value table cases can compare ids with a
// written-out list in one step. Order and length both count: {6, 5} and {5, 6} differ, which is
// how the column swap shows.
std::vector<uint32_t> Std(const Vector<uint32_t>& v) {
    return {v.begin(), v.end()};
}

// Kinds whose handlers belong to parts of the client that are not built yet,
// each with the part it waits for. The check fails both ways, so the list
// always reads as the work left.
const std::map<int32_t, const char*>& NotYetHandled() {
    // Built on the first call and returned by reference after that. The test only asks whether an
    // opcode is a key; the text beside it is for the reader of the list.
    static const std::map<int32_t, const char*> kinds = {
        {111, "Unhandled111: never handled, the step reads it whole and drops it"},
    };
    return kinds;
}

// Holds one client and one loopback game server for each test. Join links the two, tests then send
// packets through session_ and tick app_ until the state they wait for shows, and the small
// helpers below read that state. A test that needs only the started client calls StartReady alone,
// and session_ stays null.
class ServerPacketKinds : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        test::LoopbackAppTest::SetUp();
        game_ =
            std::make_unique<gs::GameServer>(gs::GameServerOptions{.rootInterface = gs::kDefaultGameRoot});
        // A fatal failure here makes gtest skip the test body but still run TearDown, which
        // therefore cannot count on app_ being set.
        ASSERT_TRUE(game_->Start());
    }
    // Goes in the reverse order of the set-up: the client shuts down and is destroyed while the
    // server still runs, then the server stops, then the base fixture goes. The tests of this
    // fixture do not call Shutdown themselves; it happens here, also after a test that failed
    // halfway.
    void TearDown() override {
        if (app_) app_->Shutdown();
        app_.reset();
        game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    // The client ready, its game link up as the server's first session.
    void Join() {
        // An ASSERT inside StartReady returns only from StartReady. The wrapper passes the failure
        // on, so the lines below do not go through an app_ that never came up. Tests wrap Join in
        // the same way.
        ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
        ServerConnection& link = *app_->connection.packetHandlers->gameConnection;
        link.BeginConnect("127.0.0.1", game_->Port(), 3000);
        ConnectProgress progress;
        // PollConnect is called until it reports something other than Pending, with a short sleep
        // so that the loop does not spin. The result is checked afterwards, so a refused or failed
        // connect ends the test there.
        while ((progress = link.PollConnect()) == ConnectProgress::Pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(progress, ConnectProgress::Connected);
        // The same four words as seed below, each written as four bytes with the highest first: 0,
        // 0, 0, 2 is seed[1] = 2. They go out raw before InstallCiphers, so the server has the
        // words in the clear. Change one array and the other must change with it.
        const uint8_t seedBytes[16] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4};
        ASSERT_TRUE(link.SendRaw(seedBytes, 16));
        const uint32_t seed[4] = {1, 2, 3, 4};
        link.InstallCiphers(seed);
        // The server takes the connection on its own time, so its session list can still be empty
        // when the client is already connected. Waiting for one session makes front() valid.
        ASSERT_TRUE(game_->WaitForSession(1, 3000));
        session_ = game_->Sessions().front();
        // The state is set by hand once the link is up. The packet tests end by checking that it
        // is still 30, which is how they see that no packet dropped the link.
        app_->SetState(30);
    }
    // A variable of a domain (its slot in the registry's lists).
    const VarDefinition* Var(int32_t domain, int32_t id) {
        // The registry can answer with a null pointer or with a pointer to an empty reference, and
        // both come back as nullptr. Many checks in the case table dereference the result at once,
        // so a new case must name a variable that the default data defines.
        const SharedRef<Definition>* found =
            app_->data.definitionRegistry->GetVarDefinition(VarDomain::At(domain), id);
        return found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
    }
    int32_t ServerVarInt(int32_t id) {
        const VarDefinition* v = Var(2, id);
        // No case sends -999, so a missing definition fails its check instead of matching by
        // chance. Domain 2 is read from the script client's store, not from the client variables
        // that the domain 0 checks use.
        return v ? app_->script.scriptClient->variableStore.FindInt(*v) : -999;
    }

    // Gives "-" both for a missing definition and for a value that is not a text. The type is
    // compared before AsString is called, and the string is built from start and length, so the
    // 300-character case is compared whole.
    std::string ServerVarText(int32_t id) {
        const VarDefinition* v = Var(2, id);
        if (!v) return "-";
        const AnyValue& value = app_->script.scriptClient->variableStore.Find(*v);
        if (value.TypeNumber() != AnyValueTypeIdString()) return "-";
        return std::string(value.AsString().Begin(), value.AsString().Length());
    }
    // Null while the client holds no container of this id, which is what the removal case waits
    // for.
    const ItemContainer* Container(int32_t id) { return app_->world.playerState->containers.Find(id, 0); }
    // Builds the body of kind 18: the text, then the number as two bytes with the high one first,
    // so 5 goes out as 0, 5. The case after it sends an empty body instead and expects the
    // built-in label with cursor -1.
    static gs::Payload WalkOption(std::string_view text, uint16_t number) {
        gs::Payload p;
        gs::PutStr(p, text);
        p.push_back(static_cast<uint8_t>(number >> 8));
        p.push_back(static_cast<uint8_t>(number));
        return p;
    }

    // A component of the default interfaces, loaded on demand.
    ComponentRef Component(uint32_t id) {
        LoadStatus status = LoadStatus::kNotYet;
        return app_->interfaces.interfaceManager->cache->GetComponent(status, static_cast<int32_t>(id));
    }
    template <typename T>
    T* ComponentAs(uint32_t id) {
        // The reference is kept in held_ so that the raw pointer stays valid after the return. The
        // next call replaces held_, so use the pointer at once and do not store it across calls. A
        // component of another type gives null through the dynamic_cast.
        held_ = Component(id);
        return dynamic_cast<T*>(held_.get());
    }
    // The sub-interface the server opened on a host, when bound to a target.
    const TargetSubInterface* Bound(uint32_t host) {
        // Null when nothing is open on the host, and also when what is open there is not bound to
        // a target. The pointer owns nothing, so the checks ask for it again on each poll.
        return dynamic_cast<const TargetSubInterface*>(app_->interfaces.subInterfaces->Find(host).get());
    }

    ComponentRef held_;
    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    // One counter for the whole test, handed to StartReady and then to each TickUntil.
    uint32_t tick_ = 0;
};

// Compares the handler table of the started client with the list of open kinds. No game link is
// needed, so it starts the client without Join.
TEST_F(ServerPacketKinds, EveryKindHasItsHandlerButTheListedOnes) {
    ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
    const ServerPacketTable& handlers = app_->connection.packetHandlers->Handlers();
    // Findings are gathered in strings and compared with "" after the loop, so one run names all
    // the kinds concerned instead of stopping at the first. Opcode 111 has no handler and is
    // listed, so it lands in neither string; given a handler, it would appear in listedButHandled.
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
    // A zone batch finds a handler for every sub-packet kind: its own, or the
    // main kind's it shares.
    std::string zoneMissing;
    for (const ZonePacketKind& kind : kZonePacketKinds) {
        // A negative sharedMain means that the kind shares no main handler, so the sign is tested
        // before the value is used as an opcode.
        const bool handled = handlers.ZoneHandler(kind.opcode) != nullptr ||
                             (kind.sharedMain >= 0 && handlers.Handler(kind.sharedMain) != nullptr);
        if (!handled) zoneMissing += " " + std::to_string(kind.opcode) + " " + kind.name + ",";
    }
    EXPECT_EQ(zoneMissing, "") << "zone kinds without a handler";
}

// Sends each packet of the table over the real link and ticks the client until the case's own
// check holds. The records and payloads are built first, then the table of cases, then one loop
// drives them all on the same client.
TEST_F(ServerPacketKinds, EachKindLeavesItsState) {
    ASSERT_NO_FATAL_FAILURE(Join());
    // A reference, so the checks see the area as it is at each poll. Packets create and drop
    // objects in it: playerGroup is set by the first case and must be null after the last one.
    ConnectionArea& c = app_->connection;
    struct Case {
        int32_t opcode;
        gs::Payload payload;
        // Asked again and again while the client ticks, and once more for the verdict, so it must
        // only read and have no side effects.
        std::function<bool()> done;
    };
    gs::GroupSnapshotRecord group;
    group.name = "Lake crew";
    gs::GroupMember ann;
    ann.name = "ann";
    ann.rank = 1;
    // In tenths, one per stat of the default data: 83 whole, the first level's threshold.
    ann.experience = {830, 0, 0, 0};
    group.members = {ann};
    // The delta builders append single changes to a payload; the table then wraps that payload in
    // GroupDelta, RankedGroupDelta or GroupChannelDelta. Several changes could go into one payload
    // by further calls.
    gs::Payload groupDelta;
    // Copied after ann's experience is filled in, so bob brings the same four stats and differs
    // only in name and rank. He joins as the second member, index 1, where the check expects the
    // leader.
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
    // Sent as "Pest" and looked up as "pest", so the check also needs the name list to match
    // without regard to capitals.
    gs::AppendIgnore(ignores, 0, "Pest", "", "");
    // A component id carries the interface in the upper 16 bits and the component in the lower: 13
    // << 16 | 6 is 851974, written 13:6 in the comments below. Taking one from kNewsHost, 10:10,
    // therefore gives 10:9, the neighbouring host in the same interface.
    constexpr uint32_t kAreaName = 13u << 16 | 6, kChatLine = 13u << 16 | 4, kSword = 13u << 16 | 7,
                       kBackground = 10u << 16 | 1, kNewsHost = 10u << 16 | 10;
    // These look the component up anew on each call, because ComponentAs keeps only the last one
    // alive. ModelIs calls Model twice for the same id, so both reads see the same component.
    auto Text = [&](uint32_t id) { return ComponentAs<TextComponentBase>(id); };
    auto Model = [&] { return ComponentAs<ModelComponent>(kSword); };
    auto ModelIs = [&](int32_t id, int32_t kind) {
        return Model()->modelId == id && Model()->modelKind == kind;
    };
    const int32_t npcIds[4] = {1, 2, 3, 4};
    gs::MovingEffectRequest moving;
    moving.effectId = 3;
    moving.startX = moving.startZ = 6401;
    moving.endDx = 4;
    // The body of kind 67: extra player number 3, a zero byte, then the encoded look appended
    // below. The display name the check reads, "Visitor", travels inside that look.
    gs::Payload visitor = {3, 0};
    const std::vector<uint8_t> look = gs::EncodeAppearance(gs::DefaultFigure("Visitor", 0));
    visitor.insert(visitor.end(), look.begin(), look.end());
    // The loop sets this to the packet count just before each send, and handled compares against
    // it through the reference it captures. It serves the kinds that leave nothing else to look
    // at: it shows that the client processed a packet, not what the packet did.
    uint64_t handledAtSend = 0;
    auto handled = [&] { return c.packetHandlers->packetsHandled > handledAtSend; };
    PlayerRef& local = app_->world.localPlayer;
    // Taken before any case runs, so whatever scripts the start-up ran are not counted. The script
    // case expects exactly one more, so a new case that runs a script must come after it or change
    // that number.
    const uint32_t runsAtStart = app_->script.scriptRunCounter;
    gs::MarkerRequest marker;
    marker.slot = 2;
    // The console's input the server completes; no own command begins so.
    if (app_->console.console) app_->console.console->input.SetText("zzq");
    // The order of the rows is part of the test. All of them run on one client, and later rows
    // build on earlier ones: the group delta needs the snapshot before it, the column and row
    // edits need table 0, and the interface move needs the one just opened. Insert or move rows
    // with the state around them in mind.
    const std::vector<Case> cases = {
        {40, gs::GroupSnapshot(group),
         [&] {
             return c.playerGroup && c.playerGroup->name == "Lake crew" && c.playerGroup->members.size() == 1 &&
                    c.playerGroup->members[0].stats.size() == 4 && c.playerGroup->members[0].stats[0].level == 2;
         }},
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
        // Domain-2 variables 3 and 4 hold texts.
        {30, gs::SetVarString(3, "Moorside"), [&] { return ServerVarText(3) == "Moorside"; }},
        {21, gs::SetVarStringLarge(4, std::string(300, 'w')), [&] { return ServerVarText(4) == std::string(300, 'w'); }},
        // The data's varbits name no variable: each packet is read and dropped.
        {69, gs::SetVarBitInt(0, 1), handled},
        {54, gs::SetVarBitSmall(1, 1), handled},
        {142, gs::SetClientVarBitInt(0, 1), handled},
        {44, gs::SetClientVarBitSmall(1, 1), handled},
        // The player's variable 2 straight into the client store.
        {50, gs::SetClientVarInt(2, 42),
         [&] { return app_->world.clientVariables.FindInt(*Var(0, 2)) == 42; }},
        {157, gs::SetClientVarSmall(1, -3),
         [&] { return app_->world.clientVariables.FindInt(*Var(0, 1)) == -3; }},
        {99, {}, [&] { return !app_->world.clientVariables.Holds(2); }},
        // The player state's variable 1 (domain 4) comes and goes.
        {172, gs::PlayerStateVarInt(1, 9),
         [&] {
             // The player state is asked whether it has a store before the store is read. Two rows
             // below, kind 91 must make that first question false again.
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
         [&] { return c.valueTables->Size() == 1 && c.valueTables->At(0)->id == 7; }},
        {185,
         {0, 0, 3, 0, 0, 129},
         [&] { return Std(c.valueTables->At(0)->entryIds) == std::vector<uint32_t>{3}; }},
        // Columns 6 and 5 in, swapped, one out; row 4 in, moved to the top,
        // out; the row pinned and freed, a cell cleared.
        {20, {0, 128, 0, 5, 0, 0}, [&] { return Std(c.valueTables->At(0)->columnIds) == std::vector<uint32_t>{5}; }},
        {20, {0, 128, 0, 6, 0, 0},
         [&] { return Std(c.valueTables->At(0)->columnIds) == std::vector<uint32_t>{6, 5}; }},
        {39, {1, 128, 128}, [&] { return Std(c.valueTables->At(0)->columnIds) == std::vector<uint32_t>{5, 6}; }},
        {32, {128, 0}, [&] { return Std(c.valueTables->At(0)->columnIds) == std::vector<uint32_t>{6}; }},
        {185, {0, 0, 4, 0, 0, 129}, [&] { return Std(c.valueTables->At(0)->entryIds) == std::vector<uint32_t>{3, 4}; }},
        {96, {0, 128, 129}, [&] { return Std(c.valueTables->At(0)->entryIds) == std::vector<uint32_t>{4, 3}; }},
        {160, {0, 0}, [&] { return Std(c.valueTables->At(0)->entryIds) == std::vector<uint32_t>{3}; }},
        {173, {0, 128, 1}, [&] { return Std(c.valueTables->At(0)->entryPins) == std::vector<uint32_t>{0}; }},
        {173, {0, 128, 0}, [&] { return Std(c.valueTables->At(0)->entryPins) == std::vector<uint32_t>{kValueTableFreeRow}; }},
        // Cell (0, 0) set to 99 (the lists end with 0xFF each), then cleared.
        {15, {0, 0, 0, 0, 0, 0, 99, 0xFF, 0xFF, 0xFF},
         [&] { return c.valueTables->At(0)->EntryCount() == 1 && Std(c.valueTables->At(0)->entryCells[0]) == std::vector<uint32_t>{99}; }},
        {192, {128, 0, 128},
         [&] { return c.valueTables->At(0)->entryCells[0][0] == kValueTableEmptyCell; }},
        {75, {0}, [&] { return c.valueTables->Size() == 0; }},
        // Properties of the game root's components through the change log's replay:
        // the area name (text, 13:6), the hidden model (13:7), the login
        // background (graphic, 10:1).
        {181, gs::ComponentText(kAreaName, "Moorside"), [&] { return Text(kAreaName)->text == "Moorside"; }},
        {31, gs::ComponentTextValue(kAreaName, 0), [&] { return Text(kAreaName)->fontId == 0; }},
        {165, gs::ComponentTextFlag(kAreaName, 1), [&] { return Text(kAreaName)->secondTextFlag == 1; }},
        {140, gs::ComponentColour(kAreaName, 0x7C00),
         [&] { return Component(kAreaName)->colour == 0xF80000u; }},
        {109, gs::ComponentHidden(kAreaName, 1), [&] { return Component(kAreaName)->hidden == 1; }},
        {109, gs::ComponentHidden(kAreaName, 0), [&] { return Component(kAreaName)->hidden == 0; }},
        {72, gs::ComponentPosition(kAreaName, -20, 30),
         [&] { return Component(kAreaName)->xValue == -20 && Component(kAreaName)->yValue == 30; }},
        {158, gs::ComponentItem(kChatLine, 995, 7),
         [&] {
             return Component(kChatLine)->GetObjectId() == 995 && Component(kChatLine)->GetObjectCount() == 7;
         }},
        // The third value is the name hash a player kind expects.
        {62, gs::ComponentModel3(kSword, 4, 0), [&] { return ModelIs(4, 3) && Model()->appearanceKey == 0; }},
        {43, gs::ComponentModel3Self(kSword), [&] { return ModelIs(c.loginRecord.info.playerIndex, 3); }},
        {100, gs::ComponentModel5(kSword, 300, 1), [&] { return ModelIs(300, 5); }},
        {151, gs::ComponentModel5Self(kSword), [&] { return ModelIs(c.loginRecord.info.playerIndex, 5); }},
        {180, gs::ComponentModel5Ref(kSword, 1), [&] { return ModelIs(-3, 5); }},
        {130, gs::ComponentModel7(kSword, 0x00010002, 0x1234),
         [&] { return ModelIs(0x00010002, 7) && Model()->appearanceKey == 0x1234; }},
        {189, gs::ComponentModel2(kSword, 1209), [&] { return ModelIs(1209, 2) && Model()->appearanceKey == -1; }},
        {116, gs::ComponentModel1(kSword, 1210), [&] { return ModelIs(1210, 1); }},
        {103, gs::ComponentAnimation(kSword, 5), [&] { return Model()->animationId == 5; }},
        {112, gs::ComponentModelView(kSword, 10, 20, 30),
         [&] { return Model()->angleX == 10 && Model()->angleY == 20 && Model()->zoom == 30; }},
        {135, gs::ComponentModelViewC(kSword, 600), [&] { return Model()->zoom == 600; }},
        {183, gs::ComponentSprite(kBackground, 21),
         [&] { return ComponentAs<GraphicComponentBase>(kBackground)->spriteId == 21; }},
        {184, gs::ComponentSpriteFlag(kBackground, 1),
         [&] { return ComponentAs<GraphicComponentBase>(kBackground)->extraFlag == 1; }},
        // Kinds whose records the interface holds nowhere yet: handled is all there is to see.
        {79, gs::ComponentScroll(kSword, 4), handled},
        {63, gs::ComponentModelTableA(kSword, 1, 2, 3), handled},
        {108, gs::ComponentModelTableB(kSword, 1, 2, 3), handled},
        {94, gs::TileMarker(3, 4), handled},
        // Interfaces bound to targets on the login news host; none of the targets exists.
        {61, gs::OpenPlayerInterface(11, kNewsHost, 2, 7),
         [&] {
             // Bound returns a pointer to const and IsValid is not a const method, hence the cast.
             // Player 7 does not exist here, so the binding must be kept with its values and yet
             // report itself not valid.
             const TargetSubInterface* b = Bound(kNewsHost);
             return b && b->trigger == kPlayerTrigger && b->playerIndex == 7 && b->kind == 2 &&
                    b->interfaceId == 11 && !const_cast<TargetSubInterface*>(b)->IsValid();
         }},
        {102, gs::OpenNpcInterface(11, kNewsHost, 0, 9),
         [&] { return Bound(kNewsHost) && Bound(kNewsHost)->npcIndex == 9; }},
        {26, gs::OpenSceneryInterface(11, kNewsHost, 1, 1234, 1u << 28 | 3200u << 14 | 3201u, 10 << 2 | 3),
         [&] {
             // The tile packs level, x and z as level << 28 | x << 14 | z, so level 1, x 3200, z
             // 3201 goes out as 320867457. The last argument packs shape and rotation as shape <<
             // 2 | rotation: 10 << 2 | 3 is 43. The check reads all five parts back.
             const TargetSubInterface* b = Bound(kNewsHost);
             return b && b->trigger == kSceneryTrigger && b->scenery.level == 1 && b->scenery.tileX == 3200 &&
                    b->scenery.tileZ == 3201 && b->scenery.shape == 10 && b->scenery.rotation == 3 &&
                    b->scenery.id == 1234;
         }},
        {121, gs::OpenGroundItemInterface(11, kNewsHost, 4, 995, 0xFFFFFFFFu),
         [&] {
             // A tile with all bits set means no place, which must come out as level -1 and
             // position 0 rather than as the largest tile.
             const TargetSubInterface* b = Bound(kNewsHost);
             return b && b->trigger == kGroundItemTrigger && b->itemId == 995 && b->itemLevel == -1 &&
                    b->itemX == 0.0f && b->kind == 4;
         }},
        // Interface 11 opens modal on the news host, moves to the next host, then closes there.
        {38, {0x00, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x0a, 0x00, 0x0a, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},
         [&] {
             // State 2 counts as closed, so an entry still held in that state does not pass as
             // opened.
             const SubInterfaceRef& opened = app_->interfaces.subInterfaces->Find(kNewsHost);
             return opened && opened->interfaceId == 11 && opened->state != 2;
         }},
        {191, {0, 10, 0, 10, 9, 0, 10, 0},
         [&] {
             // The packet names the two hosts in different byte orders: 0, 10, 0, 10 is 10:10, and
             // 9, 0, 10, 0 is 10:9 with the lowest byte first. The old host must be empty as well
             // as the new one filled, so a copy would not pass.
             const SubInterfaceRef& moved = app_->interfaces.subInterfaces->Find(kNewsHost - 1);
             return !app_->interfaces.subInterfaces->Find(kNewsHost) && moved && moved->interfaceId == 11;
         }},
        {166, {0, 9, 0, 10},
         [&] {
             // Passes whether the entry is already gone or is still held in its closed state.
             const SubInterfaceRef& moved = app_->interfaces.subInterfaces->Find(kNewsHost - 1);
             return !moved || moved->state == 2;
         }},
        {133, {}, handled},
        {35, gs::SetRootInterface(10),
         [&] {
             // The group is checked beside the id, since the id alone does not show that the
             // interface's components are there. The next row goes back to 13 for the cases that
             // follow.
             return app_->interfaces.interfaceManager->rootId == 10 &&
                    app_->interfaces.interfaceManager->rootGroup;
         }},
        {35, gs::SetRootInterface(13),
         [&] {
             return app_->interfaces.interfaceManager->rootId == 13 &&
                    app_->interfaces.interfaceManager->rootGroup;
         }},
        // Single values of the player state, the chat filters, the login link and the grid.
        {169, {0xFF, 0xFE}, [&] { return app_->world.playerState->statValueA == -2; }},
        {161, {200}, [&] { return app_->world.playerState->statValueB == 200; }},
        {74, {2}, [&] { return c.chatNames->filterMode2 == 2; }},
        // 256 - 1 is the third mode's 1.
        {138,
         {255, 2},
         [&] { return c.chatHistory->FilterMode3() == 1 && c.chatHistory->FilterMode1() == 2; }},
        {25, {}, [&] { return c.chatNames->listsReady == 1; }},
        // In the game a unit is 30 ticks, and each tick after the packet's
        // takes one off.
        {177, {0, 3}, [&] { return c.loginRecord.gameTimerTicks >= 80 && c.loginRecord.gameTimerTicks <= 90; }},
        {76, {255}, [&] { return c.minorState->serverFlag == 1; }},
        {131, {11}, [&] { return c.loginConnection->statusValues[0] == 3; }},
        {131, {38}, [&] { return c.loginConnection->statusValues[0] == 38; }},
        {3, {21}, [&] { return c.loginConnection->statusValues[1] == 21; }},
        {163, {9}, [&] { return c.loginConnection->statusValues[2] == 3; }},
        {19, {4}, [&] { return c.loginConnection->messageStatus == 4; }},
        // Row 2, column 3: c = 9 is kind 1, second value 1; id 0x0102, four values.
        {28,
         {2, 3, 9, 1, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF},
         [&] {
             const auto& rows = c.minorState->grid.rows;
             // Row 2 needs three rows, so before the packet arrives this returns false and rows[2]
             // is not touched. The four 0xFF bytes at the end of the payload are the last value,
             // -1.
             if (rows.size() != 3) return false;
             const GridRecord& r = rows[2][3];
             return r.kind == 1 && r.second == 1 && r.id == 0x0102 &&
                    r.values == std::array<int32_t, 4>{5, 6, 7, -1};
         }},
        {115, {1, 2}, handled},
        // The actors' packets; no actor or scene is there yet, so only the
        // camera's own state shows.
        {12, {}, handled},
        {125, {0, 0, 0, 1, 0, 0x80, 0x83, 0, 0}, handled},
        {11, gs::NpcAnimationPayload(0, npcIds, 1), handled},
        {178, gs::SpotEffectPayload({}), handled},
        {4, gs::MovingEffectPayload(moving), handled},
        {71, std::vector<uint8_t>(21, 0), handled},
        {13, std::vector<uint8_t>(18, 0), handled},
        {33, {0, 0, 0, 1, 1, 0}, handled},
        {81, {1}, [&] { return app_->world.camera.gameCamera.mode == 6; }},
        {81, {0}, [&] { return app_->world.camera.gameCamera.mode == 1; }},
        {104, {}, handled},
        // Disabled, then the distance pair below its floor.
        {152, {0x80, 0x00, 0x10, 0x43, 0x48, 0, 0, 0x44, 0xFA, 0, 0},
         [&] {
             // The payload ends in two floats, high byte first: 0x43480000 is 200 and 0x44FA0000
             // is 2000. The 200 is raised to the floor of 460, while 2000 is kept as it is.
             const Camera& plain = app_->world.camera.camera;
             return !plain.enabled && plain.distanceSetting == 460.0 && plain.farDistance == 2000.0;
         }},
        // Bit 7 (a uint16) and the final value.
        {1,
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0x01, 0x02, 0x00, 0x09},
         [&] {
             // The first eight payload bytes are the mask, and 0x80 in the last one is bit 7. Only
             // that field follows, 0x0102, and then the final value, 0x0009. Both pointers are
             // tested because the check also runs before the packet is taken.
             const WorldState* w = app_->world.worldState.get();
             return w && w->environmentOverride && w->environmentOverride->ints[7] == 0x0102 &&
                    w->environmentOverride->finalValue == 9;
         }},
        // Extra player 3 of the interfaces (key -5) takes a look, then goes.
        {67, visitor,
         [&] {
             const auto p = app_->world.actors.players.GetExtraPlayer(-5, false);
             return p && p->displayName == "Visitor";
         }},
        {27, {3}, [&] { return !app_->world.actors.players.GetExtraPlayer(-5, false); }},
        {164, {0x08, 0x02, 0x00, 0xB2}, handled},
        // The fades of tagged objects; no scene holds one here.
        {144, gs::TaggedFactorFade(50, 40, 5), handled},
        {107, gs::TaggedValueFade(5, 0xFFFFFFFFu, 40), handled},
        // The local player's record, the camera, the minimap's mode and the mixer.
        {126, gs::LocalPlayerChatState(-1, true),
         [&] { return local.chatValue == -1 && local.freeChatBlocked; }},
        {141, gs::LocalPlayerValueA(200), [&] { return local.byteValueA == 200; }},
        {134, gs::LocalPlayerValueB(7), [&] { return local.byteValueB == 7; }},
        {150, gs::LocalPlayerValueC(-300), [&] { return local.markedEntity == -300; }},
        {110, gs::LocalPlayerValueD(0xDEADBEEF), [&] { return local.valueD == 0xDEADBEEFu; }},
        {188, gs::SetPlayerValueB(5), [&] { return local.recordValueB == 5; }},
        {194, gs::SetPlayerValueA(6), [&] { return local.recordValueA == 6; }},
        {47, gs::CameraSystemValue(9), [&] { return app_->world.camera.serverValue == 9; }},
        {137, gs::MinimapMode(4),
         [&] { return c.minimapState->mode == 1 && app_->interfaces.interfaceManager->minimapFlag == 0; }},
        {137, gs::MinimapMode(0),
         [&] { return c.minimapState->mode == 0 && app_->interfaces.interfaceManager->minimapFlag == 1; }},
        {171, gs::GameCameraModifier(3, 10, 30, 40, 0x0102),
         [&] {
             // Finds the effect by the key sent as the first argument, 3. The other four values
             // are not compared.
             for (const auto& e : app_->world.camera.gameCamera.effects.entries)
                 if (e.key == 3) return true;
             return false;
         }},
        // The sound kinds of the other areas; the sounds play nowhere here.
        {29, gs::PreloadSound(1), handled},
        {123, gs::AddSoundCategory(9, 0, 255), handled},
        {42, gs::PlayHeldSound(1, 1, 0, 255, 256, 0), handled},
        {182, gs::PlaySoundEffect(1, 1, 0, 255, 256), handled},
        {70, gs::TileSound(0, 1, 1, 5, 0, 255), handled},
        {162, gs::SoundCategoryVolume(2, 0xFFFF), handled},
        {95, gs::StopSoundById(5), handled},
        {92, gs::ReleaseSoundById(5), handled},
        {97, gs::PreloadSoundGroup(1), handled},
        {124, gs::PreloadSceneryModels(1234, 23), handled},
        // Kind 0 only takes the slot's objects away.
        {78, gs::MarkerPayload(marker), [&] { return handled() && !c.minimapState->markers.shown[2]; }},
        // Debug codes 25 and 21 show and hide the hotspot components.
        {24, gs::ServerDebugCommand(25),
         [&] { return app_->interfaces.interfaceManager->overlays.visible == 1; }},
        {24, gs::ServerDebugCommand(21),
         [&] { return app_->interfaces.interfaceManager->overlays.visible == 0; }},
        {64, gs::FocusTile(1u << 28 | 3200u << 14 | 3201u),
         [&] {
             // The same tile packing as for the scenery interface above. The next row sends all
             // bits set, which must clear the focus again.
             const CameraSystem::FocusTile& f = app_->world.camera.focusTile;
             return f.set && f.level == 1 && f.tileX == 3200 && f.tileZ == 3201;
         }},
        {64, gs::FocusTile(0xFFFFFFFFu), [&] { return !app_->world.camera.focusTile.set; }},
        {0, {0, 0, 9, 0, 129}, [&] { return c.valueTables->Size() == 1; }},
        {68, gs::ValueTableRemove(0), [&] { return c.valueTables->Size() == 0; }},
        // Script 0 leaves 55 in the player's variable 1.
        {156, gs::RunClientScript(0, {}),
         [&] {
             // Kind 157 put -3 into this variable earlier, so 55 shows the script's own write, and
             // the counter shows that it ran once.
             return app_->script.scriptRunCounter == runsAtStart + 1 &&
                    app_->world.clientVariables.FindInt(*Var(0, 1)) == 55;
         }},
        {117, gs::ConsoleCommand("zzq-no-such-command"), handled},
        {51, gs::ConsoleCompletions("", "", 3, {"zzqa: the first", "zzqb"}),
         [&] {
             const ClientConsole* console = app_->console.console.get();
             // The entry "zzqa: the first" is split into the command and its help text. count is
             // asked before at, which would throw while the entry is missing.
             return console && console->serverHelp.count("zzqa") && console->serverHelp.at("zzqa") == "the first";
         }},
        // The area name's group (13) holds components 6 and 7.
        {52, gs::ComponentValues(13, 6, {0x123456, 0x10}),
         [&] { return Component(kAreaName)->serverValue == 0x123456u && Component(kSword)->serverValue == 0x10u; }},
        // The walk and the ops read the masks the server set.
        {155, gs::ComponentEventMask(kAreaName, 0xFFFF, 1, 0x42),
         [&] {
             // The range runs from 0xFFFF, which stands for -1 and means the component itself, up
             // to child 1. So both -1 and 1 must have a record, and GetEventMask must find the one
             // of the component.
             const ComponentInput& input = app_->InterfaceInput()->input;
             const int32_t id = static_cast<int32_t>(kAreaName);
             const EventMaskRecord* child = input.FindMaskOverride(id, 1);
             return input.FindMaskOverride(id, -1) && child && child->mask == 0x42u &&
                    input.GetEventMask(*Component(kAreaName)).mask == 0x42u;
         }},
        {179, gs::ComponentEventParam(kAreaName, 1, 2, 77),
         [&] {
             // The parameter goes to children 1 and 2. Child 1 has a record from the row above and
             // must keep its mask 0x42; child 2 has none yet, so its new record starts with mask
             // 0.
             const ComponentInput& input = app_->InterfaceInput()->input;
             const int32_t id = static_cast<int32_t>(kAreaName);
             const EventMaskRecord* one = input.FindMaskOverride(id, 1);
             const EventMaskRecord* two = input.FindMaskOverride(id, 2);
             return one && two && one->targetParameter == 77 && one->mask == 0x42u && two->mask == 0u;
         }},
        // Container 93: filled, one slot changed, taken away.
        {6, gs::ItemContainerFull(93, 0, false, {{0, 1, 1000, {}}, {0, -1, 0, {}}}),
         [&] { return Container(93) && Container(93)->CountAt(0) == 1000; }},
        {16, gs::ItemContainerUpdate(93, 0, false, {{1, 4, 2, {}}}),
         [&] { return Container(93)->ItemAt(1) == 4 && Container(93)->CountAt(1) == 2; }},
        {65, gs::ItemContainerRemove(93, 0), [&] { return !Container(93); }},
        // The menu's walk entry: a text and argument, then the built-in label.
        {18, WalkOption("Go there", 5),
         [&] { return app_->interfaces.miniMenu->walkHereText == "Go there" && app_->interfaces.miniMenu->walkHereCursor == 5; }},
        {18, {}, [&] { return app_->interfaces.miniMenu->walkHereText == "Walk here" && app_->interfaces.miniMenu->walkHereCursor == -1; }},
        {148, {}, handled},
        // Kinds the client reads past.
        {136, {9, 9, 9}, handled},
        {170, {}, handled},
        {10, {1, 2, 3}, [] { return true; }},
        {129, {}, [] { return true; }},
        {40, {}, [&] { return !c.playerGroup; }},
    };
    for (const Case& k : cases) {
        // Names the opcode and kind in each failure below, since all rows share these few lines.
        SCOPED_TRACE(std::to_string(k.opcode) + " " + kServerPacketKinds[k.opcode].name);
        ASSERT_NE(c.packetHandlers->Handlers().Handler(k.opcode), nullptr);
        // Noted before the send; afterwards the client could already have counted the packet, and
        // handled would never turn true.
        handledAtSend = c.packetHandlers->packetsHandled;
        ASSERT_TRUE(session_->SendPacket(k.opcode, k.payload));
        TickUntil(*app_, tick_, k.done);
        // The check is asked again rather than taking TickUntil's answer, and a failure does not
        // stop the rows after it. A new row should expect a state that the client does not already
        // hold, or it passes without its packet having done anything.
        EXPECT_TRUE(k.done()) << "the client did not take it";
    }
    EXPECT_EQ(app_->GetState(), 30) << "no packet ended the link";
}

// The server may only send the player to a secure page: https, or plain
// http to this machine in a local environment.
TEST(ServerUrls, OnlySecureOrLocalAddressesOpen) {
    struct Case {
        const char* url;
        bool local, allowed;
    };
    // Rows that need a word: the plain loopback address changes its answer with the local flag, a
    // host that merely begins with that address is refused even when local, and so is the file
    // scheme. An address without a host, with a space or with a quote is refused although it is
    // https.
    const Case cases[] = {
        {"https://pages.test/news?id=1", false, true},
        {"http://pages.test/news", false, false},
        {"http://pages.test/news", true, false},
        {"http://127.0.0.1:8080/x", false, false},
        {"http://127.0.0.1:8080/x", true, true},
        {"http://127.0.0.1.evil.test/", true, false},
        {"https://", false, false},
        {"file:///etc/passwd", true, false},
        {"https://pages.test/a b", false, false},
        {"https://pages.test/\"x", false, false},
        {"", false, false},
    };
    // The flag is printed too, because the same address appears with both values.
    for (const Case& k : cases)
        EXPECT_EQ(ServerUrlAllowed(k.url, k.local), k.allowed) << k.url << " " << k.local;
}

// Takes the place of the system's opener, so the test starts no browser and can see which
// addresses would have been opened, in order.
class RecordingOpener final : public BrowserOpener {
public:
    int Run(const char* const* argv) override {
        // The address is the first argument after the program name. The 0 returned tells the
        // caller that the command succeeded.
        urls.push_back(argv[1]);
        return 0;
    }
    std::vector<std::string> urls;
};

// Sends the two kinds that open pages and checks what reaches the opener, while refused addresses
// must leave the link standing.
TEST_F(ServerPacketKinds, BrowserPacketsOpenOnlyAllowedAddresses) {
    ASSERT_NO_FATAL_FAILURE(Join());
    RecordingOpener opener;
    SetBrowserOpener(&opener);
    // Takes the opener away again on every way out, including an early return from an ASSERT. It
    // is declared after opener, so its destructor runs first and no pointer to a destroyed opener
    // stays behind.
    struct Restore {
        ~Restore() { SetBrowserOpener(nullptr); }
    } restore;
    PacketHandlerOwner& handlers = *app_->connection.packetHandlers;
    // Sends one packet and waits until the client has counted it, which refused ones are too. Each
    // is thus finished before the next goes out, and the order of the recorded addresses is the
    // order of the sends. An ASSERT in here leaves only the lambda.
    auto Send = [&](int32_t opcode, std::vector<uint8_t> head, std::vector<std::string> texts) {
        const uint64_t before = handlers.packetsHandled;
        ASSERT_TRUE(session_->SendEnciphered(opcode, head, texts));
        TickUntil(*app_, tick_, [&] { return handlers.packetsHandled > before; });
        ASSERT_GT(handlers.packetsHandled, before);
    };
    // Whether the last address below may open depends on how the client was launched. No
    // environment parameter, or the value 0, counts as not local.
    const int32_t* environment = app_->parameters.Environment();
    const bool local = environment != nullptr && *environment != 0;
    Send(77, {}, {"https://pages.test/news"});
    Send(77, {}, {"http://pages.test/plain"});
    // With the leading byte 1 the second address is opened if there is one, and the first if the
    // second is empty. Each of these two packets therefore opens a single page: two.test, then
    // one.test.
    Send(60, {1}, {"https://one.test/", "https://two.test/"});
    Send(60, {1}, {"https://one.test/", ""});
    Send(60, {0}, {"javascript:alert(1)"});
    Send(77, {}, {"http://127.0.0.1:8080/local"});
    std::vector<std::string> expected = {"https://pages.test/news", "https://two.test/", "https://one.test/"};
    if (local) expected.push_back("http://127.0.0.1:8080/local");
    // Comparing the whole list checks the order and also that the plain http page and the
    // javascript address are absent.
    EXPECT_EQ(opener.urls, expected);
    EXPECT_EQ(app_->GetState(), 30) << "a refused address does not end the link";
}

}  // namespace
}  // namespace kel
