// The login flow against the loopback server: every reply code, the
// time-outs and the alternate port, the variable chunks, the cipher
// hand-over and the refusals that must never reach the wire.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/math/random_state.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "login_test_fixture.h"
#include "web/login_server_link.h"

namespace kel::test {
namespace {

using gameserver::LoginAttempt;
using gameserver::LoginScript;

std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

struct CodeCase {
    const char* name;
    int32_t kind;
    LoginScript script;
    int32_t result;              // the kind's result word at the end
    int32_t step;                // where the flow rests
    std::vector<int32_t> heard;  // what the callback was told, in order
};

class ReplyCodes : public LoginFixture {};

TEST_F(ReplyCodes, EachCodeEndsAsTheServerMeantIt) {
    LoginScript notice;  // a lobby login reads the notice, then the next code
    notice.Send(Bytes({52, 0, 9}));
    notice.SendCiphered(Bytes({'h', 't', 't', 'p', ':', '/', '/', 'x', 0}));
    notice.Send(Bytes({3})).Stall();
    LoginScript queue = LoginScript::Code(42, Bytes({0, 7, 5}));
    LoginScript value = LoginScript::Code(53, Bytes({0x12, 0x34, 0x56, 0x78}));
    LoginScript refusedHello;
    refusedHello.helloStatus = 7;
    const std::vector<CodeCase> cases = {
        {"refusal", 2, LoginScript::Code(3), 3, 0, {3}},
        {"banned", 2, LoginScript::Code(4), 4, 0, {4}},
        {"hello status", 2, refusedHello, 7, 0, {7}},
        {"try later", 2, LoginScript::Code(21, Bytes({5})), 21, 0, {21}},
        {"wait for script", 2, LoginScript::Code(1), 1, 100, {1}},
        {"queue", 2, queue, 5, 0, {42, 5}},
        {"value", 2, value, 53, 0, {53, 53}},
        {"refresh revoked", 2, LoginScript::Code(64), 64, 0, {64}},
        {"no web token", 1, LoginScript::Code(65), 65, 0, {65}},
        {"browser refused", 2, LoginScript::Code(35), 35, 0, {35}},
        {"notice then refusal", 1, notice, 3, 0, {52, 3}},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetScripts({c.script});
        results.clear();
        std::string opened;
        flow.hooks.openUrl = [&](const std::string& url) {
            opened = url;
            return true;
        };
        if (c.kind == 2)
            flow.LoginWithPassword("tester", "secret", "", false);
        else
            flow.LobbyLoginWithPassword("tester", "secret");
        ASSERT_EQ(flow.step, 10);
        const bool rested = TickUntil(
            [&] { return flow.step == c.step && !results.empty() && results.size() >= c.heard.size(); });
        EXPECT_TRUE(rested) << "stopped at step " << flow.step;
        EXPECT_EQ(c.kind == 2 ? flow.worldResult : flow.lobbyResult, c.result);
        EXPECT_EQ(results, c.heard);
        if (std::string(c.name) == "try later") {
            EXPECT_EQ(flow.retryDelayTicks, 5 * 50);
        }
        if (std::string(c.name) == "queue") {
            EXPECT_EQ(flow.queuePosition, 7);
        }
        if (std::string(c.name) == "value") {
            EXPECT_EQ(flow.resultValue, 0x12345678);
        }
        if (std::string(c.name) == "notice then refusal") {
            EXPECT_EQ(opened, "http://x");
        }
        flow.Cancel();
        flow.step = 0;
        client.state = client_state::kLoginScreen;
    }
}

TEST_F(ReplyCodes, LobbyWaitIsReportedEveryTick) {
    server.SetScripts({LoginScript::Code(49)});
    flow.LobbyLoginWithPassword("tester", "secret");
    ASSERT_TRUE(TickUntil([&] { return results.size() >= 3; }));
    EXPECT_EQ(flow.step, 96);
    for (int32_t r : results) EXPECT_EQ(r, 49);
}

TEST_F(ReplyCodes, RetryCodeTakesThreeMoreAttemptsOnTheSamePort) {
    server.SetScripts({LoginScript::Code(23)});
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return Idle(); }, 5000));
    EXPECT_EQ(flow.worldResult, 23);
    ASSERT_TRUE(server.WaitForAttempts(4, 2000));
    for (const LoginAttempt& a : server.Attempts()) EXPECT_EQ(a.port, server.Port());
    EXPECT_EQ(server.Attempts().size(), 4u);
}

TEST_F(ReplyCodes, ReconnectionPayloadPutsTheClientBackInGame) {
    server.SetScripts({LoginScript::Code(15, Bytes({0, 3, 9, 8, 7}))});
    std::vector<uint8_t> payload;
    flow.hooks.reconnectPayload = [&](const std::vector<uint8_t>& p) { payload = p; };
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{15});
    EXPECT_EQ(client.state, client_state::kInGame);
    EXPECT_EQ(payload, Bytes({9, 8, 7}));
}

TEST_F(ReplyCodes, LostLinkAfterTheBlockEndsWith22) {
    LoginScript drop;
    drop.Close();
    server.SetScripts({drop});
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{22});
    EXPECT_EQ(client.state, client_state::kLoginScreen);
}

class LoginSuccess : public LoginFixture {};

TEST_F(LoginSuccess, GameLoginAppliesEveryChunkAndEntersTheGame) {
    const auto chunk1 = gameserver::IntVarChunk(false, {{10, 1000}, {11, -1}});
    const auto chunk2 = gameserver::IntVarChunk(false, {});
    const auto chunk3 = gameserver::IntVarChunk(true, {{12, 7}});
    LoginScript script =
        LoginScript::GameSuccess({chunk1, chunk2, chunk3}, gameserver::GameFinalReply("Tester", 5));
    script.password = "secret";
    server.SetScripts({script});
    FinalReply seen;
    flow.hooks.finalReply = [&](const FinalReply& r) { seen = r; };
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{2});
    EXPECT_EQ(client.state, client_state::kInGame);
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars[0].id, 10);
    EXPECT_EQ(vars[0].number, 1000);
    EXPECT_EQ(vars[1].number, -1);
    EXPECT_EQ(vars[2].id, 12);
    EXPECT_EQ(seen.displayName, "Tester");
    EXPECT_EQ(seen.info.playerIndex, 5);
    EXPECT_EQ(seen.info.value24, -2);
    const LoginAttempt a = server.Attempts().at(0);
    EXPECT_EQ(a.opcode, 16);
    EXPECT_EQ(a.build, 910u);
    EXPECT_TRUE(a.rsaOk) << a.error;
    EXPECT_TRUE(a.serverKeyMatches);
    EXPECT_TRUE(a.clearOk) << a.error;
    EXPECT_EQ(a.password, "secret");
    EXPECT_EQ(a.userName, "tester");
    EXPECT_EQ(a.sessionId, flow.clientSessionId);
    EXPECT_EQ(a.received, Bytes({26}));  // the continue after the last chunk
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.seeds[i], flow.loginKey[i]);
}

TEST_F(LoginSuccess, LobbyLoginKeepsTheWorldTheServerNamed) {
    server.SetScripts(
        {LoginScript::LobbySuccess(gameserver::LobbyFinalReply(17, "127.0.0.2", 40001, 40002))});
    flow.LobbyLoginWithPassword("tester", "secret");
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{2});
    EXPECT_EQ(client.state, client_state::kLobby);
    ASSERT_TRUE(connector.chosenWorld);
    EXPECT_EQ(connector.chosenWorld->nodeId, 17);
    EXPECT_STREQ(connector.chosenWorld->host.CStr(), "127.0.0.2");
    EXPECT_EQ(connector.chosenWorld->port, 40001);
    EXPECT_EQ(connector.chosenWorld->alternatePort, 40002);
    EXPECT_EQ(server.Attempts().at(0).opcode, 19);
    EXPECT_TRUE(server.Attempts().at(0).clearOk) << server.Attempts().at(0).error;
    // Still on the start-up's world, the client moves to the one named.
    EXPECT_EQ(connector.worldEndpoint->nodeId, 17);
    EXPECT_EQ(connector.worldEndpoint->port, 40001);
}

TEST_F(LoginSuccess, LocalSetUpStaysOnItsOwnWorld) {
    server.SetScripts(
        {LoginScript::LobbySuccess(gameserver::LobbyFinalReply(17, "127.0.0.2", 40001, 40002))});
    flow.environment = 4;
    flow.LobbyLoginWithPassword("tester", "secret");
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(connector.chosenWorld->nodeId, 17);
    EXPECT_EQ(connector.worldEndpoint->nodeId, 1);
}

TEST_F(LoginSuccess, RepliesSplitOverManyTicksAreReadWhole) {
    LoginScript script;
    const auto reply = gameserver::LobbyFinalReply(3, "127.0.0.1", 1, 2);
    script.Send(Bytes({2})).Pause(20).Send(Bytes({static_cast<int>(reply.size())})).Pause(20);
    script.Send(std::vector<uint8_t>(reply.begin(), reply.begin() + 10)).Pause(30);
    script.Send(std::vector<uint8_t>(reply.begin() + 10, reply.end()));
    server.SetScripts({script});
    flow.LobbyLoginWithPassword("tester", "secret");
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{2});
    EXPECT_EQ(connector.chosenWorld->nodeId, 3);
}

TEST_F(LoginSuccess, FirstServerPacketAfterTheLoginDecodes) {
    const auto reply = gameserver::LobbyFinalReply(3, "127.0.0.1", 1, 2);
    // The session's first packet: opcode 77 coded with the server's own cipher.
    server.onLoggedIn = [](int fd, const LoginAttempt&, gameserver::LoginIsaac& out) {
        const uint8_t packet[2] = {static_cast<uint8_t>(77 + out.Next()),
                                   static_cast<uint8_t>(201 + out.Next())};
        ::send(fd, packet, 2, MSG_NOSIGNAL);
        ::close(fd);
    };
    server.SetScripts({LoginScript::LobbySuccess(reply)});
    flow.LobbyLoginWithPassword("tester", "secret");
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    LoginLink& link = flow.LobbyLink();
    ASSERT_TRUE(TickUntil([&] { return link.BytesAvailable() >= 2; }));
    uint8_t got[2];
    link.Read(got, 2);
    ASSERT_TRUE(link.InCipher());
    EXPECT_EQ(static_cast<uint8_t>(got[0] - link.InCipher()->Next()), 77);
    EXPECT_EQ(static_cast<uint8_t>(got[1] - link.InCipher()->Next()), 201);
}

class LoginTimeouts : public LoginFixture {};

TEST_F(LoginTimeouts, SilentServerIsRetriedOnTheAlternatePortThenGivenUp) {
    LoginScript silent;
    silent.stallHello = true;
    server.SetScripts({silent});
    flow.ticksPerSecond = 2;  // limits of 20 and 80 ticks
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return Idle(); }, 4000));
    EXPECT_EQ(flow.worldResult, -2);  // the reset clears it after reporting
    EXPECT_EQ(results, std::vector<int32_t>{-5});
    EXPECT_EQ(client.state, client_state::kLoginScreen);
    ASSERT_TRUE(server.WaitForAttempts(4, 2000));
    std::vector<uint16_t> ports;
    for (const LoginAttempt& a : server.Attempts()) ports.push_back(a.port);
    const uint16_t p = server.Port(), q = server.AlternatePort();
    EXPECT_EQ(ports, (std::vector<uint16_t>{p, q, p, q}));
}

TEST_F(LoginTimeouts, FirstAttemptTimesOutOnItsTwentyFirstCountedTick) {
    LoginScript silent;
    silent.stallHello = true;
    server.SetScripts({silent});
    flow.ticksPerSecond = 2;
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 30; }));
    int ticks = 0;
    while (flow.retries == 0 && ticks < 100) {
        flow.Tick();
        ++ticks;
    }
    EXPECT_EQ(flow.retries, 1);
    // The counter passed 20 (10 seconds at 2 ticks a second) counting the ticks before step 30.
    EXPECT_LE(ticks, 21);
    EXPECT_EQ(connector.worldEndpoint->useAlternatePort, 1);
}

// The ticks before the queue depend on how soon the server answers, so the
// way there has limits no tick loop reaches; once queued, the limit is cut to
// within 40 ticks of the count, which 200 more ticks would pass if they counted.
TEST_F(LoginTimeouts, QueuedGameLoginNeverTimesOut) {
    server.SetScripts({LoginScript::Code(42, Bytes({0, 1}))});
    flow.ticksPerSecond = 1000;
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 90 && flow.worldResult == 42; }));
    ASSERT_EQ(flow.retries, 0) << "timed out on the way to the queue";
    const int32_t counted = flow.tickCounter;
    flow.ticksPerSecond = std::max(1, (counted + 39) / 40);
    for (int i = 0; i < 200; ++i) flow.Tick();
    EXPECT_EQ(flow.retries, 0);
    EXPECT_EQ(flow.step, 90);
    EXPECT_EQ(flow.tickCounter, counted) << "the queue's ticks were counted";
}

// A link whose connect is refused between the driver's look at it and the
// hello step's: the first question after each connect answers "still
// connecting", every later one "done, not connected".
class RefusedBetweenLooksLink final : public LoginLink {
public:
    void Connect(const char*, uint16_t) override {
        ++connects;
        looks = 0;
    }
    bool IsConnecting() override { return looks++ == 0; }
    bool IsConnected() override { return false; }
    void Close() override {}
    size_t BytesAvailable() override { return 0; }
    void Read(uint8_t*, size_t) override {}
    void ClearQueue() override {}
    void Queue(const uint8_t*, size_t) override { ++queued; }
    bool Flush() override { return false; }
    void InstallCiphers(const uint32_t*) override {}
    void DropCiphers() override {}
    IsaacCipher* InCipher() override { return nullptr; }
    int connects = 0;
    int queued = 0;
    int looks = 0;
};

// The game link lost in the game: every refused connect is an attempt the
// driver counts, and the last one takes the client back to the login screen
// rather than leaving it waiting in the lost state.
TEST_F(LoginTimeouts, AConnectRefusedBetweenTheTwoLooksIsCountedAsAnAttempt) {
    auto game = std::make_unique<RefusedBetweenLooksLink>();
    RefusedBetweenLooksLink& link = *game;
    flow.SetLinks(std::move(game), std::make_unique<RefusedBetweenLooksLink>());
    flow.userName = "tester";
    flow.password = "secret";
    client.state = client_state::kInGame;
    client.SetState(client_state::kLinkLost);
    ASSERT_EQ(flow.step, 10) << "no reconnect started";
    for (int i = 0; i < 40 && flow.step != 0; ++i) flow.Tick();
    EXPECT_EQ(link.connects, 4);
    EXPECT_EQ(link.queued, 0) << "a hello went to a link that never connected";
    EXPECT_EQ(results, std::vector<int32_t>{-5});
    EXPECT_EQ(client.state, client_state::kLoginScreen);
}

// A link whose every connect is refused at once, or (`hang`) never ends;
// the flow's clock tells when each connect came.
class RefusingLink final : public LoginLink {
public:
    explicit RefusingLink(const int64_t& now, bool hang = false) : now_(now), hang_(hang) {}
    void Connect(const char*, uint16_t) override { connectTimes.push_back(now_); }
    bool IsConnecting() override { return hang_; }
    bool IsConnected() override { return false; }
    void Close() override {}
    size_t BytesAvailable() override { return 0; }
    void Read(uint8_t*, size_t) override {}
    void ClearQueue() override {}
    void Queue(const uint8_t*, size_t) override {}
    bool Flush() override { return false; }
    void InstallCiphers(const uint32_t*) override {}
    void DropCiphers() override {}
    IsaacCipher* InCipher() override { return nullptr; }
    std::vector<int64_t> connectTimes;

private:
    const int64_t& now_;
    bool hang_;
};

// The Parts keep four attempts on alternating ports; a lost game session
// whose server refuses connects gives it 1, 2 and 4 seconds more before the
// next, so a restart of a few seconds does not end the game. An ordinary
// login, and an attempt that ran into its time limit, go again at once.
TEST_F(LoginTimeouts, AReconnectionWaitsBeforeEachAttemptAfterARefusedConnect) {
    struct Case {
        const char* what;
        bool reconnecting;
        bool hang;
        std::vector<int64_t> connects;  // ms, one tick every 20 ms from 0
    } cases[] = {
        {"game link lost, connects refused", true, false, {0, 1020, 3040, 7060}},
        {"login from the login screen, connects refused", false, false, {0, 20, 40, 60}},
        // At 50 ticks a second the limit is 10 s for the first attempt, then 40 s.
        {"game link lost, connects that never end", true, true, {0, 10000, 50020, 90040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t now = 0;
        LoginFlow one(client);
        one.Attach(&connector);
        one.hooks.steadyMs = [&now] { return now; };
        std::vector<int32_t> heard;
        one.resultCallback = [&heard](int32_t code) { heard.push_back(code); };
        auto game = std::make_unique<RefusingLink>(now, c.hang);
        RefusingLink& link = *game;
        one.SetLinks(std::move(game), std::make_unique<RefusingLink>(now));
        client.listeners = {&one};
        client.state = c.reconnecting ? client_state::kInGame : client_state::kLoginScreen;
        if (c.reconnecting) {
            one.userName = "tester";
            one.password = "secret";
            client.SetState(client_state::kLinkLost);
        } else {
            one.LoginWithPassword("tester", "secret", "", false);
        }
        ASSERT_EQ(one.step, 10) << "no login started";
        for (; one.step != 0 && now < 200000; now += 20) one.Tick();
        EXPECT_EQ(link.connectTimes, c.connects);
        EXPECT_EQ(heard, std::vector<int32_t>{-5});
        EXPECT_EQ(client.state, client_state::kLoginScreen);
        EXPECT_EQ(one.retryAtMs, -1);
    }
    client.listeners = {&flow};
}

class LoginMends : public LoginFixture {};

TEST_F(LoginMends, PasswordTooLongForTheKeyIsRefusedBeforeAnythingIsSent) {
    server.SetScripts({LoginScript::Code(3)});
    flow.LoginWithPassword("tester", std::string(200, 'p'), "", false);
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{LoginFlow::kResultBlockRefused});
    EXPECT_NE(flow.FailureReason().find("password is too long"), std::string::npos) << flow.FailureReason();
    ASSERT_TRUE(server.WaitForAttempts(1, 2000));
    EXPECT_TRUE(server.Attempts()[0].hello);
    EXPECT_EQ(server.Attempts()[0].opcode, 0) << "a login block reached the server";
}

TEST_F(LoginMends, LongestPasswordTheKeyHoldsStillLogsIn) {
    const size_t longest = MaxCredentialTextBytes(flow.rsaKey);
    ASSERT_GT(longest, 40u);
    const std::string password(longest, 'q');
    LoginScript script = LoginScript::LobbySuccess(gameserver::LobbyFinalReply(1, "127.0.0.1", 1, 2));
    script.password = password;
    server.SetScripts({script});
    flow.LobbyLoginWithPassword("tester", password);
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{2});
    EXPECT_EQ(server.Attempts().at(0).password, password);
}

TEST_F(LoginMends, KeyThatCannotEncryptSendsNoEmptyBlock) {
    server.SetScripts({LoginScript::Code(3)});
    flow.rsaKey.modulus = BigInt::FromU32(0);
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{LoginFlow::kResultBlockRefused});
    EXPECT_FALSE(flow.FailureReason().empty());
    ASSERT_TRUE(server.WaitForAttempts(1, 2000));
    EXPECT_EQ(server.Attempts()[0].opcode, 0);
}

// Every header makes its key the previous one: a reconnection that timed out
// hands its own key to the next attempt, not the one the server last accepted.
TEST_F(LoginMends, EachReconnectionSendsTheKeyOfTheHeaderBeforeIt) {
    LoginScript first = LoginScript::GameSuccess({gameserver::IntVarChunk(true, {})},
                                                 gameserver::GameFinalReply("Tester", 1));
    LoginScript silent;  // takes the block and never answers
    silent.Stall();
    server.SetScripts({first, silent});
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return client.state == client_state::kInGame; }));

    flow.ticksPerSecond = 1;
    client.SetState(client_state::kLinkLost);  // the game link dropped: a reconnection starts
    ASSERT_EQ(flow.step, 10);
    // Only attempts whose header reached the server count: on a loaded
    // machine a short time-out can end an attempt before its block is sent,
    // and then no header was written that could become the previous one.
    const auto headers = [&] {
        std::vector<LoginAttempt> written;
        for (const LoginAttempt& a : server.Attempts())
            if (a.rsaOk) written.push_back(a);
        return written;
    };
    ASSERT_TRUE(TickUntil([&] { return headers().size() >= 3; }, 20000));
    const std::vector<LoginAttempt> attempts = headers();
    ASSERT_GE(attempts.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(attempts[i].hasPrevious);
        EXPECT_EQ(attempts[i].reconnectFlag, 1);
        for (int w = 0; w < 4; ++w) EXPECT_EQ(attempts[i].previousSeeds[w], attempts[i - 1].seeds[w]) << w;
    }
    // Each attempt had seeds of its own.
    EXPECT_NE(attempts[1].seeds[0], attempts[2].seeds[0]);
}

TEST_F(LoginMends, MissingCredentialsEndAtOnceWithCode3) {
    flow.LoginWithPassword("tester", "", "", false);
    EXPECT_EQ(flow.step, 0);
    EXPECT_EQ(flow.worldResult, 3);
    EXPECT_EQ(results, std::vector<int32_t>{3});
}

TEST_F(LoginMends, UnknownStepGoesBackToTheConnectWithoutAHandler) {
    LoginScript silent;
    silent.stallHello = true;
    server.SetScripts({silent});
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 30; }));
    flow.step = 101;
    flow.Tick();
    EXPECT_EQ(flow.step, 10);
}

// A reply that arrived whole is still taken one step a tick: the code, then
// the delay, then the ending.
TEST_F(LoginMends, OneHandlerRunsEachTick) {
    server.SetScripts({LoginScript::Code(21, Bytes({5}))});
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 90; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<int32_t> steps = {96, 120, 0};
    std::vector<int32_t> seen;
    for (size_t i = 0; i < steps.size(); ++i) {
        flow.Tick();
        seen.push_back(flow.step);
    }
    EXPECT_EQ(seen, steps);
    EXPECT_EQ(flow.worldResult, 21);
    EXPECT_EQ(flow.retryDelayTicks, 5 * flow.ticksPerSecond);
}

class BrowserSignIn : public LoginFixture {};

// Mode 1: the key block carries the one key of the attempt; the page and
// identity blocks come under XTEA with it, and the short block, the ciphers
// and the session all run on it.
TEST_F(BrowserSignIn, ResumesWithTheKeyTheKeyBlockCarried) {
    flow.environment = 4;  // the lobby's world choice leaves the game endpoint as it is
    for (const int32_t kind : {LoginFlow::kKindLobby, LoginFlow::kKindGame}) {
        SCOPED_TRACE(kind == LoginFlow::kKindLobby ? "lobby" : "game");
        const std::vector<uint8_t> page = gameserver::SignInPageBlock("https://sign.example.com/in?id=7");
        LoginScript script;
        script.keyBlockOfGame = kind == LoginFlow::kKindGame;
        std::vector<uint8_t> length{0, static_cast<uint8_t>(page.size())};
        script.Send(length).SendXtea(page);
        script.Send(Bytes({0, 9, 1}));  // the browser is done once the byte 1 comes
        script.SendXtea(gameserver::LinkedAccountBlock(4242, 0x1122334455667788ull));
        script.ExpectResume();
        if (kind == LoginFlow::kKindLobby) {
            const auto reply = gameserver::LobbyFinalReply(3, "127.0.0.1", 1, 2);
            std::vector<uint8_t> tail{2, static_cast<uint8_t>(reply.size())};
            tail.insert(tail.end(), reply.begin(), reply.end());
            script.Send(tail);
        } else {
            script.Send({2});
            script.Send(Bytes({0, 1, 1}));  // one chunk, flag only
            script.Expect({26});
            const auto reply = gameserver::GameFinalReply("Browser", 3);
            std::vector<uint8_t> tail{2, static_cast<uint8_t>(reply.size())};
            tail.insert(tail.end(), reply.begin(), reply.end());
            script.Send(tail);
        }
        script.handOver = true;
        // The session's first packet, coded from the key block's seeds.
        server.onLoggedIn = [](int fd, const LoginAttempt&, gameserver::LoginIsaac& out) {
            const uint8_t packet[1] = {static_cast<uint8_t>(77 + out.Next())};
            ::send(fd, packet, 1, MSG_NOSIGNAL);
            ::close(fd);
        };
        server.SetScripts({script});
        results.clear();
        std::string opened;
        flow.hooks.openUrl = [&](const std::string& url) {
            opened = url;
            return true;
        };
        LoginLink* link = kind == LoginFlow::kKindLobby ? &flow.LobbyLink() : &flow.GameLink();
        // The key block's last byte is the shared generator's next draw below 255.
        const RandomState saved = SharedRandom;
        const int32_t filler = RandomBelow(255);
        const RandomState drawn = SharedRandom;
        SharedRandom = saved;
        flow.Begin(kind, link, "tester", "secret", "", false, false, true, false, -1);
        ASSERT_EQ(flow.authMode, 1);
        ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }, 5000)) << "step " << flow.step;
        EXPECT_EQ(results, std::vector<int32_t>{2});
        EXPECT_EQ(opened, "https://sign.example.com/in?id=7");
        EXPECT_EQ(flow.linkedAccountId, 4242);
        EXPECT_EQ(flow.linkedAccountKey, 0x1122334455667788ull);
        ASSERT_TRUE(server.WaitForAttempts(1, 2000));
        const LoginAttempt a = server.Attempts().back();
        EXPECT_EQ(a.opcode, 29);
        EXPECT_TRUE(a.rsaOk) << a.error;
        EXPECT_TRUE(a.resumeOk) << a.error;
        EXPECT_EQ(a.keyBlockFiller, filler);
        EXPECT_EQ(SharedRandom.state, drawn.state) << "the filler is not the shared generator's draw";
        EXPECT_TRUE(a.clearOk) << a.error;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(a.seeds[i], flow.loginKey[i]);
        ASSERT_TRUE(TickUntil([&] { return link->BytesAvailable() >= 1; }));
        uint8_t first = 0;
        link->Read(&first, 1);
        ASSERT_TRUE(link->InCipher());
        EXPECT_EQ(static_cast<uint8_t>(first - link->InCipher()->Next()), 77);
        flow.Cancel();
        flow.authMode = 0;
        client.state = client_state::kLoginScreen;
    }
}

// The wait for the browser takes one byte a tick, however many lie ready.
TEST_F(BrowserSignIn, WaitForTheBrowserTakesOneByteEachTick) {
    const std::vector<uint8_t> page = gameserver::SignInPageBlock("https://sign.example.com/");
    LoginScript script;
    script.keyBlockOfGame = false;
    script.Send({0, static_cast<uint8_t>(page.size())}).SendXtea(page);
    script.Send(std::vector<uint8_t>(4000, 7)).Stall();
    server.SetScripts({script});
    flow.hooks.openUrl = [](const std::string&) { return true; };
    flow.Begin(LoginFlow::kKindLobby, &flow.LobbyLink(), "tester", "secret", "", false, false, true, false,
               -1);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 60; }));
    LoginLink& link = flow.LobbyLink();
    for (int i = 0; i < 2000 && link.BytesAvailable() < 3990; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const size_t before = link.BytesAvailable();
    ASSERT_GE(before, 3990u);
    flow.Tick();
    EXPECT_EQ(flow.step, 60);
    EXPECT_EQ(link.BytesAvailable(), before - 1);
}

// Abandoning a browser sign-in keeps its mode: the lobby login that a reset
// with relogin starts goes through the browser sign-in again, with a key
// block, not a password block.
TEST_F(BrowserSignIn, AResetWithReloginKeepsTheBrowserSignIn) {
    LoginScript script;
    script.keyBlockOfGame = false;
    script.Stall();
    server.SetScripts({script});
    flow.Begin(LoginFlow::kKindGame, &flow.GameLink(), "tester", "secret", "", false, false, true, false, -1);
    ASSERT_EQ(flow.authMode, 1);
    flow.Reset(true);
    EXPECT_EQ(client.state, client_state::kLoggingOut);
    EXPECT_EQ(flow.kind, LoginFlow::kKindLobby);
    EXPECT_EQ(flow.authMode, 1);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 40; })) << "step " << flow.step;
    ASSERT_TRUE(server.WaitForAttempts(1, 2000));
    EXPECT_EQ(server.Attempts().back().opcode, 29) << "the key block of a browser sign-in";
    flow.Cancel();
}

class LoginRequestFields : public LoginFixture {};

// The refresh token is revoked once, when the block goes, not on each tick
// spent waiting for the archives.
TEST_F(LoginRequestFields, WaitingForArchivesRevokesOnceWhenTheBlockGoes) {
    server.SetScripts({LoginScript::Code(3)});
    int revoked = 0;
    bool pending = true;
    flow.hooks.revokeRefreshToken = [&] { ++revoked; };
    flow.hooks.archivePending = [&](int) { return pending; };
    flow.LoginWithPassword("tester", "secret", "", false);
    ASSERT_TRUE(TickUntil([&] { return flow.step == 80; }));
    for (int i = 0; i < 100; ++i) flow.Tick();
    EXPECT_EQ(flow.step, 80);
    EXPECT_EQ(revoked, 0);
    EXPECT_FALSE(flow.missingArchives.empty());
    pending = false;
    ASSERT_TRUE(TickUntil([&] { return Idle(); }));
    EXPECT_EQ(flow.worldResult, 3);
    EXPECT_EQ(revoked, 1);
}

// A refused web token revokes once.
TEST_F(LoginRequestFields, RefusedWebTokenRevokesOnce) {
    server.SetScripts({LoginScript::Code(3)});
    int revoked = 0;
    flow.hooks.revokeRefreshToken = [&] { ++revoked; };
    flow.hooks.hasAccessToken = [] { return true; };
    flow.hooks.takeWebOutcome = [](int32_t, std::string&) { return 1403; };
    flow.LoginWithToken("", false);
    ASSERT_TRUE(TickUntil([&] { return Idle() && !results.empty(); }));
    EXPECT_EQ(results, std::vector<int32_t>{65});
    EXPECT_EQ(revoked, 1);
}

// The counters and flags after the system information, and the archive
// values, as the server reads them with its own table.
TEST_F(LoginRequestFields, CountersFlagsAndArchiveValuesReachTheServer) {
    flow.facts.archiveCrc = [](int archive) { return static_cast<uint32_t>(archive + 1000); };
    flow.facts.scriptRunCounter = 77;
    struct Case {
        const char* name;
        int32_t kind;
        int32_t worldNode;  // the current game endpoint's node (the default's is 1)
        int32_t lobbyNode;
        int32_t environment;
        uint8_t modeValue;
        uint8_t changeFlag, regionFlag;
        uint16_t lobbyNodeSeen;
    };
    const Case cases[] = {
        {"game on its default world", 2, 1, 2, 0, 10, 0, 0, 2},
        {"game on another world", 2, 9, 2, 0, 10, 1, 0, 2},
        {"game without a lobby node", 2, 1, -1, 0, 10, 0, 0, 0xFFFF},
        {"lobby, mode value 7", 1, 1, 2, 0, 7, 0, 1, 0},
        {"lobby, mode value 8, local set-up", 1, 1, 2, 4, 8, 0, 0, 0},
        {"lobby, mode value 10", 1, 1, 2, 0, 10, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetScripts({LoginScript::Code(3)});
        const size_t seenBefore = server.Attempts().size();
        connector.worldEndpoint->nodeId = c.worldNode;
        connector.lobbyEndpoint->nodeId = c.lobbyNode;
        flow.environment = c.environment;
        flow.facts.modeValue = c.modeValue;
        if (c.kind == 2)
            flow.LoginWithPassword("tester", "secret", "", false);
        else
            flow.LobbyLoginWithPassword("tester", "secret");
        ASSERT_TRUE(TickUntil([&] { return Idle(); }));
        ASSERT_TRUE(server.WaitForAttempts(seenBefore + 1, 2000));
        const LoginAttempt a = server.Attempts().back();
        ASSERT_TRUE(a.clearOk) << a.error;
        EXPECT_EQ(a.scriptRunCounter, 77u);
        EXPECT_EQ(a.modeValue, c.modeValue);
        if (c.kind == 2) {
            EXPECT_EQ(a.endpointChangeFlag, c.changeFlag);
            EXPECT_EQ(a.lobbyNodeId, c.lobbyNodeSeen);
        } else {
            EXPECT_EQ(a.regionFlag, c.regionFlag);
        }
        for (int i = 0; i < 41; ++i) {
            const int id = gameserver::kArchiveValueIds[i];
            EXPECT_EQ(a.archiveValues[i], id == 0 ? 0u : static_cast<uint32_t>(id + 1000)) << "word " << i;
        }
    }
    connector.worldEndpoint->nodeId = 1;
    connector.lobbyEndpoint->nodeId = 2;
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// A lobby login on the packet layer's own link against the game server with
// its login hook.
class LoginOverGameLink : public ::testing::Test {
protected:
    LoginOverGameLink() : server(Options()) {}
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        connector = std::make_unique<ServerConnector>(
            nullptr, ServerEndpoint(nullptr, 1, "127.0.0.1", EndpointKind::kWorld, 0, 0),
            ServerEndpoint(nullptr, 2, "127.0.0.1", EndpointKind::kLobby, server.Port(), 0),
            ServerEndpoint(nullptr, 3, "127.0.0.1", EndpointKind::kUpdate, 0, 0));
        connector->lobbyEndpoint->useAlternatePort = 0;
        flow.Attach(connector.get());
        flow.rsaKey =
            LoginRsaKey::FromHex(gameserver::kLoginTestPublicExponent, gameserver::kLoginTestModulus);
        flow.SetLinks(std::make_unique<ServerConnectionLink>(MakeServerConnection()),
                      std::make_unique<ServerConnectionLink>(lobby));
        client.listeners.push_back(&flow);
        flow.LobbyLoginWithPassword("tester", "secret");
    }
    void TearDown() override { server.Stop(); }

    // The server answers the hello only after a pause, so the flow is seen
    // waiting at its first reply: on loopback the reply can otherwise arrive
    // within the tick that sent the hello, and the flow runs past that step.
    static ::gameserver::GameServerOptions Options() {
        ::gameserver::GameServerOptions options;
        ::gameserver::LoginHook scripted =
            gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("secret", "127.0.0.1", 0));
        options.login = [scripted](::gameserver::PeerSocket& socket, ::gameserver::LoginOutcome& outcome) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return scripted(socket, outcome);
        };
        return options;
    }

    ::gameserver::GameServer server;
    StateClient client;
    std::unique_ptr<ServerConnector> connector;
    LoginFlow flow{client};
    SharedRef<ServerConnection> lobby = MakeServerConnection();
};

// Packets queued on the connection while the login runs are dropped by the
// request step: they were made before the ciphers and would reach the
// session with plain opcodes.
TEST_F(LoginOverGameLink, PacketsQueuedDuringTheLoginNeverReachTheSession) {
    for (int i = 0; i < 3000 && flow.step != 30; ++i) {
        flow.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(flow.step, 30);
    lobby->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, lobby->OutCipher()));
    ASSERT_EQ(lobby->QueuedPackets(), 1u);
    for (int i = 0; i < 3000 && client.state != client_state::kLobby; ++i) {
        flow.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client.state, client_state::kLobby)
        << "login step " << flow.step << " result " << flow.lobbyResult;
    EXPECT_EQ(lobby->QueuedPackets(), 0u);
    std::shared_ptr<::gameserver::GameSession> session = server.WaitForSession(1, 2000);
    ASSERT_TRUE(session);
    // The packet step's flush, then a packet made with the login's cipher as a marker.
    lobby->QueuePacket(MakeClientPacket(ClientOpcode::KeepAlive, lobby->OutCipher()));
    ASSERT_TRUE(lobby->Flush());
    ASSERT_TRUE(session->WaitForPackets(1, 2000)) << session->ReadError();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto received = session->Received();
    EXPECT_EQ(received.size(), 1u) << "a packet queued during the login went out";
    EXPECT_EQ(session->ReadError(), "");
}

// The login on the packet layer's own link against the game server with
// its login hook: the session's first packet decodes with the ciphers the
// login installed on that link.
TEST_F(LoginOverGameLink, SessionPacketDecodesAfterTheLobbyLogin) {
    for (int i = 0; i < 3000 && client.state != client_state::kLobby; ++i) {
        flow.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(client.state, client_state::kLobby)
        << "login step " << flow.step << " result " << flow.lobbyResult;
    std::shared_ptr<::gameserver::GameSession> session = server.WaitForSession(1, 2000);
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->Lobby());
    const std::vector<uint8_t> packet = session->EncodePacket(5, std::vector<uint8_t>(32, 0));
    ASSERT_TRUE(session->SendRaw(packet));
    for (int i = 0; i < 2000 && lobby->BytesAvailable() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint8_t first = 0;
    ASSERT_EQ(lobby->ReceiveRaw(&first, 1), 1u);
    ASSERT_NE(lobby->InCipher(), nullptr);
    EXPECT_EQ(static_cast<uint8_t>(first - lobby->InCipher()->Next()), 5);
}

}  // namespace
}  // namespace kel::test
