// The update link the start-up prepares: server addresses from the launcher
// parameters, the handshake block and the connect command byte for byte, the
// master-index key setting, and a client that reaches the project's own
// update server from the parameters alone.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "app/launcher_key_preferences.h"
#include "app/launch_parameters.h"
#include "app/myr_app.h"
#include "app/update_link.h"
#include "cache/background_download.h"
#include "cache/client/master_index.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore_test_support.h"
#include "cache/kx9_client.h"
#include "cache/kx9_test_rig.h"
#include "core/threads/thread_registry.h"
#include "defs/registry/definition_registry.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "platform/user_folder.h"
#include "web/server_connector.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the bytes from the start up to the write position, so a buffer that was allocated larger
// than its content still compares equal to the expected bytes.
Bytes BytesOf(const ByteBuffer& b) {
    return Bytes(b.Data(), b.Data() + b.Position());
}

// Puts a program name in front, because the parser is given the whole argument list. The lists in
// these tests can then be plain pairs of parameter number and value, as in "26", "3".
LaunchParameters Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "myrclient");
    return LaunchParameters::Parse(args);
}

TEST(UpdateLink, TheServerAddressIsReducedToItsHost) {
    struct Case {
        const char* address;
        const char* host;
    } cases[] = {
        {"https://game.example.test:443/play/now", "game.example.test"},
        {"game.example.test", "game.example.test"},
        {"//host.test/", "host.test"},
        {"host.test:80", "host.test"},
        {"http://127.0.0.1/", "127.0.0.1"},
        {"", ""},
    };
    // Scheme, leading slashes, port and path are all dropped, and an empty address stays empty
    // instead of failing.
    for (const Case& c : cases) EXPECT_EQ(ReduceServerAddress(c.address), c.host) << c.address;
}

// The second byte counts what follows it: eight fixed bytes, the token, its closing 0 and the
// language byte. Without a token that is 10, and with "tok" it is 13.
TEST(UpdateLink, TheHandshakeBlockFromLauncherParameters) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Bytes expected;
    } cases[] = {
        {"no token", {"26", "0"}, {15, 10, 0, 0, 3, 142, 0, 0, 0, 1, 0, 0}},
        {"a token, language 3",
         {"6", "tok", "26", "3"},
         {15, 13, 0, 0, 3, 142, 0, 0, 0, 1, 't', 'o', 'k', 0, 3}},
        {"no language row", {"6", "a", "26", "99"}, {15, 11, 0, 0, 3, 142, 0, 0, 0, 1, 'a', 0, 0}},
    };
    for (const Case& c : cases) {
        LaunchParameters p = Parse(c.args);
        const LanguageRow* language = p.Language();
        // A language number that matches no row must not stop the handshake. The language byte
        // then falls back to 0, the same byte that language 0 gives.
        ByteBuffer packet =
            BuildKx9HandshakePacket(p.Text(6), language ? static_cast<uint8_t>(language->id) : 0);
        EXPECT_EQ(BytesOf(packet), c.expected) << c.what;
    }
    // The count has to fit one byte. A token of 245 characters gives 245 + 10 = 255, the largest
    // count, and a packet of 257 bytes with the two leading ones. One character more would need
    // 256, so the builder throws instead of letting the count wrap.
    EXPECT_THROW(BuildKx9HandshakePacket(std::string(246, 'x'), 0), KelException) << "length byte overflows";
    EXPECT_EQ(BuildKx9HandshakePacket(std::string(245, 'x'), 0).Position(), 257u);
}

// Each endpoint reads its own parameters: the world 50, 8 and 19, the lobby 54, 29 and 41, the
// update server 32, 12 and 30, and HTTP 45, 44 and 53, in the order node, port, alternate port.
// The three values differ within the world, lobby and update endpoints, so a swap inside one of
// them shows.
TEST(UpdateLink, EndpointsComeFromTheirParametersAndLocalHostDefaults) {
    const std::vector<std::string> common = {"38", "https://main.test:9/x",
                                             "50", "5",
                                             "8",  "1",
                                             "19", "2",
                                             "54", "6",
                                             "29", "3",
                                             "41", "4",
                                             "32", "7",
                                             "12", "5",
                                             "30", "6",
                                             "45", "8",
                                             "44", "7",
                                             "53", "8"};
    for (const char* environment : {"0", "4"}) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"27", environment});
        LaunchParameters p = Parse(args);
        // The endpoints are given the address of this config, so it is declared before them and
        // outlives them in each pass.
        EndpointConfig config{p.Environment(), p.secureAddress};
        UpdateLinkEndpoints e = BuildEndpoints(p, &config);
        // Parameter 38 always names the world's host. The other three have no host parameter here:
        // in environment 4 they take over the main host, in environment 0 they stay empty.
        const std::string local = std::string(environment) == "4" ? "main.test" : "";
        EXPECT_STREQ(e.world.host.CStr(), "main.test");
        EXPECT_EQ(e.world.nodeId, 5);
        EXPECT_EQ(e.world.kind, EndpointKind::kWorld);
        EXPECT_EQ(e.world.port, 1);
        EXPECT_EQ(e.world.alternatePort, 2);
        EXPECT_EQ(e.lobby.host.CStr(), local) << "environment " << environment;
        EXPECT_EQ(e.lobby.nodeId, 6);
        EXPECT_EQ(e.lobby.kind, EndpointKind::kLobby);
        EXPECT_EQ(e.lobby.port, 3);
        EXPECT_EQ(e.lobby.alternatePort, 4);
        EXPECT_EQ(e.update.host.CStr(), local);
        EXPECT_EQ(e.update.nodeId, 7);
        EXPECT_EQ(e.update.kind, EndpointKind::kUpdate);
        EXPECT_EQ(e.update.port, 5);
        EXPECT_EQ(e.update.alternatePort, 6);
        EXPECT_EQ(e.http.host.CStr(), local);
        EXPECT_EQ(e.http.nodeId, 8);
        EXPECT_EQ(e.http.port, 7);
        EXPECT_EQ(e.http.alternatePort, 8);
    }
    // A host that was given is kept in the local set-up too.
    LaunchParameters p = Parse({"38", "h", "27", "4", "43", "lobby.test"});
    // Parameter 43 gives the lobby a host of its own, so the fallback to the main host leaves it
    // alone, while the update server, which was given none, still takes "h".
    EndpointConfig config{p.Environment(), false};
    EXPECT_STREQ(BuildEndpoints(p, &config).lobby.host.CStr(), "lobby.test");
    EXPECT_STREQ(BuildEndpoints(p, &config).update.host.CStr(), "h");
}

// Without TLS, environment 0 uses port 80 whatever the node is. Environment 2 derives the port
// from the node: 7000 + 12 = 7012 for a world and 12000 + 12 = 12012 for a lobby. With TLS both
// environments give 443.
TEST(UpdateLink, BaseUrlsFollowTheEnvironmentAndTls) {
    // The config takes the environment by pointer, so these two values must stay alive while the
    // endpoints build their URLs.
    const int32_t live = 0, test = 2;
    struct Case {
        const int32_t* environment;
        bool secure;
        EndpointKind kind;
        int32_t node;
        const char* url;
    } cases[] = {
        {&live, false, EndpointKind::kWorld, 12, "http://h:80"},
        {&test, false, EndpointKind::kWorld, 12, "http://h:7012"},
        {&test, false, EndpointKind::kLobby, 12, "http://h:12012"},
        {&test, false, EndpointKind::kUpdate, 60000, "http://h:1464"},
        {&live, true, EndpointKind::kWorld, 12, "https://h:443"},
        {&test, true, EndpointKind::kLobby, 12, "https://h:443"},
    };
    for (const Case& c : cases) {
        EndpointConfig config{c.environment, c.secure};
        // The port is kept in 16 bits: update node 60000 gives 7000 + 60000 = 67000, which wraps
        // to 67000 - 65536 = 1464. The endpoint's first port, 1, appears in none of the URLs.
        ServerEndpoint endpoint(&config, c.node, "h", c.kind, 1, 443);
        EXPECT_STREQ(endpoint.BaseUrl().CStr(), c.url);
    }
}

// A copy takes over host, node, kind and both ports, but not the choice between the ports. It
// starts on the alternate one even though the source had switched to the other.
TEST(UpdateLink, CopiesStartWithTheAlternatePort) {
    EndpointConfig config;
    ServerEndpoint a(&config, 3, "a.test", EndpointKind::kLobby, 10, 20);
    a.useAlternatePort = 0;
    EXPECT_EQ(a.ActivePort(), 10);
    // The target starts with an empty host, node 0 and both ports 0, so what is read from it below
    // can only have come from the copy.
    ServerEndpoint b(nullptr, 0, "", EndpointKind::kWorld, 0, 0);
    b.CopyFrom(a);
    EXPECT_STREQ(b.host.CStr(), "a.test");
    EXPECT_EQ(b.nodeId, 3);
    EXPECT_EQ(b.kind, EndpointKind::kLobby);
    EXPECT_EQ(b.useAlternatePort, 1);
    EXPECT_EQ(b.ActivePort(), 20);
    // Copying an endpoint onto itself must not let go of the host text before reading it, or the
    // host would end up empty.
    b.CopyFrom(b);
    EXPECT_STREQ(b.host.CStr(), "a.test") << "a copy onto itself keeps its host";
}

// Layout of the command: a leading 2, three texts each closed by a 0, the game's id, the
// handshake's length in two bytes with the high one first, the handshake itself, and two closing
// bytes.
TEST(UpdateLink, TheConnectCommandCarriesAddressesGameAndHandshake) {
    LaunchParameters p =
        Parse({"38", "http://up.test/", "27", "4", "12", "43594", "30", "443", "45", "1", "46", "2"});
    EndpointConfig config{p.Environment(), false};
    UpdateLinkEndpoints e = BuildEndpoints(p, &config);
    ByteBuffer handshake = BuildKx9HandshakePacket("k", 1);
    SharedRef<ByteBuffer> command = BuildKx9ConnectCommand(e, static_cast<uint8_t>(p.Game()->id), handshake);
    Bytes expected = {2};
    // The order matters: the update host with its alternate port comes first, then the HTTP base
    // URL, then the update host with its normal port. The URL's 7001 is 7000 plus node 1 from
    // parameter 45. The + 1 takes each text's closing 0 along.
    for (const char* text : {"up.test:443", "http://up.test:7001", "up.test:43594"}) {
        expected.insert(expected.end(), text, text + std::strlen(text) + 1);
    }
    expected.push_back(static_cast<uint8_t>(p.Game()->id));
    // The handshake for the token "k" is 13 bytes long: the two leading bytes and the 11 they
    // announce.
    expected.insert(expected.end(), {0, 13});
    const Bytes hs = BytesOf(handshake);
    expected.insert(expected.end(), hs.begin(), hs.end());
    expected.insert(expected.end(), {0, 27});
    EXPECT_EQ(BytesOf(*command), expected);
    // The buffer's length equals what was written, so sending it whole adds no spare bytes at the
    // end.
    EXPECT_EQ(command->Position(), command->Length()) << "sized exactly";
}

// The connector makes two copies of each endpoint, a current one that may be redirected and a
// default one. They must not share the host text, or a change to the current endpoint would also
// change the value to return to.
TEST(UpdateLink, TheConnectorKeepsCurrentAndDefaultCopies) {
    EndpointConfig config;
    ServerEndpoint world(&config, 1, "w", EndpointKind::kWorld, 1, 2);
    ServerEndpoint lobby(&config, 2, "l", EndpointKind::kLobby, 3, 4);
    ServerEndpoint update(&config, 3, "u", EndpointKind::kUpdate, 5, 6);
    // Switched off on purpose: the connector's copy reads 1 again below, which shows that it
    // follows the same rule as CopyFrom.
    world.useAlternatePort = 0;
    ServerConnector connector(nullptr, world, lobby, update);
    EXPECT_STREQ(connector.worldEndpoint->host.CStr(), "w");
    EXPECT_EQ(connector.worldEndpoint->useAlternatePort, 1);
    EXPECT_STREQ(connector.lobbyEndpoint->host.CStr(), "l");
    EXPECT_STREQ(connector.updateServerEndpoint->host.CStr(), "u");
    EXPECT_EQ(connector.updateServerEndpoint->nodeId, 3);
    // Changing the current endpoint leaves the start-up values.
    connector.worldEndpoint->host.AssignCString("elsewhere");
    EXPECT_STREQ(connector.defaultWorld->host.CStr(), "w");
    EXPECT_STREQ(connector.defaultLobby->host.CStr(), "l");
    EXPECT_STREQ(connector.defaultUpdateServer->host.CStr(), "u");
    EXPECT_FALSE(connector.chosenWorld);
    EXPECT_EQ(connector.worldLimit, 999999u);
}

// Parameter 47 is appended to the display name after a hyphen; without it the name stands alone.
// The loopback test below uses the same text as the name of its cache folder.
TEST(UpdateLink, TheGameNameTakesTheVariant) {
    LaunchParameters plain = Parse({"46", "1"});
    LaunchParameters variant = Parse({"46", "1", "47", "beta"});
    EXPECT_EQ(GameNameText(plain), plain.Game()->displayName);
    EXPECT_EQ(GameNameText(variant), std::string(plain.Game()->displayName) + "-beta");
}

// Uses a temporary folder as the user folder, so the settings under test come from the preferences
// file written there and not from the machine's own.
class MasterIndexKeySetting : public ::testing::Test {
protected:
    // Replaces the whole file on each call, so a loop over cases sees just the newest setting. The
    // stream is a temporary that closes at the end of its statement, which puts the line on disk
    // before the key is loaded.
    void Prefs(const std::string& line) {
        CreateDirectories((temp_.Path() + "/launcher").c_str(), 0700);
        std::ofstream(temp_.Path() + "/launcher/preferences.cfg") << line << "\n";
    }
    // Returns the full path, because the setting holds a path and not a name relative to the
    // preferences file.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = temp_.Sub(name);
        std::ofstream(path) << text;
        return path;
    }
    kvtest::TempFolder temp_;
};

// No preferences file exists here at all, and that counts as a missing setting, not as an error.
TEST_F(MasterIndexKeySetting, WithoutTheSettingTheProgramKeyIsUsed) {
    MasterIndexKey key;
    std::string error;
    ASSERT_TRUE(LoadMasterIndexKey(temp_.Path().c_str(), key, error)) << error;
    EXPECT_EQ(BigInt::Compare(key.modulus, MasterIndexKey::ProgramKey().modulus), 0);
}

TEST_F(MasterIndexKeySetting, TheSettingNamesAFileWithTheModulus) {
    // The blank line, the indentation and the line end around the digits must be ignored, and the
    // odd number of digits, 13, must be accepted.
    Prefs("master_index_key=" + WriteFile("key.hex", "\n  C0FFEE1234567\n"));
    MasterIndexKey key;
    std::string error;
    ASSERT_TRUE(LoadMasterIndexKey(temp_.Path().c_str(), key, error)) << error;
    EXPECT_EQ(BigInt::Compare(key.modulus, MasterIndexKey::FromHex("10001", "C0FFEE1234567").modulus), 0);
}

// A setting that is present but unusable makes the load fail with a reason. It does not fall back
// to the program key, so a mistyped path cannot go unnoticed.
TEST_F(MasterIndexKeySetting, ABadKeyFileEndsTheStartUpWithAReason) {
    struct Case {
        const char* what;
        std::string file;
        const char* reason;
    } cases[] = {
        {"missing", temp_.Sub("absent"), "cannot be opened"},
        {"empty", WriteFile("empty", " \n"), "is empty"},
        {"not hexadecimal", WriteFile("bad", "not a key"), "holds no key"},
        {"too long", WriteFile("long", std::string(20000, 'A')), "is too long"},
    };
    // The key files were all made when the table was built. Each pass only points the preferences
    // at the next one, and "absent" is a path at which nothing was written.
    for (const Case& c : cases) {
        Prefs("master_index_key=" + c.file);
        MasterIndexKey key;
        std::string error;
        EXPECT_FALSE(LoadMasterIndexKey(temp_.Path().c_str(), key, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// The whole start-up against the project's own update server: the client
// finds it from the launcher parameters and verifies its signed data.
class UpdateLinkLoopback : public test::LoopbackAppTest {
protected:
    // Its one archive is marked for the background download.
    void SetUp() override { Serve({Archive()}, test::BackgroundBuild()); }
    // Archive 2 with one group that holds one 64-byte file. The single group is why the download
    // below counts to 1, and building the same content for each server keeps the cached group
    // valid for the second one.
    static kx9peer::SourceArchive Archive() {
        kx9peer::SourceArchive archive{2, {}};
        kx9peer::SourceGroup group;
        group.id = 0;
        group.files[0] = Bytes(64, 7);
        archive.groups.push_back(group);
        return archive;
    }
};

TEST_F(UpdateLinkLoopback, TheClientReachesTheServerFromTheParametersAlone) {
    auto started = test::StartWithoutWindow(threads_, Args());
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    ASSERT_NE(app.data.kx9Client, nullptr);
    ASSERT_NE(app.connection.serverConnector, nullptr);
    EXPECT_STREQ(app.connection.serverConnector->updateServerEndpoint->host.CStr(), "127.0.0.1");
    EXPECT_NE(app.data.backgroundDownload, nullptr);
    bool verified = false;
    // At most 4,999 ticks with 2 ms between them, so a server that does not answer fails the test
    // after roughly ten seconds instead of hanging it.
    for (uint32_t tick = 1; tick < 5000 && !verified; ++tick) {
        app.TickClient(tick, tick, true);
        // The master index is null until it has arrived, so it is tested before it is asked
        // whether it was verified.
        verified = app.data.kx9Client->Master() && app.data.kx9Client->Master()->Verified();
        if (!verified) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(verified) << "the master index signed with the server's key";
    const kx9peer::Kx9ServerStats stats = server_->Stats();
    // One handshake in total means that the client connected once and did not have to retry. Its
    // bytes must equal what the builder makes for the token "tok" and language 0.
    ASSERT_EQ(stats.handshakes.size(), 1u);
    EXPECT_EQ(stats.handshakes[0], BytesOf(BuildKx9HandshakePacket("tok", 0)));
    app.Shutdown();
}

// The idle client fills its disk cache through the background download; the
// next start finds every group there and asks the server for nothing but the
// master index. The definitions do not exist yet, so the test marks them
// ready, as the client is once they have loaded.
TEST_F(UpdateLinkLoopback, TheNextStartReadsWhatTheIdleClientCached) {
    const std::string cacheFolder = std::string(CacheFolder().CStr()) + "/" + GameNameText(Parse(Args()));
    // Removes what an earlier run of the tests left, since otherwise the first start would find
    // its group on disk and ask for too little. The quotes close before the pattern so that the
    // shell still expands it.
    std::system(("rm -f '" + cacheFolder + "'/kx9-*.qcache").c_str());
    // With the flag set, the server is stopped as soon as the master index is there, so the group
    // can only come from the disk cache.
    auto run = [&](bool stopServerAfterMaster) {
        auto started = test::StartWithoutWindow(threads_, Args());
        if (!started) return;
        MyrApp& app = *started;
        if (stopServerAfterMaster) {
            EXPECT_TRUE(TickUntil(app, [&] { return app.data.kx9Client->Master() != nullptr; }));
            server_->Stop();
        }
        // At the login screen the idle client downloads.
        app.data.definitionRegistry->state = 4;
        app.SetState(client_state::kLoginScreen);
        // Checked without a tick in between, so the limit must already stand when SetState
        // returns.
        EXPECT_EQ(app.data.backgroundDownload->parallelLimit, 500);
        EXPECT_TRUE(
            TickUntil(app, [&] { return app.data.backgroundDownload->state == BackgroundDownload::kDone; }))
            << "state " << app.data.backgroundDownload->state << ", " << app.data.backgroundDownload->groupsDone
            << " of " << app.data.backgroundDownload->totalGroups;
        // A group found on disk counts as done just like a fetched one, so both runs end at 1.
        EXPECT_EQ(app.data.backgroundDownload->groupsDone, 1u);
        app.Shutdown();
    };
    run(false);
    // Taken before the server is started again, so the number belongs to the first run.
    const size_t firstRunRequests = server_->Stats().requests.size();
    EXPECT_GT(firstRunRequests, 1u) << "the first run fetched the index and the group";
    StartServer({Archive()}, test::BackgroundBuild());
    run(true);
    const std::string asked = AskedBesidesTheMasterIndex();
    EXPECT_TRUE(asked.empty()) << "asked of the server:" << asked;
}

// The starter throws what std::thread throws when the system has no thread to give. Start must
// catch it, return false and name the worker in its error text, instead of letting the exception
// leave the program.
TEST_F(UpdateLinkLoopback, AWorkerThreadThatCannotStartEndsTheStartUp) {
    MyrApp app(nullptr, &threads_);
    app.openWindow = false;
    app.workerStarter = [](ThreadRegistry&, const char*, const SharedRef<WorkerJob>&) -> bool {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    LaunchConfig config;
    config.args = Args();
    EXPECT_FALSE(app.Start(config));
    EXPECT_NE(app.StartupError().find("update worker thread did not start"), std::string::npos)
        << app.StartupError();
    EXPECT_EQ(app.data.kx9Client, nullptr) << "no client is left without its worker";
}

}  // namespace
}  // namespace kel
