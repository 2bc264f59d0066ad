// The application's direct login against the project's own servers: the
// update server serves the default game data, the loopback game server
// answers the test account; the client logs in to the lobby, then to the
// game server it names, and reaches the game state.
#include <SDL.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_script_client.h"
#include "app/app_test_support.h"
#include "app/launcher_key_preferences.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "net/social_packets.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "console/client_console.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/type_lists.h"
#include "defs/types/var_definitions.h"
#include "gamedata/game_data_source.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "platform/client_state_listener.h"
#include "platform/error_pages.h"
#include "platform/graphics_settings.h"
#include "platform/settings_group.h"
#include "platform/system_info.h"
#include "platform/user_folder.h"
#include "web/credential_store.h"
#include "web/login_connection.h"
#include "web/login_flow.h"
#include "web/web_session.h"

namespace kel {
namespace {

class LoginLoopback : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        Serve(GameData());
        const std::string loginKey = temp_.Sub("login-key.hex");
        std::ofstream(loginKey) << gameserver::kLoginTestModulus;
        std::ofstream(launcherFolder_ + "/preferences.cfg", std::ios::app) << "login_key=" << loginKey << "\n";
        passwordFile_ = temp_.Sub("password");
        std::ofstream(passwordFile_) << "letmein\n";
    }
    // The data the update server serves; the default set unless a test needs more.
    virtual std::vector<kx9peer::SourceArchive> GameData() {
        return gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir);
    }
    void TearDown() override {
        unsetenv("MYR_DIRECT_LOGIN_USER");
        unsetenv("MYR_DIRECT_LOGIN_PASSWORD_FILE");
        if (game_) game_->Stop();
        LoopbackAppTest::TearDown();
    }
    void StartGameServer(const std::string& password, uint16_t port) {
        StartGameServer(port, gameserver::RunLoginScripts(password, "127.0.0.1", port));
    }
    void StartGameServer(uint16_t port, gameserver::LoginChooser chooser) {
        ::gameserver::GameServerOptions options;
        options.rootInterface = ::gameserver::kDefaultGameRoot;
        options.port = port;
        options.login = gameserver::MakeScriptedLoginHook(
            std::move(chooser), [this](const gameserver::LoginAttempt& a) {
                std::lock_guard<std::mutex> lock(seenMutex_);
                seen_.push_back(a);
            });
        game_ = std::make_unique<::gameserver::GameServer>(options);
        ASSERT_TRUE(game_->Start());
    }
    // The update links, then every game link on `gamePort`.
    std::vector<std::string> Args(uint16_t gamePort) const {
        const std::string game = std::to_string(gamePort);
        return LoopbackAppTest::Args({"8", game, "19", game, "29", game, "41", game});
    }

    std::unique_ptr<::gameserver::GameServer> game_;
    std::string passwordFile_;
    std::mutex seenMutex_;  // the server's link threads add to seen_
    std::vector<gameserver::LoginAttempt> seen_;
};

// Records every client state the application passes through.
struct StateTrail final : ClientStateListener {
    void OnStateChanged(int32_t, int32_t newState) override { states.push_back(newState); }
    std::vector<int32_t> states;
};

// The registry's world flag as the lobby and the game are entered (-1 with
// no registry); the item list's copy must match it.
struct WorldFlagTrail final : ClientStateListener {
    void OnStateChanged(int32_t, int32_t newState) override {
        if (app == nullptr || (newState != client_state::kLobby && newState != client_state::kInGame)) return;
        DefinitionRegistry* registry = app->data.definitionRegistry.get();
        auto* items = registry ? dynamic_cast<ItemDefinitionList*>(registry->TypeList(10)) : nullptr;
        registryFlags.push_back(registry ? registry->worldFlag : -1);
        if (items) {
            EXPECT_EQ(items->worldFlag, registry->worldFlag) << "the item list's copy";
        }
    }
    MyrApp* app = nullptr;
    std::vector<int32_t> registryFlags;
};

// The menu's eight player options as the game is entered: a game login
// starts its session with none of an earlier session's.
struct OptionsAtGame final : ClientStateListener {
    void OnStateChanged(int32_t, int32_t newState) override {
        if (app && newState == client_state::kInGame && app->connection.playerOptions)
            seen = *app->connection.playerOptions;
    }
    MyrApp* app = nullptr;
    std::array<PlayerOption, 8> seen;
};

TEST_F(LoginLoopback, DirectLoginReachesTheLobbyThenTheGame) {
    // A port of the kernel's choosing, then the server on it so the lobby names it.
    StartGameServer("letmein", 0);
    const uint16_t port = game_->Port();
    game_->Stop();
    game_.reset();
    StartGameServer("letmein", port);
    setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
    setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", passwordFile_.c_str(), 1);
    StateTrail trail;  // outlives the application, which tells it of its last states
    WorldFlagTrail flags;
    auto started = test::StartWithoutWindow(threads_, Args(port));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    app.AddStateListener(&trail);
    flags.app = &app;
    app.AddStateListener(&flags);
    // What an earlier session's server left in the options.
    OptionsAtGame options;
    options.app = &app;
    for (PlayerOption& option : *app.connection.playerOptions) option = {"Trade with", 7, true};
    app.AddStateListener(&options);
    uint32_t tick = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (app.GetState() != client_state::kInGame && std::chrono::steady_clock::now() < until) {
        ++tick;
        app.TickClient(tick, tick, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(app.GetState(), client_state::kInGame)
        << "login step " << app.connection.loginFlow->step << " lobby result " << app.connection.loginFlow->lobbyResult
        << " game result " << app.connection.loginFlow->worldResult << " " << app.connection.loginFlow->FailureReason();
    // The lobby came first, on its own link, then the game.
    std::vector<int32_t> logins;
    for (int32_t s : trail.states)
        if (s == client_state::kLobby || s == client_state::kInGame) logins.push_back(s);
    EXPECT_EQ(logins, (std::vector<int32_t>{client_state::kLobby, client_state::kInGame}));
    ASSERT_TRUE(game_->WaitForSession(2, 2000));
    const auto sessions = game_->Sessions();
    EXPECT_TRUE(sessions[0]->Lobby());
    EXPECT_FALSE(sessions[1]->Lobby());
    // A lobby login's world flag is 0; the game server's reply sets it.
    EXPECT_EQ(flags.registryFlags, (std::vector<int32_t>{0, 1}));
    for (size_t i = 0; i < options.seen.size(); ++i) {
        EXPECT_EQ(options.seen[i].text, "") << "option " << i + 1;
        EXPECT_EQ(options.seen[i].value, -1) << "option " << i + 1;
        EXPECT_FALSE(options.seen[i].flag) << "option " << i + 1;
    }
    flags.app = nullptr;
    options.app = nullptr;
    app.Shutdown();
}

// The console's login set drives the loopback login in a named environment
// (4), and in game a line the console does not know reaches the server's
// record of packets as packet 84.
TEST_F(LoginLoopback, TheConsolesDlLogsInAndAnUnknownLineReachesTheGameServer) {
    StartGameServer("letmein", 0);
    const uint16_t port = game_->Port();
    game_->Stop();
    game_.reset();
    StartGameServer("letmein", port);
    auto started = test::StartWithoutWindow(threads_, Args(port));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    auto tickUntil = [&](auto done, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            ++tick;
            app.TickClient(tick, tick, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(tickUntil([&] { return app.GetState() == client_state::kLoginScreen; }, 60));
    ClientConsole& console = *app.console.console;
    ASSERT_NE(console.FindCommand("dl"), nullptr) << "environment 4 is a named one";
    console.QueueLine("dl tester letmein", "", -1);
    ASSERT_TRUE(tickUntil([&] { return app.GetState() == client_state::kInGame; }, 90))
        << "login step " << app.connection.loginFlow->step << " " << app.connection.loginFlow->FailureReason();
    bool attempted = false;
    for (const ConsoleLine& line : console.lines) {
        attempted |= line.text == "Attempting direct login as: tester";
        EXPECT_EQ(line.text.find("letmein"), std::string::npos) << line.text;
    }
    EXPECT_TRUE(attempted);
    ASSERT_NE(console.FindCommand("getcamerapos"), nullptr) << "the client set in game";

    ASSERT_TRUE(game_->WaitForSession(1, 5000));
    // The game link is the newest session (the lobby's came first when there was one).
    const auto session = game_->Sessions().back();
    console.QueueLine("tele 0,50,50,5,19", "", -1);
    const std::string text = "tele 0,50,50,5,19";
    std::vector<uint8_t> expected = {0, 0};
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    auto sawLine = [&] {
        for (const auto& packet : session->Received())
            if (packet.opcode == 84) return packet.payload == expected;
        return false;
    };
    EXPECT_TRUE(tickUntil(sawLine, 10)) << [&] {
        std::string seen;
        for (const auto& packet : session->Received()) seen += packet.name + "(" + std::to_string(packet.opcode) + ") ";
        for (const ConsoleLine& line : console.lines) seen += "\n" + line.text;
        return seen;
    }();
    app.Shutdown();
}

TEST_F(LoginLoopback, WrongPasswordLeavesTheClientOnTheLoginScreen) {
    StartGameServer("another", 0);
    const uint16_t port = game_->Port();
    game_->Stop();
    game_.reset();
    StartGameServer("another", port);
    setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
    setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", passwordFile_.c_str(), 1);
    auto started = test::StartWithoutWindow(threads_, Args(port));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    int32_t heard = -2;
    uint32_t tick = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The lobby login starts once the login screen is reached; the server refuses it with 3.
    while (std::chrono::steady_clock::now() < until) {
        ++tick;
        app.TickClient(tick, tick, true);
        if (app.connection.loginFlow->lobbyResult == 3) heard = 3;
        if (heard == 3 && !app.connection.loginFlow->Busy()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(heard, 3);
    EXPECT_EQ(app.GetState(), client_state::kLoginScreen);
    app.Shutdown();
}

TEST_F(LoginLoopback, SecondConnectionLinksInStateTwentyThreeAndCarriesPackets) {
    StartGameServer("letmein", 0);
    auto started = test::StartWithoutWindow(threads_, Args(game_->Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    ASSERT_NE(app.connection.loginConnection, nullptr);
    uint32_t tick = 0;
    auto tickUntil = [&](const std::function<bool()>& done, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            ++tick;
            app.TickClient(tick, tick, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(tickUntil([&] { return app.GetState() == client_state::kLoginScreen; }, 60));
    app.SetState(client_state::kLoginSecondConnection);
    LoginConnection& second = *app.connection.loginConnection;
    ASSERT_TRUE(tickUntil([&] { return second.Linked(); }, 20))
        << "second connection state " << second.state << " result " << second.result;
    EXPECT_EQ(second.result, 2);
    // The login flow waits while the second connection holds the link.
    EXPECT_TRUE(app.connection.loginFlow->hooks.secondConnectionBusy());
    std::shared_ptr<::gameserver::GameSession> session = game_->WaitForSession(1, 2000);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->Lobby());

    // The packet step reads the lobby link in state 23 once it is linked.
    PacketHandlerOwner& packets = *app.connection.packetHandlers;
    const uint64_t handled = packets.packetsHandled;
    ASSERT_TRUE(session->SendPacket(10, {1, 2, 3}));
    ASSERT_TRUE(tickUntil([&] { return packets.packetsHandled > handled; }, 10));
    // The keep-alive goes out on the same link.
    auto keptAlive = [&] {
        for (const ::gameserver::ReceivedPacket& p : session->Received())
            if (p.opcode == 103) return true;
        return false;
    };
    ASSERT_TRUE(tickUntil(keptAlive, 10)) << session->ReadError();

    // A link the server drops ends the linked state; the scripts read it.
    session->DropLink();
    ASSERT_TRUE(tickUntil([&] { return second.state == LoginConnection::kStateIdle; }, 10));
    EXPECT_FALSE(app.connection.loginFlow->hooks.secondConnectionBusy());
    // Leaving state 23 and entering it again links anew.
    app.SetState(client_state::kLoginScreen);
    app.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(tickUntil([&] { return second.Linked(); }, 20)) << "result " << second.result;
    EXPECT_TRUE(game_->WaitForSession(2, 2000));
    app.Shutdown();
}

TEST_F(LoginLoopback, LoginBlocksCarryTheClientsOwnSizeSettingsAndMachine) {
    StartGameServer("letmein", 0);
    const uint16_t port = game_->Port();
    game_->Stop();
    game_.reset();
    StartGameServer("letmein", port);
    setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
    setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", passwordFile_.c_str(), 1);
    auto app = std::make_unique<MyrApp>(nullptr, &threads_);
    app->openWindow = false;
    LaunchConfig config;
    config.args = Args(port);
    // Without a window the renderer's size is the one the client was started with.
    config.windowWidth = 1024;
    config.windowHeight = 600;
    ASSERT_TRUE(app->Start(config)) << app->StartupError();
    ASSERT_NE(app->render.graphicsSettings, nullptr);
    uint32_t tick = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (app->GetState() != client_state::kInGame && std::chrono::steady_clock::now() < until) {
        ++tick;
        app->TickClient(tick, tick, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(app->GetState(), client_state::kInGame);
    std::vector<gameserver::LoginAttempt> seen;
    {
        std::lock_guard<std::mutex> lock(seenMutex_);
        seen = seen_;
    }
    ASSERT_EQ(seen.size(), 2u);
    const SystemInfo* info = CurrentSystemInfo();
    ASSERT_NE(info, nullptr);
    const GraphicsSettings& settings = *app->render.graphicsSettings;
    for (const gameserver::LoginAttempt& a : seen) {
        SCOPED_TRACE(a.opcode == 19 ? "lobby block" : "game block");
        ASSERT_TRUE(a.clearOk) << a.error;
        EXPECT_EQ(a.renderWidth, 1024);
        EXPECT_EQ(a.renderHeight, 600);
        EXPECT_EQ(a.windowState, 2);  // no window
        EXPECT_EQ(a.antialiasingMode, static_cast<uint8_t>(settings.antialiasingMode->value));
        ASSERT_EQ(a.settings.size(), 58u);
        // Field 2 is "AnimDetail", field 5 "Bloom", field 8 "DrawDistance".
        EXPECT_EQ(a.settings[1], static_cast<uint8_t>(settings.animDetail->value));
        EXPECT_EQ(a.settings[4], static_cast<uint8_t>(settings.bloom->value));
        EXPECT_EQ(a.settings[7], static_cast<uint8_t>(settings.drawDistance->value));
        ASSERT_TRUE(a.systemInfoOk);
        EXPECT_EQ(a.systemInfo.texts[0], "Myr-Linux");
        EXPECT_EQ(a.systemInfo.kind, 3);
        EXPECT_EQ(a.systemInfo.value4, info->memoryMiB);
        EXPECT_EQ(a.systemInfo.values9to12[3], info->signature);
        EXPECT_EQ(a.systemInfo.texts[6], std::string(info->cpuBrand.CStr(), info->cpuBrand.Length()));
        ASSERT_NE(app->data.playerGroup, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(a.uid, a.uid + 24),
                  std::vector<uint8_t>(app->data.playerGroup->deviceUid, app->data.playerGroup->deviceUid + 24));
    }
    app->Shutdown();
}

using test::MemoryCredentialStore;

TEST_F(LoginLoopback, LoginHooksReachTheCredentialStoreAndTheWebSession) {
    StartGameServer("letmein", 0);
    auto started = test::StartWithoutWindow(threads_, Args(game_->Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    ASSERT_TRUE(app.connection.loginFlow && app.connection.webSession);
    auto store = std::make_unique<MemoryCredentialStore>();
    MemoryCredentialStore& items = *store;
    app.connection.credentialStore = std::move(store);
    LoginHooks& hooks = app.connection.loginFlow->hooks;

    // Trust values go under the account key's decimal text, and come back.
    uint32_t value = 0;
    EXPECT_FALSE(hooks.findTrust(77, value));
    hooks.storeTrust(77, 4000000000u);
    EXPECT_EQ(items.items["77"], "4000000000");
    ASSERT_TRUE(hooks.findTrust(77, value));
    EXPECT_EQ(value, 4000000000u);
    items.items["78"] = "not a number";
    EXPECT_FALSE(hooks.findTrust(78, value));

    // The access token decides the token branch; a revoke posts the refresh token.
    EXPECT_FALSE(hooks.hasAccessToken());
    app.connection.webSession->accessToken.AssignCString("access");
    app.connection.webSession->refreshToken.AssignCString("refresh");
    EXPECT_TRUE(hooks.hasAccessToken());
    hooks.revokeRefreshToken();
    EXPECT_EQ(app.connection.webSession->state, kWebRevokePending);
    EXPECT_FALSE(hooks.tokenReplyPending());
    app.Shutdown();
}

// The browser opener's runs, recorded instead of started.
struct RecordingOpener final : BrowserOpener {
    int Run(const char* const* argv) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (argv[0] && argv[1]) opened.emplace_back(argv[1]);
        return 0;
    }
    std::vector<std::string> Opened() {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

void PutU16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

// Player variables 3 and 4 of the served data hold a text and a long.
class LoginHandOver : public LoginLoopback {
protected:
    std::vector<kx9peer::SourceArchive> GameData() override {
        std::vector<kx9peer::SourceArchive> archives =
            gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir);
        for (kx9peer::SourceArchive& archive : archives)
            if (archive.id == 2)
                for (kx9peer::SourceGroup& group : archive.groups)
                    if (group.id == 60) {
                        group.files[3] = {3, 36, 0};  // script type 36: a text
                        group.files[4] = {3, 49, 0};  // script type 49: a long
                    }
        return archives;
    }
    void SetUp() override {
        LoginLoopback::SetUp();
        SetBrowserOpener(&opener_);
    }
    void TearDown() override {
        SetBrowserOpener(nullptr);
        LoginLoopback::TearDown();
    }
    RecordingOpener opener_;
};

// The whole hand-over through the application: the lobby's notice opens in
// the browser, the game login's chunks fill the variable store with their
// own types (a text and a long among them), the final reply's facts reach
// the client, the account key is kept, and a reconnection's update reaches
// the actor list.
TEST_F(LoginHandOver, FinalRepliesChunksNoticeAndReconnectionReachTheClient) {
    uint16_t port = 0;
    // The first reconnection answers 15; the second logs in again with reply 2.
    std::atomic<int> reconnections{0};
    auto chooser = [&port, &reconnections](const gameserver::LoginAttempt& a) {
        gameserver::LoginScript script;
        if (a.opcode == 19) {
            const std::string notice = "https://notice.example.com/news?id=4";
            std::vector<uint8_t> head{52};
            PutU16(head, static_cast<uint32_t>(notice.size() + 1));
            script.Send(head);
            std::vector<uint8_t> text(notice.begin(), notice.end());
            text.push_back(0);
            script.SendCiphered(text);
            const auto reply = gameserver::LobbyFinalReply(1, "127.0.0.1", port, port);
            std::vector<uint8_t> tail{2, static_cast<uint8_t>(reply.size())};
            tail.insert(tail.end(), reply.begin(), reply.end());
            script.Send(tail);
            script.handOver = true;
        } else if (a.opcode == 16 && a.hasPrevious && reconnections++ == 0) {
            script = gameserver::LoginScript::Code(15, {0, 3, 9, 8, 7});
        } else if (a.opcode == 16 && a.hasPrevious) {
            script = gameserver::LoginScript::GameSuccess({gameserver::IntVarChunk(true, {{2, 88}})},
                                                          gameserver::GameFinalReply("Zed Tester", 9));
        } else if (a.opcode == 16) {
            std::vector<uint8_t> chunk{1};
            PutU16(chunk, 3);
            for (char c : std::string("Hello there")) chunk.push_back(static_cast<uint8_t>(c));
            chunk.push_back(0);
            PutU16(chunk, 4);
            for (int i = 1; i <= 8; ++i) chunk.push_back(static_cast<uint8_t>(i));
            PutU16(chunk, 2);
            chunk.insert(chunk.end(), {0, 0, 0, 77});
            script = gameserver::LoginScript::GameSuccess({chunk}, gameserver::GameFinalReply("Zed Tester", 9));
            // A pause after the continue: the test reads the values before
            // the change into the game state.
            script.steps.insert(script.steps.end() - 1, {gameserver::LoginScriptStep::kPause, {}, 1000});
        }
        script.password = "letmein";
        return script;
    };
    StartGameServer(0, chooser);
    port = game_->Port();
    game_->Stop();
    game_.reset();
    StartGameServer(port, chooser);
    setenv("MYR_DIRECT_LOGIN_USER", "tester", 1);
    setenv("MYR_DIRECT_LOGIN_PASSWORD_FILE", passwordFile_.c_str(), 1);
    std::vector<std::string> args = Args(port);
    args.insert(args.end(), {"54", "7"});  // the lobby's node
    auto started = test::StartWithoutWindow(threads_, args);
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    app.script.scriptRunCounter = 12;
    uint32_t tick = 0;
    auto tickUntil = [&](const std::function<bool()>& done, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < until) {
            ++tick;
            app.TickClient(tick, tick, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    DefinitionRegistry& registry = *app.data.definitionRegistry;
    const VarDomain* players = VarDomain::ByIndex(0);
    auto variable = [&](int32_t id) { return DefinitionAs<VarDefinition>(*registry.GetVarDefinition(players, id)); };
    ASSERT_NE(app.world.playerState, nullptr);
    LocalPlayerState& player = *app.world.playerState;
    // Domain 0 as scripts read it.
    VarStore* scripts = app.Scripts()->VariableStorage(0);
    ASSERT_NE(scripts, nullptr);
    // A value and a queued call held when the game login starts are gone once reply 2 came.
    ASSERT_TRUE(tickUntil([&] { return app.connection.loginFlow->kind == LoginFlow::kKindGame && app.connection.loginFlow->Busy(); }, 90))
        << "login step " << app.connection.loginFlow->step << " lobby result " << app.connection.loginFlow->lobbyResult;
    ASSERT_TRUE(variable(1));
    AnyValue old;
    old.AssignInt(5);
    old.SetDescriptor(&ValueTypeDescriptor::Integer());
    player.variables.Set(*variable(1), old);
    static int callsRun = 0;
    callsRun = 0;
    auto queueCall = [&] {
        player.QueueCall(
            QueuedCall{[](const std::array<uint8_t, QueuedCall::kArgumentBytes>&) { ++callsRun; }, {}});
        player.acknowledgements = 0;
    };
    queueCall();
    // The chunk's values, each in its variable's own form, once the game
    // login has sent its continue.
    auto afterContinue = [&] { return app.connection.loginFlow->kind == LoginFlow::kKindGame && app.connection.loginFlow->step == 130; };
    ASSERT_TRUE(tickUntil(afterContinue, 90))
        << "login step " << app.connection.loginFlow->step << " lobby result " << app.connection.loginFlow->lobbyResult
        << " game result " << app.connection.loginFlow->worldResult << " " << app.connection.loginFlow->FailureReason();
    ASSERT_TRUE(variable(2) && variable(3) && variable(4));
    EXPECT_FALSE(player.variables.Holds(1)) << "reply 2 left the old values in the store";
    EXPECT_TRUE(player.queuedCalls.empty()) << "reply 2 left the queued calls";
    EXPECT_EQ(callsRun, 0) << "reply 2 ran the queued calls";
    // The chunk's values as scripts and the client read them: a text, a
    // long and an int, each in its variable's own form.
    auto expectChunkValues = [&](const char* when) {
        SCOPED_TRACE(when);
        const AnyValue& text = scripts->Find(*variable(3));
        ASSERT_EQ(text.TypeNumber(), AnyValueTypeIdString());
        EXPECT_STREQ(text.AsString().CStr(), "Hello there");
        const AnyValue& wide = scripts->Find(*variable(4));
        ASSERT_EQ(wide.TypeNumber(), AnyValueTypeId());
        EXPECT_EQ(wide.AsLong(), 0x0102030405060708);
        EXPECT_EQ(scripts->FindInt(*variable(2)), 77);
        EXPECT_EQ(app.world.clientVariables.CurrentValue(2), 77);
    };
    expectChunkValues("after the continue");
    // The final reply tells the camera to report to the new session and
    // hands the reply's alternative-content flag (0 here) to the registry.
    app.world.camera.cameraReportDue = false;
    registry.alternativeContent = true;

    ASSERT_TRUE(tickUntil([&] { return app.GetState() == client_state::kInGame; }, 90))
        << "login step " << app.connection.loginFlow->step << " lobby result " << app.connection.loginFlow->lobbyResult
        << " game result " << app.connection.loginFlow->worldResult << " " << app.connection.loginFlow->FailureReason();
    const int64_t now = static_cast<int64_t>(SDL_GetTicks64());
    // Entering the game emptied the client variables; the login's values stay readable.
    EXPECT_TRUE(app.world.clientVariables.current.Empty());
    expectChunkValues("in game");

    // The notice went to the desktop's browser.
    EXPECT_EQ(opener_.Opened(), (std::vector<std::string>{"https://notice.example.com/news?id=4"}));
    // The game's final reply: rights 1, player index 9, value -2, the world
    // flag, the name, and server time 2^32 ms.
    const ClientLoginRecord& record = app.connection.loginRecord;
    EXPECT_EQ(record.info.rights, 1);
    EXPECT_EQ(record.info.playerIndex, 9);
    EXPECT_EQ(record.info.value24, -2);
    EXPECT_TRUE(record.flags.worldFlag);
    EXPECT_EQ(record.displayName, "Zed Tester");
    EXPECT_NEAR(static_cast<double>(record.info.timeOffset), 4294967296.0 - static_cast<double>(now), 5000.0);
    EXPECT_FALSE(record.info.reconnected);
    EXPECT_TRUE(app.world.camera.cameraReportDue);
    EXPECT_FALSE(registry.alternativeContent);
    // The account key of the attempt, kept under "atotp".
    int32_t kept = 0;
    ASSERT_TRUE(app.connection.loginFlow->loginGroup.GetInt("atotp", kept));
    int32_t hash = 0;
    for (char c : std::string("tester"))
        hash = static_cast<int32_t>(static_cast<uint32_t>(hash) * 31u + static_cast<uint32_t>(c));
    EXPECT_EQ(kept, hash);
    // The blocks carried the client's script-run count and its lobby's node.
    {
        std::lock_guard<std::mutex> lock(seenMutex_);
        ASSERT_EQ(seen_.size(), 2u);
        for (const gameserver::LoginAttempt& a : seen_) {
            SCOPED_TRACE(static_cast<int>(a.opcode));
            EXPECT_TRUE(a.clearOk) << a.error;
            EXPECT_EQ(a.scriptRunCounter, 12u);
        }
        EXPECT_EQ(seen_[1].lobbyNodeId, 7);
    }

    // The game link drops: the reconnection's reply 15 hands its update to the actors.
    app.SetState(client_state::kLinkLost);
    ASSERT_TRUE(tickUntil([&] { return app.world.actors.updatesTaken == 1; }, 30))
        << "login step " << app.connection.loginFlow->step << " game result " << app.connection.loginFlow->worldResult;
    EXPECT_EQ(app.world.actors.lastUpdate, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(app.GetState(), client_state::kInGame);
    EXPECT_TRUE(app.connection.loginRecord.info.reconnected);
    expectChunkValues("after a reconnection without reply 2");

    // A second drop logs in again with reply 2: its chunk sets only variable
    // 2, so the login's earlier text and long are gone, and a queued call
    // goes unrun.
    queueCall();
    app.SetState(client_state::kLinkLost);
    ASSERT_TRUE(tickUntil(
        [&] { return app.GetState() == client_state::kInGame && !app.connection.loginFlow->Busy(); }, 90))
        << "login step " << app.connection.loginFlow->step << " game result "
        << app.connection.loginFlow->worldResult << " state " << app.GetState();
    EXPECT_EQ(reconnections.load(), 2);
    EXPECT_EQ(scripts->FindInt(*variable(2)), 88);
    EXPECT_FALSE(player.variables.Holds(3)) << "reply 2 left the earlier text";
    EXPECT_FALSE(player.variables.Holds(4)) << "reply 2 left the earlier long";
    EXPECT_EQ(&scripts->Find(*variable(3)), &variable(3)->DefaultValue());
    EXPECT_EQ(&scripts->Find(*variable(4)), &variable(4)->DefaultValue());
    EXPECT_TRUE(player.queuedCalls.empty());
    EXPECT_EQ(player.acknowledgements, 0u);
    EXPECT_EQ(callsRun, 0);
    app.Shutdown();
}

}  // namespace
}  // namespace kel
