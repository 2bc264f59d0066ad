// The script commands over the running client: after the game login a
// script reads the local player's name, index and position, the items of a
// container, the player group and the world list the loopback server sent; a
// script changes graphics settings (clamped by their ranges) and the next
// start reads them back, and turns ground blending off once the world stands.
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_component_command_context.h"
#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/direct_login_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "app/world_loopback_fixture.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "gameserver/component_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/group_packets.h"
#include "gameserver/region_change.h"
#include "gameserver/server_world.h"
#include "gameserver/session_packets.h"
#include "gameserver/social_host.h"
#include "gameserver/social_packets.h"
#include "gl/benchmark/benchmark_result.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/gl_state_cache.h"
#include "net/chat/chat_name_list.h"
#include "net/group_records.h"
#include "net/local_player_state.h"
#include "net/minor_state_packets.h"
#include "net/player_group.h"
#include "net/value_tables.h"
#include "platform/graphics_auto_setup.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"
#include "platform/socket/ping_service.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script/script_value.h"
#include "ui/component_input.h"
#include "ui/interface_cache.h"
#include "ui/interface_component.h"
#include "ui/interface_input_system.h"
#include "ui/interface_manager.h"
#include "web/server_connector.h"
#include "world/actors/player_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// What the probe opcode found on the stacks.
struct Taken {
    std::vector<int32_t> ints;
    std::vector<std::string> values;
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
        if (IsScriptString(v))
            Probe().values.emplace_back(v.AsString().Begin(), v.AsString().Length());
        else if (v.TypeNumber() == AnyValueTypeIdPosition())
            Probe().values.push_back(std::to_string(v.AsPosition().level) + " " +
                                     std::to_string(static_cast<int>(v.AsPosition().x)) + " " +
                                     std::to_string(static_cast<int>(v.AsPosition().z)));
    }
    return ScriptStatus::Next;
}
// A slot no command of the client uses yet.
constexpr uint16_t kProbe = 905;

std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}
std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}

class ScriptCommandsApp : public test::LoopbackAppTest {
protected:
    void TearDown() override {
        test::ForgetDirectLogin();
        if (game_) game_->Stop();
        test::LoopbackAppTest::TearDown();
    }
    // With `social`, the game session also gets that host's lists and channel.
    void EnterRegion(gs::SocialHost* social = nullptr) {
        test::PrepareDirectLogin(temp_, launcherFolder_);
        ASSERT_NO_FATAL_FAILURE(test::StartGameServerOnFreePort(game_, [social](gs::GameSession& session) {
            if (social) social->OnGameLogin(session);
            session.SendPacket(gs::kRegionChangeOpcode,
                               gs::RegionChangeWithPlayer({}, gs::kTestAccountPlayerIndex));
        }));
        if (social) social->Attach(game_.get());
        const std::string game = std::to_string(game_->Port());
        app_ = test::StartWithoutWindow(
            threads_, LoopbackAppTest::Args({"8", game, "19", game, "29", game, "41", game}));
        ASSERT_TRUE(app_);
        MyrApp& app = *app_;
        ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
            return app.world.worldState && app.world.worldState->ActiveScene() != nullptr &&
                   app.world.localPlayer.GetPlayer() != nullptr;
        }));
        for (const auto& s : game_->Sessions())
            if (!s->Lobby()) session_ = s;
        ASSERT_TRUE(session_);
    }
    void AwaitSettings(MyrApp& app) {
        ASSERT_NE(app.render.graphicsSettings, nullptr);
        ASSERT_TRUE(kvtest::PumpUntil([&] { return app.render.graphicsSettings->group->Loaded(); }));
    }

    std::unique_ptr<gs::GameServer> game_;
    std::shared_ptr<gs::GameSession> session_;
    std::unique_ptr<MyrApp> app_;
    uint32_t tick_ = 0;
};

// A script's quit waits while the launcher's folder move runs: the move's
// thread must finish with every file in place.
TEST_F(ScriptCommandsApp, AQuitDoesNothingWhileTheCacheFolderMoves) {
    ASSERT_NO_FATAL_FAILURE(StartReady(app_, tick_));
    DiskCache* disk = app_->data.kx9Client->Disk();
    ASSERT_NE(disk, nullptr) << "the start-up makes its disk cache";
    auto& scripts = static_cast<ComponentCommandContext&>(*app_->interfaces.componentCommands);
    app_->running = true;  // as in the main loop
    disk->migrating = 1;
    scripts.QuitGame();
    EXPECT_TRUE(app_->running) << "a move runs";
    disk->migrating = 0;
    scripts.QuitGame();
    EXPECT_FALSE(app_->running);
}

// One script over one game session: the local player as the server's world
// names and places it, a friend the server reports online, a container's
// items and the world list, each sent by the loopback server.
TEST_F(ScriptCommandsApp, AScriptReadsThePlayerAFriendAContainerAndTheWorldList) {
    gs::SocialHost social({"tester", "rover"});
    ASSERT_NO_FATAL_FAILURE(EnterRegion(&social));
    MyrApp& app = *app_;
    // The server's world sends the local player's look, which carries its name.
    gs::WorldLink world(session_, {}, 0);
    ASSERT_TRUE(world.Cycle());
    ASSERT_TRUE(session_->SendPacket(
        gs::kItemContainerFull,
        gs::ItemContainerFull(93, 0, false, {{0, 1, 1000, {}}, {0, -1, 0, {}}, {0, 1, 5, {}}})));
    // What the server sends the others when "rover" logs in.
    gs::FriendRecord rover;
    rover.name = "rover";
    rover.world = gs::SocialHost::kWorld;
    rover.worldText = "World 1";
    gs::Payload online;
    gs::AppendFriend(online, rover);
    gs::ServerListMessage list;
    list.categories = {{44, "Europe"}};
    list.minKey = 1;
    list.maxKey = 2;
    list.entries = {{0, 0, 0, 0, "", "Lake", "lake host"}};
    list.statuses = {{0, 12}};
    ASSERT_TRUE(
        test::TickClientUntil(app, tick_, [&] { return app.connection.chatNames->friendsState == 2; }));
    ASSERT_TRUE(session_->SendPacket(gs::kFriendListUpdate, online));
    for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(list), 10))
        ASSERT_TRUE(session_->SendPacket(gs::kServerListChunk, chunk));
    ASSERT_TRUE(test::TickClientUntil(app, tick_,
                                      [&] {
                                          const auto& friends = app.connection.chatNames->friends;
                                          return app.world.localPlayer.GetName() == "tester" &&
                                                 app.world.playerState->containers.Find(93, 0) &&
                                                 !friends.empty() &&
                                                 friends[0].world == gs::SocialHost::kWorld &&
                                                 app.connection.serverConnector->serverList.sorted.size() ==
                                                     1;
                                      }))
        << "name \"" << app.world.localPlayer.GetName() << "\"";

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 900,
                    Op(57) + Op(742) + Op(190) + Op(588) + Op(953) + Int(93) + Int(0) + Op(1024) + Int(93) +
                        Int(0) + Op(1145) + Int(93) + Int(1) + Op(686) + Int(93) + Int(1) + Op(1024) +
                        "    PushConstant string \"rover\"\n" + Op(173) + Int(0) + Op(656) + Int(0) +
                        Op(1096) + Op(405) + Op(kProbe));
    const PlayerEntity* player = app.world.localPlayer.GetPlayer().get();
    ASSERT_NE(player, nullptr);
    // index, in game; item 1 x1000, slot count 1005 of item 1, an empty
    // slot -1; "rover" at 0, on world 1; the first world 1, flags 0,
    // location 44, population 12, ping 0.
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{gs::kTestAccountPlayerIndex, 1, 1, 1000, 1005, -1, 0,
                                                  gs::SocialHost::kWorld, 1, 0, 44, 12, 0}));
    const std::string position = std::to_string(player->level) + " " +
                                 std::to_string(static_cast<int>(player->position[0])) + " " +
                                 std::to_string(static_cast<int>(player->position[2]));
    EXPECT_EQ(Probe().values, (std::vector<std::string>{"tester", "tester", position, "World 1", "Lake",
                                                        "Europe", "lake host"}));
    app.Shutdown();
}

// The loopback server's lists: the test account's one friend has not logged
// in, it ignores "Pest" and sits alone in its channel.
TEST_F(ScriptCommandsApp, AScriptReadsAFriendsStatusTheIgnoreListAndTheChannel) {
    gs::SocialHost social({"tester", "rover"});
    ASSERT_NO_FATAL_FAILURE(EnterRegion(&social));
    MyrApp& app = *app_;
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
        return app.connection.chatNames->friendsState == 2 && !app.connection.chatNames->ignores.empty() &&
               !app.connection.chatChannel->members.empty();
    }));
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 901,
                    Op(337) + Int(0) + Op(1398) + Int(0) + Op(656) + "    PushConstant string \"rover\"\n" +
                        Op(173) + "    PushConstant string \"PEST\"\n" + Op(728) + Op(749) + Op(1019) +
                        Int(0) + Op(300) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1, 0, 0, 1, 1}));
    EXPECT_EQ(Probe().values, (std::vector<std::string>{"rover", "", "Lakeside", "tester"}));
    app.Shutdown();
}

// The op subjects come from the lists the server sent: the account's friend
// and the one member of its channel, set on a component of the default data.
TEST_F(ScriptCommandsApp, AScriptTakesAComponentsOpSubjectFromTheServersLists) {
    gs::SocialHost social({"tester", "rover"});
    ASSERT_NO_FATAL_FAILURE(EnterRegion(&social));
    MyrApp& app = *app_;
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
        return app.connection.chatNames->friendsState == 2 && !app.connection.chatChannel->members.empty();
    }));
    constexpr int32_t kAreaName = 13 << 16 | 6;
    LoadStatus status = LoadStatus::kNotYet;
    const ComponentRef component = app.interfaces.interfaceManager->cache->GetComponent(status, kAreaName);
    ASSERT_TRUE(component);
    test::RunScript(app, 918, Int(0) + Int(kAreaName) + Op(490));
    EXPECT_EQ(component->opDataText, "rover");
    EXPECT_EQ(component->opDataByte, 0) << "a friend";
    test::RunScript(app, 919, Int(0) + Int(kAreaName) + Op(506));
    EXPECT_EQ(component->opDataText, "tester");
    EXPECT_EQ(component->opDataByte, 5) << "a channel member";
    app.Shutdown();
}

// The group comes in a snapshot from the loopback server; a second member
// of a greater rank leads it, and a delta takes the group away again.
TEST_F(ScriptCommandsApp, AScriptReadsThePlayerGroupTheServerSent) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    gs::GroupSnapshotRecord group;
    group.name = "Lake crew";
    group.number = 0xFFFE;
    group.timeMs = 5 * 60000;
    gs::GroupMember ann, bob;
    ann.name = "ann";
    ann.rank = 1;
    ann.state = 1;
    bob.name = "bob";
    bob.rank = 4;
    bob.state = 1;
    bob.mark = 7;
    group.members = {ann, bob};
    group.names = {"north"};
    ASSERT_TRUE(session_->SendPacket(gs::kGroupSnapshot, gs::GroupSnapshot(group)));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return app.connection.playerGroup; }));

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 903,
                    Op(1148) + Op(446) + Op(467) + Op(1375) + Op(102) + Op(1279) + Int(1) + Op(406) + Int(1) +
                        Op(800) + Op(1346) + Int(0) + Op(862) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1, -2, 1, 5, 2, 7, 1}));
    EXPECT_EQ(Probe().values, (std::vector<std::string>{"Lake crew", "bob", "north"}));

    // An index past the members ends the run before the probe.
    Probe() = {};
    Probe().ints = {-99};
    test::RunScript(app, 904, Int(2) + Op(406) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{-99}));

    // A batch that raises ann's rank past bob's, then removes a member past
    // the end: the removal changes nothing, so bob stays the leader.
    gs::Payload records;
    gs::GroupIndexValueRecord(records, 5, 0, 9);
    gs::GroupIndexRecord(records, 2, 5);
    ASSERT_TRUE(session_->SendPacket(gs::kGroupDelta, gs::GroupDelta(0, records)));
    ASSERT_TRUE(
        test::TickClientUntil(app, tick_, [&] { return app.connection.playerGroup->updateNumber == 1; }));
    Probe() = {};
    test::RunScript(app, 915, Op(1375) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1}));

    ASSERT_TRUE(session_->SendPacket(gs::kGroupSnapshot, gs::Payload{}));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return !app.connection.playerGroup; }));
    test::RunScript(app, 905, Op(1148) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{0}));
    app.Shutdown();
}

// The world list comes in chunks from the loopback server; the script walks
// it, sorts it by population and looks a world up by its number.
TEST_F(ScriptCommandsApp, AScriptWalksSortsAndReadsTheWorldList) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    gs::ServerListMessage list;
    list.categories = {{44, "Europe"}};
    list.minKey = 1;
    list.maxKey = 3;
    list.entries = {{0, 0, 0, 0, "", "Lake", "lake host"}, {2, 0, 1, 0, "", "Moor", "moor host"}};
    list.statuses = {{0, 12}, {2, 30}};
    for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(list), 10))
        ASSERT_TRUE(session_->SendPacket(gs::kServerListChunk, chunk));
    ASSERT_TRUE(test::TickClientUntil(
        app, tick_, [&] { return app.connection.serverConnector->serverList.sorted.size() == 2; }));

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(
        app, 906,
        Op(405) + Int(1) + Int(1) + Int(-1) + Int(0) + Op(529) + Op(405) + Int(1) + Op(1154) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1, 0, 44, 12, 0, 3, 1, 44, 30, 0, 0, 44, 12, 0}));
    EXPECT_EQ(Probe().values, (std::vector<std::string>{"Lake", "Europe", "lake host", "Moor", "Europe",
                                                        "moor host", "Lake", "Europe", "lake host"}));
    app.Shutdown();
}

// Echoes in place of the ICMP socket this machine refuses: 127.0.0.1 answers
// after 30 ms, 127.0.0.3 never.
class SlowEcho final : public EchoTransport {
public:
    bool Open() override { return true; }
    bool Send(const uint8_t* bytes, size_t length, uint32_t addressNetworkOrder) override {
        uint8_t address[4];
        std::memcpy(address, &addressNetworkOrder, 4);
        if (address[3] == 3) return true;
        std::vector<uint8_t> reply(bytes, bytes + length);
        reply[0] = 0;
        replies_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(30), reply});
        return true;
    }
    int Wait(int32_t timeoutMs) override {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (replies_.empty()) {
            std::this_thread::sleep_until(until);
            return 0;
        }
        std::this_thread::sleep_until(std::min(until, replies_.front().first));
        return std::chrono::steady_clock::now() >= replies_.front().first ? 1 : 0;
    }
    int64_t Receive(uint8_t* buffer, size_t capacity) override {
        const std::vector<uint8_t> reply = replies_.front().second;
        replies_.pop_front();
        const size_t n = std::min(capacity, reply.size());
        std::memcpy(buffer, reply.data(), n);
        return static_cast<int64_t>(n);
    }

private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::vector<uint8_t>>> replies_;
};

// The world list the game server sent names each world's host; once a
// script asks for the pings, the login screen measures them: an answered
// host shows its round trip, a silent one -1. The script's 0 lets them go.
TEST_F(ScriptCommandsApp, AScriptAsksForTheWorldPingsAndTheLoginScreenMeasuresTheListsHosts) {
    PingService::SetTransportFactory([] { return std::make_unique<SlowEcho>(); });
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    ServerConnector& connector = *app.connection.serverConnector;
    gs::ServerListMessage list;
    list.categories = {{44, "Europe"}};
    list.minKey = 1;
    list.maxKey = 3;
    list.entries = {{0, 0, 0, 0, "", "Lake", "127.0.0.1"},
                    {1, 0, 0, 0, "", "Moor", "localhost"},
                    {2, 0, 0, 0, "", "Fen", "127.0.0.3"}};
    // A full list carries one status record per entry.
    list.statuses = {{0, 5}, {1, 6}, {2, 0xFFFF}};
    for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(list), 10))
        ASSERT_TRUE(session_->SendPacket(gs::kServerListChunk, chunk));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return connector.serverList.sorted.size() == 3; }));
    ASSERT_EQ(connector.worlds.Size(), 3u);
    EXPECT_STREQ(connector.worlds[0]->host, "127.0.0.1");
    EXPECT_STREQ(connector.worlds[2]->host, "127.0.0.3");
    EXPECT_FALSE(connector.pingService) << "no pings in the game";

    test::RunScript(app, 908, Int(1) + Op(667));
    EXPECT_EQ(connector.pingsWanted, 1);
    ASSERT_TRUE(session_->SendPacket(gs::kSessionEnd, gs::SessionEnd(20)));
    ASSERT_TRUE(
        test::TickClientUntil(app, tick_, [&] { return app.GetState() == client_state::kLoginScreen; }));
    ServerListEntry& lake = *connector.serverList.sorted[0];
    ServerListEntry& moor = *connector.serverList.sorted[1];
    ServerListEntry& fen = *connector.serverList.sorted[2];
    ASSERT_TRUE(test::TickClientUntil(app, tick_,
                                      [&] { return lake.ping >= 30 && moor.ping >= 30 && fen.ping == -1; }))
        << lake.ping << " " << moor.ping << " " << fen.ping;
    EXPECT_LE(lake.ping, 1000);

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 909, Int(3) + Op(1154) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{0, 44, -1, -1})) << "flags, location, population, ping";

    test::RunScript(app, 910, Int(0) + Op(667));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return !connector.pingService; }));
    EXPECT_FALSE(connector.resolverService);
    app.Shutdown();
    PingService::SetTransportFactory(nullptr);
}

TEST_F(ScriptCommandsApp, AScriptChangesGraphicsSettingsAndTheNextStartReadsThemBack) {
    {
        std::unique_ptr<MyrApp> first;
        uint32_t tick = 0;
        ASSERT_NO_FATAL_FAILURE(StartReady(first, tick));
        ASSERT_NO_FATAL_FAILURE(AwaitSettings(*first));
        // 77 frames a second; an interface scale of -1 is clamped to the
        // largest (unsigned compare), a brightness of 9 ignored.
        test::RunScript(*first, 901, Int(77) + Op(498) + Int(-1) + Op(1014) + Int(9) + Op(158));
        EXPECT_EQ(first->render.graphicsSettings->maxForegroundFps->value, 77);
        EXPECT_EQ(first->render.graphicsSettings->interfaceScale->value,
                  first->render.graphicsSettings->interfaceScale->max);
        first->Shutdown();
    }
    std::unique_ptr<MyrApp> second;
    uint32_t tick = 0;
    ASSERT_NO_FATAL_FAILURE(StartReady(second, tick));
    ASSERT_NO_FATAL_FAILURE(AwaitSettings(*second));
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(*second, 902, Op(89) + Op(136) + Op(375) + Int(301) + Op(960) + Op(kProbe));
    const GraphicsSettings& settings = *second->render.graphicsSettings;
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{77, settings.interfaceScale->max, 2, 3}));
    second->Shutdown();
}

// A setting a script changes is reported to the game server once more on
// the next tick; one the display depends on also sends the display at once.
TEST_F(ScriptCommandsApp, AScriptsSettingChangeReportsTheSettingsAgainAndTheDisplayWhenItShowsThere) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    constexpr int32_t kSettingsReport = 9, kDisplayInfo = 123;
    auto received = [&](int32_t opcode) {
        size_t n = 0;
        for (const gs::ReceivedPacket& p : session_->Received()) n += p.opcode == opcode;
        return n;
    };
    // Entering the game told the server the settings and the display.
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] { return received(kDisplayInfo) == 1; }));
    GraphicsSettings& settings = *app.render.graphicsSettings;
    struct Case {
        const char* name;
        int opcode;
        GraphicsSetting* setting;
        size_t displays;
        int32_t script;  // each its own: a script id runs what it was first
    };
    const Case cases[] = {
        {"speech volume", 851, settings.volumeSpeech, 0, 920},
        {"reflections", 541, settings.reflections, 1, 921},
    };
    for (const Case& c : cases) {
        const size_t reports = received(kSettingsReport), displays = received(kDisplayInfo);
        const int32_t v = c.setting->value == c.setting->min ? c.setting->max : c.setting->min;
        test::RunScript(app, c.script, Int(v) + Op(c.opcode));
        EXPECT_EQ(c.setting->value, v) << c.name;
        ASSERT_TRUE(
            test::TickClientUntil(app, tick_, [&] { return received(kSettingsReport) == reports + 1; }))
            << c.name << ": no settings report";
        // Ticks a while longer: the report went once, and so did the display.
        for (int i = 0; i < 25; ++i) {
            ++tick_;
            app.TickClient(tick_, tick_, true);
        }
        EXPECT_EQ(received(kSettingsReport), reports + 1) << c.name;
        EXPECT_EQ(received(kDisplayInfo), displays + c.displays) << c.name;
    }
    app.Shutdown();
}

// The marked actor is the local player reference's, which the first login
// makes: before it no context actor reads as marked.
TEST_F(ScriptCommandsApp, NoActorIsMarkedBeforeTheFirstLogin) {
    {
        std::unique_ptr<MyrApp> before;
        uint32_t tick = 0;
        ASSERT_NO_FATAL_FAILURE(StartReady(before, tick));
        AppComponentCommandContext context(*before);
        int32_t marked = 0;
        EXPECT_FALSE(context.MarkedEntity(marked));
        before->Shutdown();
    }
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    AppComponentCommandContext context(*app_);
    int32_t marked = 0;
    EXPECT_TRUE(context.MarkedEntity(marked));
    EXPECT_EQ(marked, app_->world.localPlayer.markedEntity);
    app_->Shutdown();
}

// The ranked group and the group channel come in snapshots, the server slot
// in its one-cell packet (row, slot, state byte, id, four values).
TEST_F(ScriptCommandsApp, AScriptReadsTheMemberRecordsAndTheServerSlots) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    gs::RankedGroupRecord ranked;
    ranked.time = 4000;
    ranked.extra = 12;
    ranked.name = "Lake crew";
    ranked.members = {{"Rose", 2, 0xAB, 7, true}, {"adam", 1, 0, 0, false}};
    ranked.names = {"north", "south"};
    gs::GroupChannelRecord channel;
    channel.name = "Lake chat";
    channel.a = 3;
    channel.b = -1;
    channel.members = {{"Mira", 0, 9, 0, false}};
    ASSERT_TRUE(session_->SendPacket(gs::kRankedGroupSnapshot, gs::RankedGroupSnapshot(1, &ranked)));
    // Slot byte 0 is the second slot: member list 1.
    ASSERT_TRUE(session_->SendPacket(gs::kGroupChannelSnapshot, gs::GroupChannelSnapshot(0, &channel)));
    const gs::Payload slot = {1, 3, 2 << 3 | 1, 0x01, 0x02, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8};
    ASSERT_TRUE(session_->SendPacket(28, slot));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
        return app.connection.groupRecords->rankedA && app.connection.groupRecords->channelB &&
               app.connection.minorState->grid.rows.size() > 1;
    }));

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 906,
                    Op(197) + Op(616) + Op(108) + Op(1098) + Op(479) + Int(0) + Op(1106) + Int(0) + Int(0) +
                        Int(3) + Op(232) + "    PushConstant string \"adam\"\n" + Op(1018) + Int(0) + Op(59) +
                        Op(93) + Op(1278) + Op(505) + Op(207) + Op(858) + Int(3) + Int(1) + Op(1195) +
                        Int(3) + Int(1) + Op(309) + Int(3) + Int(1) + Op(566) + Int(3) + Int(1) + Op(321) +
                        Int(0) + Int(0) + Op(1195) + Op(kProbe));
    EXPECT_EQ(Probe().ints,
              (std::vector<int32_t>{1, 2, 2, 4000, 12, 7, 0xB, 1, 1, 0, 1, 1, 3, -1, 0x0102, 1, 2, 8, -1}));
    app.Shutdown();
}

// A mask the server sets for a component is the one a script reads its
// target flags from: bits 11 to 17, here 0b101.
TEST_F(ScriptCommandsApp, AScriptReadsTheTargetFlagsOfTheMaskTheServerSet) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    constexpr uint32_t kAreaName = 13u << 16 | 6;
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 916, Int(static_cast<int32_t>(kAreaName)) + Op(536) + Op(kProbe));
    ASSERT_EQ(Probe().ints.size(), 1u);
    ASSERT_NE(Probe().ints[0], 5) << "the record's own flags differ from the server's";
    const gs::Payload mask = gs::ComponentEventMask(kAreaName, 0xFFFF, 0xFFFF, 5u << 11 | 0x42);
    ASSERT_TRUE(session_->SendPacket(155, mask));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
        return app.InterfaceInput()->input.FindMaskOverride(static_cast<int32_t>(kAreaName), -1) != nullptr;
    }));
    test::RunScript(app, 917, Int(static_cast<int32_t>(kAreaName)) + Op(536) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{5}));
    app.Shutdown();
}

// The server's value tables read as group records, and the two values it
// keeps beside the stats; the payloads are typed as the wire carries them.
TEST_F(ScriptCommandsApp, AScriptReadsTheValueTablesAndTheStatTablesTwoValues) {
    ASSERT_NO_FATAL_FAILURE(EnterRegion());
    MyrApp& app = *app_;
    // Table key 9 at the end; column 0x11 at the end of table 0; row 101 at
    // the end of table 0; word A -200; byte B 200.
    ASSERT_TRUE(session_->SendPacket(0, {0, 0, 9, 0, 129}));
    ASSERT_TRUE(session_->SendPacket(20, {1, 128, 0x00, 0x11, 0x00, 0x00}));
    ASSERT_TRUE(session_->SendPacket(185, {0, 0, 0x65, 0, 0, 129}));
    ASSERT_TRUE(session_->SendPacket(169, {0xFF, 0x38}));
    ASSERT_TRUE(session_->SendPacket(161, {200}));
    ASSERT_TRUE(test::TickClientUntil(app, tick_, [&] {
        const ValueTableSet& tables = *app.connection.valueTables;
        return tables.Size() != 0 && tables.At(0)->EntryCount() == 1 &&
               app.world.playerState->statValueB == 200;
    }));

    ScopedScriptHandler probe(kProbe, &TakeStacks);
    test::RunScript(app, 907,
                    Op(1371) + Int(0) + Op(1073) + Int(9) + Op(860) + Int(0) + Op(1124) + Int(0) + Int(0) +
                        Op(115) + Int(0) + Op(1351) + Int(0) + Int(0) + Op(461) + Int(0) + Int(0) + Op(930) +
                        Int(0) + Int(0) + Int(0) + Op(804) + Op(1311) + Op(1424) + Op(150) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{1, 9, 0, 1, 0x11, 1, 101, 0, 0, -200, 200, 0}));
    app.Shutdown();
}

// Ground blending changes only over a world built whole: in the windowed
// client, once every square of the streaming window stands, turning it off
// takes the texturing with it.
class ScriptSettingsWorldApp : public test::WorldLoopback {};

TEST_F(ScriptSettingsWorldApp, AScriptTurnsGroundBlendingOffOverTheBuiltWorld) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    GraphicsSettings& settings = *app->render.graphicsSettings;
    settings.groundBlending->value = 1;
    settings.texturing->value = 1;
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    test::RunScript(*app, 907, Int(0) + Op(480));
    EXPECT_EQ(settings.groundBlending->value, 0);
    EXPECT_EQ(settings.texturing->value, 0);
    // The next frame's scene step sees the change: each square's terrain is
    // built again with the switch off, the old ground standing meanwhile.
    StepFrame();
    WorldScene& scene = *Scene();
    EXPECT_EQ(scene.sceneSwitch, 0);
    int32_t squares = 0;
    for (const std::vector<SquareCell>& column : scene.cells)
        for (const SquareCell& cell : column) {
            if (!cell.square) continue;
            ++squares;
            EXPECT_EQ(cell.square->sceneSwitch, 0) << cell.square->squareX << "_" << cell.square->squareZ;
        }
    EXPECT_GE(squares, 9);
    EXPECT_FALSE(WindowBuilt()) << "every square builds its terrain again";
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    for (const std::vector<SquareCell>& column : scene.cells)
        for (const SquareCell& cell : column) {
            if (cell.square && cell.square->terrain != nullptr) {
                EXPECT_EQ(cell.square->terrain->sceneSwitch, 0);
            }
        }
}

// In the game the frames take a script's VSync at once, as the script gave
// it less one; a frame without the game view leaves the interval alone.
TEST_F(ScriptSettingsWorldApp, AScriptsVSyncReachesTheSwapIntervalAtOnceInTheGame) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    GlContext* context = app->MainContext();
    ASSERT_NE(context, nullptr);
    const GlDevice* device = GlDevice::Get();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->hasSwapControl) << "llvmpipe under Xvfb offers the swap control";
    ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->gameViewDrawn != 0; })) << Describe();
    GraphicsSettings& settings = *app->render.graphicsSettings;
    // Script value 3 is VSync 2; a different one from what the frames use now.
    const int32_t script = context->stateCache->swapMode == 2 ? 2 : 3;
    test::RunScript(*app, 930, Int(script) + Op(1239));
    EXPECT_EQ(settings.vSync->value, settings.vSync->Clamp(script - 1));
    EXPECT_EQ(context->stateCache->swapMode, script - 1);
    // Without the game view drawn the interval is left to the frames.
    app->interfaces.interfaceManager->gameViewDrawn = 0;
    const int32_t before = context->stateCache->swapMode;
    test::RunScript(*app, 931, Int(script == 3 ? 2 : 3) + Op(1239));
    EXPECT_EQ(context->stateCache->swapMode, before);
}

// The built world bakes the animation detail in: a script that changes it
// has the world made again. The default region is a world area's, whose
// scene is made anew for the same area, and the world comes back whole.
TEST_F(ScriptSettingsWorldApp, AScriptChangingTheAnimationDetailBuildsTheWorldAgain) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    WorldState& world = *app->world.worldState;
    const WorldScene* scene = world.ActiveScene();
    const uint32_t made = world.scenesMade;
    GraphicsSettings& settings = *app->render.graphicsSettings;
    settings.animDetail->value = 1;
    test::RunScript(*app, 913, Int(1) + Op(968));
    EXPECT_TRUE(WindowBuilt()) << "the value held changes nothing";
    test::RunScript(*app, 914, Int(0) + Op(968));
    EXPECT_EQ(settings.animDetail->value, 0);
    const WorldScene* remade = world.ActiveScene();
    ASSERT_NE(remade, nullptr);
    EXPECT_NE(remade, scene) << "an area's scene is made anew";
    EXPECT_EQ(world.scenesMade, made + 1);
    EXPECT_EQ(remade->zoneMode, 3) << "a scene of a world area";
    EXPECT_FALSE(WindowBuilt()) << "every square is built again";
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

// In the game, against the loopback servers: a script starts the graphics
// benchmark and follows it; the run lifts the frame limits while it draws,
// and once it ends they come back from the settings its scores chose, which
// a second script reads.
TEST_F(ScriptSettingsWorldApp, AScriptRunsTheGraphicsBenchmarkInTheGameAndReadsWhatItsScoresChose) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    GraphicsBenchmark& benchmark = *app->render.graphicsBenchmark;
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    // Progress before, the start, progress after; the second start is ignored.
    test::RunScript(*app, 911, Op(1265) + Op(647) + Op(647) + Op(1265) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{kBenchmarkIdle, 100, kBenchmarkRunning, 0}));
    ASSERT_EQ(benchmark.state, kBenchmarkRunning);
    FrameStepper& frames = app->Frames();
    StepFrame();
    EXPECT_EQ(frames.foregroundLimit, 0u) << "the run draws unlimited";
    EXPECT_EQ(frames.backgroundLimit, 0u);
    ASSERT_TRUE(RunUntil([&] { return benchmark.state == kBenchmarkIdle; }))
        << "progress " << benchmark.Progress().percent;
    EXPECT_EQ(app->GetState(), client_state::kInGame);

    const BenchmarkScores scores = ScoresFromResults(benchmark.results);
    const GraphicsSettings& settings = *app->render.graphicsSettings;
    test::RunScript(*app, 912, Op(1265) + Op(89) + Op(1389) + Op(892) + Op(kProbe));
    EXPECT_EQ(Probe().ints, (std::vector<int32_t>{kBenchmarkIdle, 100, settings.maxForegroundFps->value,
                                                  settings.drawDistance->Clamp(RecommendDrawDistance(scores)),
                                                  settings.water->Clamp(RecommendWater(scores))}));
    // The next tick takes the limits from the settings again.
    StepFrame();
    EXPECT_EQ(frames.foregroundLimit, static_cast<uint32_t>(settings.maxForegroundFps->value));
    EXPECT_EQ(frames.backgroundLimit, static_cast<uint32_t>(settings.maxBackgroundFps->value));
}

}  // namespace
}  // namespace kel
