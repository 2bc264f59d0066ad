// The game link's round trip reaches the server: the packet owner starts a
// round of the shared ping service every 30 s in the game and, once it is
// over, sends client packet 74, which the loopback server decodes. The echo
// runs on a loopback transport: ICMP sockets are refused here.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

#include "loopback_link.h"
#include "platform/socket/ping_service.h"

namespace kel::test {
namespace {

constexpr int kEchoDelayMs = 6;
// While set, echoes wait before they go out, so a measurement stays in progress.
std::atomic<bool> g_holdEchoes{false};

// Answers every echo after a short delay, so the round trip is not 0.
class DelayedEcho final : public EchoTransport {
public:
    bool Open() override { return true; }
    bool Send(const uint8_t* bytes, size_t length, uint32_t) override {
        while (g_holdEchoes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        reply_.assign(bytes, bytes + length);
        reply_[0] = 0;
        return true;
    }
    int Wait(int32_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(kEchoDelayMs));
        return reply_.empty() ? 0 : 1;
    }
    int64_t Receive(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::min(capacity, reply_.size());
        std::memcpy(buffer, reply_.data(), n);
        reply_.clear();
        return static_cast<int64_t>(n);
    }

private:
    std::vector<uint8_t> reply_;
};

std::vector<std::vector<uint8_t>> Reports(gameserver::GameSession& session) {
    std::vector<std::vector<uint8_t>> reports;
    for (const gameserver::ReceivedPacket& p : session.Received())
        if (p.opcode == 74) reports.push_back(p.payload);
    return reports;
}

TEST(PingReport, RoundTripGoesToTheServerOnceARoundIsOver) {
    PingService::SetTransportFactory([] { return std::make_unique<DelayedEcho>(); });
    {
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        PingService::DropShared();
    }
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    StateOnlyClient client;
    client.SetState(30);
    PacketHandlerOwner owner(client);
    int64_t now = 5000;
    owner.clockMs = [&now] { return now; };
    owner.framesPerSecond = [] { return 300; };  // sent capped at 255
    // The link's first measurement is held back: the first tick finds the
    // round still running, starts none and waits for it.
    g_holdEchoes = true;
    ASSERT_TRUE(LinkTo(*owner.gameConnection, server.Port()));
    std::shared_ptr<gameserver::GameSession> session = server.WaitForSession(1, 3000);
    ASSERT_TRUE(session);
    owner.Tick(true);
    EXPECT_TRUE(owner.pingReportPending);
    for (int i = 0; i < 20; ++i) owner.Tick(true);
    g_holdEchoes = false;

    ASSERT_TRUE(RunUntil([&] { owner.Tick(true); }, [&] { return !Reports(*session).empty(); }, 5000))
        << "pending " << owner.pingReportPending;
    std::vector<std::vector<uint8_t>> reports = Reports(*session);
    ASSERT_EQ(reports.size(), 1u);
    const std::vector<uint8_t>& r = reports[0];
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 255);
    const int32_t roundTrip = (r[3] << 8) | static_cast<uint8_t>(r[2] - 128);
    EXPECT_EQ(roundTrip, owner.gameConnection->Socket()->GetPing());
    EXPECT_GE(roundTrip, kEchoDelayMs);
    EXPECT_FALSE(owner.pingReportPending);

    // Nothing more until the 30 s are up, then one report per round. (While
    // the new round measures the link again, the service answers 0 for it.)
    for (int i = 0; i < 50; ++i) {
        owner.Tick(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(Reports(*session).size(), 1u);
    now += PacketHandlerOwner::kPingReportIntervalMs + 1;
    ASSERT_TRUE(RunUntil([&] { owner.Tick(true); }, [&] { return Reports(*session).size() == 2; }, 5000));
    PingService::SetTransportFactory(nullptr);
}

TEST(PingReport, NoReportOutsideTheGame) {
    gameserver::GameServer server;
    ASSERT_TRUE(server.Start());
    StateOnlyClient client;
    client.SetState(20);
    PacketHandlerOwner owner(client);
    int64_t now = 5000;
    owner.clockMs = [&now] { return now; };
    ASSERT_TRUE(LinkTo(*owner.lobbyConnection, server.Port()));
    for (int i = 0; i < 60; ++i) {
        owner.Tick(true);
        now += 1000;
    }
    EXPECT_FALSE(owner.pingReportPending);
    EXPECT_EQ(owner.nextPingReportMs, 0);
}

}  // namespace
}  // namespace kel::test
