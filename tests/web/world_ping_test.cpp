// The world ping step: real host look-ups on the resolver's workers and the
// ping service's workers, over an echo transport in place of the ICMP socket
// (this machine refuses unprivileged ICMP). 127.0.0.1 answers, 127.0.0.3 stays
// silent; a host with port 0 cannot be resolved.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "net/socket/host_resolver.h"
#include "platform/socket/ping_service.h"
#include "web/server_connector.h"

namespace kel {
namespace {

// Echoes sent to an address whose last byte is 1. Atomic, because the ping service's workers raise
// it while the test thread reads it.
std::atomic<int> g_echoesTo1{0};

class LoopbackEcho final : public EchoTransport {
public:
    bool Open() override { return true; }
    bool Send(const uint8_t* bytes, size_t length, uint32_t addressNetworkOrder) override {
        uint8_t address[4];
        std::memcpy(address, &addressNetworkOrder, 4);
        if (address[3] == 1) ++g_echoesTo1;
        // Reports a successful send but queues no reply, so the echo ends by timing out and not as
        // a send error.
        if (address[3] == 3) return true;  // silence
        std::vector<uint8_t> reply(bytes, bytes + length);
        // Type 0 is an ICMP echo reply. The other bytes go back as they were sent, so whatever the
        // sender uses to match a reply to its request survives.
        reply[0] = 0;
        replies_.push_back(reply);
        return true;
    }
    int Wait(int32_t timeoutMs) override {
        // With nothing queued this sleeps the whole timeout, which is how the silent address uses
        // up real time.
        if (replies_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return replies_.empty() ? 0 : 1;
    }
    int64_t Receive(uint8_t* buffer, size_t capacity) override {
        // Needs a queued reply, since front() on an empty deque is undefined; call it only after
        // Wait has returned 1. A reply longer than the capacity is cut and its rest is lost, as it
        // has already left the queue.
        const std::vector<uint8_t> reply = replies_.front();
        replies_.pop_front();
        const size_t n = std::min(capacity, reply.size());
        std::memcpy(buffer, reply.data(), n);
        return static_cast<int64_t>(n);
    }

private:
    // Has no lock, so calls on one transport must not overlap.
    std::deque<std::vector<uint8_t>> replies_;
};

class WorldPings : public ::testing::Test {
protected:
    void SetUp() override {
        g_echoesTo1 = 0;
        PingService::SetTransportFactory([] { return std::make_unique<LoopbackEcho>(); });
        connector.pingsWanted = 1;
    }
    void TearDown() override {
        connector.StopWorldPings();
        connector.UpdateWorldPings();
        // The factory is static and outlives the fixture, so it is cleared for later tests, after
        // the connector's last step.
        PingService::SetTransportFactory(nullptr);
    }
    // Ticks every 2 ms until `done` holds (at most 10 s).
    bool TickUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            connector.UpdateWorldPings();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The endpoints point at config and the connector is built from the endpoints, so this order
    // of declaration matters; destruction runs the other way, connector first.
    EndpointConfig config{nullptr, false};
    ServerEndpoint world{&config, 1, "world", EndpointKind::kWorld, 100, 101};
    ServerEndpoint lobby{&config, 2, "lobby", EndpointKind::kLobby, 200, 201};
    ServerEndpoint update{&config, 3, "update", EndpointKind::kUpdate, 300, 301};
    ServerConnector connector{nullptr, world, lobby, update};
};

TEST_F(WorldPings, WorldsOnOneHostShareItsLookUpAndEveryRoundUpdatesThem) {
    WorldListEntry first{"127.0.0.1"}, second{"127.0.0.1"}, named{"localhost"};
    WorldListEntry silent{"127.0.0.3"}, unresolved{"127.0.0.1:0", 77}, noHost{nullptr, 5};
    for (WorldListEntry* w : {&first, &second, &named, &silent, &unresolved, &noHost})
        connector.worlds.PushBack(w);

    // Waiting for the port 0 look-up to finish makes the later check on 77 mean that a failed
    // look-up left the figure alone, not that it was still pending.
    ASSERT_TRUE(TickUntil([&] {
        return first.ping >= 0 && named.ping >= 0 && connector.resolverService->Lookup("127.0.0.1:0").done;
    }));
    EXPECT_EQ(first.ping, second.ping) << "one host, one figure";
    EXPECT_LE(first.ping, 1000);
    EXPECT_EQ(connector.resolverService->Entries(), 4u) << "a host shared by two worlds is filed once";
    EXPECT_EQ(unresolved.ping, 77) << "an unresolved host keeps its last figure";
    EXPECT_EQ(noHost.ping, 5);

    // The silent address gets its failed answer once its echo times out;
    // meanwhile every answered round starts the next one.
    silent.ping = 42;
    // The 42 set just before means that -1 has to come from an answer written since. The echo
    // count runs from SetUp, so it includes the echoes of the first wait.
    ASSERT_TRUE(TickUntil([&] { return silent.ping == -1 && g_echoesTo1 >= 3; }));
    EXPECT_GE(first.ping, 0);
    EXPECT_EQ(unresolved.ping, 77);
}

TEST_F(WorldPings, UnwantedPingsDropBothServicesAndTheNextOnesResolveAgain) {
    WorldListEntry w{"127.0.0.1"};
    connector.worlds.PushBack(&w);
    ASSERT_TRUE(TickUntil([&] { return w.ping >= 0; }));
    ASSERT_TRUE(connector.pingService);
    ASSERT_TRUE(connector.resolverService);

    connector.pingsWanted = 0;
    // A single step with pings unwanted must drop both services; there is no waiting here.
    connector.UpdateWorldPings();
    EXPECT_FALSE(connector.pingService);
    EXPECT_FALSE(connector.resolverService);

    connector.pingsWanted = 1;
    // Lies above the 1000 allowed in the last wait, so the figure left from the first services
    // cannot satisfy it.
    w.ping = 9999;
    connector.UpdateWorldPings();
    ASSERT_TRUE(connector.resolverService);
    EXPECT_EQ(connector.resolverService->Entries(), 1u) << "filed again in the new resolver";
    ASSERT_TRUE(TickUntil([&] { return w.ping >= 0 && w.ping <= 1000; }));
}

TEST_F(WorldPings, AnEmptyWorldListMakesBothServicesAndStartsNoRound) {
    for (int i = 0; i < 5; ++i) connector.UpdateWorldPings();
    ASSERT_TRUE(connector.pingService);
    ASSERT_TRUE(connector.resolverService);
    // The services exist after five steps, yet without a world to ping neither has started a
    // worker.
    EXPECT_EQ(connector.pingService->LiveWorkers(), 0);
    EXPECT_EQ(connector.resolverService->LiveWorkers(), 0);
    EXPECT_EQ(connector.resolverService->Entries(), 0u);
}

}  // namespace
}  // namespace kel
