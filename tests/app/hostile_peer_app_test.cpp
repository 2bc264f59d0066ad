// The application against game servers that misbehave on purpose: one that
// stops reading what the client sends, and a port that never answers a
// connect. The client's ticks must never wait on them, the link must end
// with a log line, and the shut-down must stay short.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/direct_login_support.h"
#include "app/loopback_app_fixture.h"
#include "app/myr_app.h"
#include "core/captured_log.h"
#include "core/diag/logger.h"
#include "gameserver/game_server.h"
#include "gameserver/login_hook.h"
#include "gameserver/login_test_key.h"
#include "gameserver/silent_listener.h"
#include "gameserver/variable_packets.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "ui/change_tracker.h"
#include "web/login_connection.h"
#include "web/login_flow.h"

namespace kel {
namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

using test::CapturedLog;

size_t CountLines(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HostilePeer : public test::LoopbackAppTest {
protected:
    void SetUp() override {
        LoopbackAppTest::SetUp();
        test::PrepareDirectLogin(temp_, launcherFolder_);
    }
    void TearDown() override {
        test::ForgetDirectLogin();
        if (game_) game_->Stop();
        LoopbackAppTest::TearDown();
    }
    // The game server on a port of the kernel's choosing, started again on
    // it so that the lobby can name it.
    void StartGameServer(bool stopReading) {
        for (uint16_t port = 0;;) {
            ::gameserver::GameServerOptions options;
            options.rootInterface = ::gameserver::kDefaultGameRoot;
            options.port = port;
            options.stopReading = stopReading;
            options.login =
                gameserver::MakeScriptedLoginHook(gameserver::RunLoginScripts("letmein", "127.0.0.1", port));
            game_ = std::make_unique<::gameserver::GameServer>(options);
            ASSERT_TRUE(game_->Start());
            if (port != 0) return;
            port = game_->Port();
            game_->Stop();
        }
    }
    // The update links, then every game and lobby link on `port`.
    std::vector<std::string> GameArgs(uint16_t port) const {
        const std::string p = std::to_string(port);
        return Args({"8", p, "19", p, "29", p, "41", p});
    }

    std::unique_ptr<::gameserver::GameServer> game_;
};

TEST_F(HostilePeer, AServerThatStopsReadingNeverHoldsATickAndLosesTheLink) {
    StartGameServer(true);
    auto started = test::StartWithoutWindow(threads_, GameArgs(game_->Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() == client_state::kInGame; }))
        << "login step " << app.connection.loginFlow->step << " game result "
        << app.connection.loginFlow->worldResult;
    std::shared_ptr<::gameserver::GameSession> session = game_->WaitForSession(2, 2000);
    ASSERT_TRUE(session && !session->Lobby());

    // A busy script keeps queuing. How much the two kernels take before the
    // link stalls depends on how far their buffers grew during the login (a
    // megabyte went in whole once), so the queue is kept topped up until
    // nothing more goes out; the cap keeps a peer that never stalls finite.
    ServerConnection& link = *app.connection.packetHandlers->gameConnection;
    int64_t queuedInAll = 0;
    const auto topUp = [&] {
        while (link.QueuedBytes() < 256 * 1024 && queuedInAll < int64_t{64} << 20) {
            auto packet = MakeClientPacket(ClientOpcode::ScriptString3, link.OutCipher());
            packet->buffer.WriteU8(250);
            for (int k = 0; k < 250; ++k) packet->buffer.WriteU8(static_cast<uint8_t>(k));
            link.QueuePacket(packet);
            queuedInAll += 252;
        }
    };
    topUp();
    // Should a tick wait for the server after all, the server lets go once
    // one tick has lasted 20 s, so the test fails on the time instead of
    // hanging. It watches each tick, not the whole run: thousands of honest
    // ticks on a loaded machine can take longer than that together.
    std::atomic<bool> done{false};
    std::atomic<int64_t> tickStarted{std::chrono::steady_clock::now().time_since_epoch().count()};
    std::thread watchdog([&] {
        const auto limit =
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(20));
        while (!done) {
            const auto began = std::chrono::steady_clock::time_point(
                std::chrono::steady_clock::duration(tickStarted.load()));
            if (std::chrono::steady_clock::now() - began > limit) {
                session->DropLink();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    CapturedLog log;
    double longest = 0;
    int ticks = 0;
    // The kernels go on taking a little now and then for a few tenths of a
    // second after the server stops (window updates on their own timers),
    // while a tick here lasts some tens of microseconds: the run is bounded
    // by time, not by a count of ticks that can pass inside that trickle.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app.GetState() == client_state::kInGame && std::chrono::steady_clock::now() < giveUp) {
        const auto start = std::chrono::steady_clock::now();
        tickStarted = start.time_since_epoch().count();
        topUp();
        ++tick;
        app.TickClient(tick, tick, true);
        longest = std::max(longest, SecondsSince(start));
        ++ticks;
    }
    done = true;
    watchdog.join();
    // A tick that waited would wait for the watchdog's 20 s; a loaded
    // machine can make an honest tick take a second or more.
    EXPECT_LT(longest, 10.0) << "a tick waited for the server";
    EXPECT_EQ(app.GetState(), client_state::kLinkLost);
    EXPECT_GT(ticks, ServerConnection::kSendStallFlushes) << "the link ended before the stall limit";
    EXPECT_NE(log.Text().find("has taken no bytes for 2000 ticks"), std::string::npos) << log.Text();
    app.Shutdown();
}

// The packet step takes at most 100 packets a tick and the socket's ring
// reads no more than it holds: the kernel's window holds the rest back.
TEST_F(HostilePeer, AFloodingServerNeverHoldsATickNorFillsTheClient) {
    StartGameServer(false);
    auto started = test::StartWithoutWindow(threads_, GameArgs(game_->Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() == client_state::kInGame; }));
    std::shared_ptr<::gameserver::GameSession> session = game_->WaitForSession(2, 2000);
    ASSERT_TRUE(session && !session->Lobby());
    // A kind without a handler: each is read whole and dropped.
    session->StartFlood(111, std::vector<uint8_t>(200, 0x5A));
    ServerConnection& link = *app.connection.packetHandlers->gameConnection;
    double longest = 0;
    uint64_t held = 0;
    // At least 1,500 ticks, then on until a megabyte has gone through: how
    // fast the server's thread sends depends on the machine's load, not on
    // the client. Gives up 60 s after the flood began.
    const auto loopStart = std::chrono::steady_clock::now();
    for (int i = 0; app.GetState() == client_state::kInGame; ++i) {
        if (i >= 1500 && (session->FloodedBytes() > 1000000u || SecondsSince(loopStart) > 60.0)) break;
        const auto start = std::chrono::steady_clock::now();
        ++tick;
        app.TickClient(tick, tick, true);
        longest = std::max(longest, SecondsSince(start));
        if (link.Socket()) held = std::max(held, link.Socket()->RingCount());
    }
    // A while without ticks fills every buffer on the way, so the server's
    // thread stands in the middle of a batch when the flood is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session->StopFlood();
    // The batch in flight goes out whole as the client reads it; a cut one
    // would leave the stream's cipher ahead of its bytes.
    ASSERT_TRUE(TickUntil(app, tick, [&] { return !session->Flooding(); }));
    EXPECT_EQ(app.GetState(), client_state::kInGame) << "the flood broke the link";
    EXPECT_LT(longest, 1.0) << "a tick stayed with the flood";
    EXPECT_LE(held, 1048576u) << "the client read past its ring";
    EXPECT_GT(session->FloodedBytes(), 1000000u) << "the client stopped taking the flood";
    // What the server sends after the flood still reads as sent.
    ChangeTracker& changes = app.interfaces.changeTracker;
    const int32_t before = changes.rings[ChangeTracker::kServerValueRing].count;
    ASSERT_TRUE(session->SendPacket(::gameserver::kPlayerStateVarSet, ::gameserver::PlayerStateVarInt(1, 70)));
    EXPECT_TRUE(TickUntil(app, tick, [&] { return changes.rings[ChangeTracker::kServerValueRing].count > before; }))
        << "the stream after the flood";
    EXPECT_EQ(app.GetState(), client_state::kInGame);
    app.Shutdown();
}

TEST_F(HostilePeer, ShutDownAfterConnectsToASilentHostTimedOutStaysShort) {
    ::gameserver::SilentListener silent;
    ASSERT_TRUE(silent.Start());
    auto started = test::StartWithoutWindow(threads_, GameArgs(silent.Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.connection.loginFlow->Busy(); })) << "no login started";
    // Ticks at their real pace, so each connect reaches its own time-out
    // before the login retries, and the login gives up on the last one.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (app.connection.loginFlow->Busy() && std::chrono::steady_clock::now() < until) {
        ++tick;
        app.TickClient(tick, tick, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(app.connection.loginFlow->Busy()) << "login step " << app.connection.loginFlow->step;
    EXPECT_EQ(app.GetState(), client_state::kLoginScreen);
    const auto start = std::chrono::steady_clock::now();
    app.Shutdown();
    started.reset();
    EXPECT_LT(SecondsSince(start), 5.0) << "the shut-down waited for connects the kernel still held";
}

// A game server that goes away in the game: the client says what it lost,
// tries again, and says so once more when it falls back to the login screen.
TEST_F(HostilePeer, AGameServerThatGoesAwayIsNamedAndSoIsTheFallBack) {
    StartGameServer(false);
    auto started = test::StartWithoutWindow(threads_, GameArgs(game_->Port()));
    ASSERT_TRUE(started);
    MyrApp& app = *started;
    uint32_t tick = 0;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() == client_state::kInGame; }))
        << "login step " << app.connection.loginFlow->step;
    CapturedLog log;
    game_->Stop();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app.GetState() != client_state::kLoginScreen && std::chrono::steady_clock::now() < until) {
        ++tick;
        app.TickClient(tick, tick, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(app.GetState(), client_state::kLoginScreen)
        << "login step " << app.connection.loginFlow->step << ", retries " << app.connection.loginFlow->retries
        << ", second connection " << app.connection.loginConnection->state << ", " << tick << " ticks";
    const std::string text = log.Text();
    EXPECT_EQ(CountLines(text, "game link: the connection to the game server was lost; reconnecting"), 1u)
        << text;
    EXPECT_EQ(
        CountLines(text, "game link: the game server could not be reached again; back to the login screen"),
        1u)
        << text;
    app.Shutdown();
}

}  // namespace
}  // namespace kel
