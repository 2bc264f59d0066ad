// The second connection against the loopback server's login side: the block
// as the server decodes it, the reply byte, the cipher hand-over, the
// time-outs on alternating ports and a key that refuses the block.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include "login_test_fixture.h"
#include "web/login_connection.h"
#include "web/login_server_link.h"

namespace kel::test {
namespace {

using gameserver::LoginAttempt;
using gameserver::LoginScript;

class SecondConnection : public LoginFixture {
protected:
    SecondConnection() : second(client) {}

    void SetUp() override {
        LoginFixture::SetUp();
        lobby = MakeServerConnection();
        second.Attach(std::make_unique<ServerConnectionLink>(lobby), &connector, &facts, &flow.rsaKey);
        client.listeners.push_back(&second);
        params = {{6, "tok"}, {24, "77"}, {25, "5"}, {9, "-2"}, {1, "settings"}, {51, "friend"}};
        facts.parameter = [this](int n) {
            const auto it = params.find(n);
            return it == params.end() ? std::string() : it->second;
        };
        facts.languageId = 3;
        facts.gameId = 1;
        for (int i = 0; i < 24; ++i) facts.uid[i] = static_cast<uint8_t>(0xA0 + i);
        facts.systemInfo.kind = 4;
        facts.systemInfo.value4 = 0x012345;
        facts.systemInfo.texts[1] = "llvmpipe (LLVM 15.0.6, 256 bits)";
        facts.systemInfo.texts[3] = "4.5 (Core Profile) Mesa 22.3.6";
        facts.systemInfo.year = 2026;
        facts.systemInfo.month = 12;
        second.replaceLocalPlayer = [this] { ++playersReplaced; };
        // A tick here is a millisecond, a twentieth of the client's: the
        // time-out is kept at the client's 40 s, which a loaded machine's
        // login server stays well within.
        second.timeoutTicks = LoginConnection::kTimeoutTicks * 20;
    }

    // At most `ticks` ticks, a millisecond apart.
    bool TickSecond(const std::function<bool()>& done, int ticks = 60000) {
        for (int i = 0; i < ticks; ++i) {
            if (done()) return true;
            second.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    LoginConnection second;
    SharedRef<ServerConnection> lobby;
    LoginClientFacts facts;
    std::map<int, std::string> params;
    int playersReplaced = 0;
};

TEST_F(SecondConnection, ReplyTwoLinksAndTheServerReadsEveryField) {
    // The session's first bytes: opcode 77 under the server's own cipher.
    std::atomic<int> sessionFd{-1};
    server.onLoggedIn = [&sessionFd](int fd, const LoginAttempt&, gameserver::LoginIsaac& out) {
        const uint8_t packet[1] = {static_cast<uint8_t>(77 + out.Next())};
        ::send(fd, packet, 1, MSG_NOSIGNAL);
        sessionFd = fd;
    };
    server.SetScripts({LoginScript::LobbyLinkSuccess()});
    client.SetState(client_state::kLoginSecondConnection);
    EXPECT_EQ(second.state, LoginConnection::kStateConnect);
    EXPECT_EQ(second.result, LoginConnection::kResultRunning);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateLinked; }))
        << "state " << second.state << " result " << second.result;
    EXPECT_EQ(second.result, 2);
    EXPECT_EQ(playersReplaced, 1);
    const int32_t countedBeforeLink = second.tickCounter;
    ASSERT_TRUE(server.WaitForAttempts(1, 2000));
    const LoginAttempt a = server.Attempts()[0];
    EXPECT_EQ(a.error, "");
    EXPECT_FALSE(a.hello);  // the second connection sends no hello
    EXPECT_EQ(a.opcode, 28);
    EXPECT_EQ(a.build, 910u);
    EXPECT_TRUE(a.rsaOk);
    EXPECT_TRUE(a.clearOk);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.seeds[i], second.seedWords[i]) << "seed word " << i;
    EXPECT_EQ(a.parameter6, "tok");
    EXPECT_EQ(a.parameter24, 77);
    // Parameter 25 high, parameter 9 low; the negative 9 fills the high half too.
    EXPECT_EQ(a.parameters25And9, 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(a.parameter1, "settings");
    EXPECT_EQ(a.parameter51, "friend");
    EXPECT_EQ(a.languageId, 3);
    EXPECT_EQ(a.gameId, 1);
    EXPECT_EQ(std::vector<uint8_t>(a.uid, a.uid + 24), std::vector<uint8_t>(facts.uid, facts.uid + 24));
    ASSERT_TRUE(a.systemInfoOk);
    EXPECT_EQ(a.systemInfo.kind, 4);
    EXPECT_EQ(a.systemInfo.value4, 0x012345u);
    EXPECT_EQ(a.systemInfo.texts[1], "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(a.systemInfo.texts[3], "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_EQ(a.systemInfo.year, 2026);
    EXPECT_EQ(a.systemInfo.month, 12);

    // The ciphers are the link's own: the server's first opcode decodes.
    for (int i = 0; i < 2000 && lobby->BytesAvailable() < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint8_t first = 0;
    ASSERT_EQ(lobby->ReceiveRaw(&first, 1), 1u);
    ASSERT_NE(lobby->InCipher(), nullptr);
    EXPECT_EQ(static_cast<uint8_t>(first - lobby->InCipher()->Next()), 77);
    // A link that is gone ends the linked state, which counts no ticks.
    ASSERT_GE(sessionFd.load(), 0);
    ::close(sessionFd.load());
    lobby->Close();
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateIdle; }));
    EXPECT_EQ(second.tickCounter, countedBeforeLink);
    EXPECT_EQ(second.result, 2);
}

TEST_F(SecondConnection, OtherReplyClosesTheLinkAndKeepsTheByte) {
    server.SetScripts({LoginScript::Code(37)});
    client.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateIdle; }));
    EXPECT_EQ(second.result, 37);
    EXPECT_FALSE(lobby->IsConnected());
    EXPECT_EQ(lobby->InCipher(), nullptr);
}

TEST_F(SecondConnection, SilentServerIsRetriedOnAlternatingPortsThenGivenUp) {
    LoginScript silent;
    silent.Stall();
    server.SetScripts({silent});
    second.timeoutTicks = 150;  // long enough for a connect on a loaded machine
    client.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateIdle; }, 4000));
    EXPECT_EQ(second.result, LoginConnection::kResultGaveUp);
    EXPECT_EQ(second.retryCounter, 3);
    ASSERT_TRUE(server.WaitForAttempts(4, 2000));
    std::vector<uint16_t> ports;
    for (const LoginAttempt& a : server.Attempts()) ports.push_back(a.port);
    const uint16_t p = server.Port(), q = server.AlternatePort();
    EXPECT_EQ(ports, (std::vector<uint16_t>{p, q, p, q}));

    // The next entry into state 23 starts over with the counters cleared.
    client.SetState(client_state::kLoginScreen);
    client.SetState(client_state::kLoginSecondConnection);
    EXPECT_EQ(second.state, LoginConnection::kStateConnect);
    EXPECT_EQ(second.retryCounter, 0);
    EXPECT_EQ(second.tickCounter, 0);
    EXPECT_EQ(second.result, LoginConnection::kResultRunning);
}

TEST_F(SecondConnection, LeavingForTheLoginScreenGivesTheLinkUp) {
    LoginScript silent;
    silent.Stall();
    server.SetScripts({silent});
    client.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateAwaitReply; }));
    second.statusValues[0] = 9;
    second.messageStatus = 2;
    client.SetState(client_state::kLoginScreen);
    EXPECT_EQ(second.state, LoginConnection::kStateIdle);
    const int32_t counted = second.tickCounter;
    second.Tick();
    EXPECT_EQ(second.tickCounter, counted);  // an idle machine counts nothing
    client.SetState(client_state::kLoginSecondConnection);
    EXPECT_EQ(second.statusValues[0], -2);
    EXPECT_EQ(second.messageStatus, -2);
}

TEST_F(SecondConnection, KeyThatRefusesTheBlockSendsNothing) {
    // 3233 is far below the block's 59 bytes: the block cannot be wrapped.
    flow.rsaKey = LoginRsaKey::FromHex("11", "ca1");
    server.SetScripts({LoginScript::LobbyLinkSuccess()});
    client.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateIdle; }));
    EXPECT_EQ(second.result, LoginConnection::kResultBlockRefused);
    EXPECT_NE(second.FailureReason(), "");
    EXPECT_EQ(playersReplaced, 0);
    ASSERT_TRUE(server.WaitForAttempts(1, 2000));
    EXPECT_EQ(server.Attempts()[0].opcode, 0);  // the link closed before any byte
}

TEST_F(SecondConnection, NoServerIsRetriedUntilGivenUp) {
    server.Stop();
    second.timeoutTicks = 150;
    client.SetState(client_state::kLoginSecondConnection);
    ASSERT_TRUE(TickSecond([&] { return second.state == LoginConnection::kStateIdle; }, 4000));
    EXPECT_EQ(second.result, LoginConnection::kResultGaveUp);
    EXPECT_EQ(playersReplaced, 0);
}

}  // namespace
}  // namespace kel::test
