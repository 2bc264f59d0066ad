// The ping service over a loopback echo transport that answers the way a Linux
// datagram ICMP socket does (no IP header, its own identifier), after a stale
// reply of another sequence; and the echo request and reply matching.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket/ping_service.h"

namespace kel::test {

namespace {

// While set, echoes wait before they go out, so a test can ask twice before any answer.
std::atomic<bool> g_holdEchoes{false};

// Send turns each request into its own answers and queues them, Wait tells whether any are left,
// and Receive hands them out in order. With `answer` false, sending succeeds but nothing comes
// back, which looks like a silent host.
class LoopbackEcho final : public EchoTransport {
public:
    explicit LoopbackEcho(bool answer) : answer_(answer) {}
    bool Open() override { return true; }
    bool Send(const uint8_t* bytes, size_t length, uint32_t) override {
        while (g_holdEchoes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!answer_) return true;
        std::vector<uint8_t> reply(bytes, bytes + length);
        // ICMP type 0 marks an echo reply, where the request has type 8. The checksum bytes stay
        // as they were in the request.
        reply[0] = 0;
        reply[4] = 0x42;  // the kernel's identifier, not ours
        reply[5] = 0x42;
        std::vector<uint8_t> stale = reply;
        stale[6] ^= 0x55;  // another sequence
        // The stale reply is queued first, so the service must discard it and go on receiving to
        // find the matching one.
        replies_.push_back(stale);
        replies_.push_back(reply);
        return true;
    }
    // Answers at once instead of sleeping for the timeout, so tests of silence finish quickly. 0
    // means that nothing arrived.
    int Wait(int32_t) override { return replies_.empty() ? 0 : 1; }
    int64_t Receive(uint8_t* buffer, size_t capacity) override {
        // There must be a queued reply, so this may be called only after Wait has returned 1.
        std::vector<uint8_t> reply = replies_.front();
        replies_.pop_front();
        size_t n = std::min(capacity, reply.size());
        std::memcpy(buffer, reply.data(), n);
        return static_cast<int64_t>(n);
    }

private:
    bool answer_;
    std::deque<std::vector<uint8_t>> replies_;
};

// Gives 127.0.0.last. The tests use different last numbers, so their addresses stay distinct.
NetAddress Ipv4(uint8_t last) {
    NetAddress address;
    address.bytes[0] = 127;
    address.bytes[3] = last;
    return address;
}

// Query both asks for a measurement and fetches its result, so repeating it is enough to poll. It
// gives up after five seconds, so a lost answer fails the test instead of hanging it.
bool WaitForResult(PingService& service, const NetAddress& address, PingResult& result) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (service.Query(result, address)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class PingServiceTest : public ::testing::Test {
protected:
    // The factory is static and shared by all services, so it is set before a test creates one and
    // cleared again afterwards.
    void SetUp() override {
        PingService::SetTransportFactory([] { return std::make_unique<LoopbackEcho>(true); });
    }
    void TearDown() override { PingService::SetTransportFactory(nullptr); }
};

}  // namespace

TEST_F(PingServiceTest, FirstQueryQueuesAndALaterOneAnswers) {
    PingService service(1000);
    PingResult result;
    // Echoes are held before the first query. Otherwise a quick worker could have the answer ready
    // before the second query, which expects none yet.
    g_holdEchoes = true;
    EXPECT_FALSE(service.Query(result, Ipv4(1)));
    EXPECT_FALSE(service.Query(result, Ipv4(1)));
    g_holdEchoes = false;
    ASSERT_TRUE(WaitForResult(service, Ipv4(1), result));
    EXPECT_FALSE(result.failed) << "the reply with the kernel's identifier still matched";
    EXPECT_GE(result.roundTrip, 0);
    // The worker may still be winding down or already gone, so both 1 and 0 are right; two queries
    // for one address must not leave two workers.
    EXPECT_LE(service.LiveWorkers(), 1);
    EXPECT_TRUE(service.AllMeasured());
}

TEST_F(PingServiceTest, SilenceAndIpv6AreFailedMeasurements) {
    // Replaces the fixture's answering transport with a silent one, before the service exists.
    PingService::SetTransportFactory([] { return std::make_unique<LoopbackEcho>(false); });
    PingService service(50);
    PingResult result;
    service.Query(result, Ipv4(2));
    ASSERT_TRUE(WaitForResult(service, Ipv4(2), result));
    // A failed measurement is still a result: Query returns true, with `failed` set and a round
    // trip of -1.
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.roundTrip, -1);
    NetAddress v6;
    v6.kind = NetAddress::kIpv6;
    v6.bytes[15] = 1;
    EXPECT_FALSE(service.Query(result, v6));
    ASSERT_TRUE(WaitForResult(service, v6, result));
    EXPECT_TRUE(result.failed);
}

TEST_F(PingServiceTest, RemeasureKeepsTheOldResultUntilReplaced) {
    PingService service(1000);
    EXPECT_TRUE(service.AllMeasured()) << "an empty table";
    service.Remeasure();
    EXPECT_EQ(service.LiveWorkers(), 0) << "nothing to measure starts no worker";
    PingResult result;
    service.Query(result, Ipv4(3));
    ASSERT_TRUE(WaitForResult(service, Ipv4(3), result));
    service.Remeasure();
    // This holds whether or not the new measurement has finished, because the old result is
    // replaced only when a new one is ready.
    EXPECT_TRUE(service.Query(result, Ipv4(3))) << "the previous answer stands";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Query returns true throughout a remeasurement, so it cannot show when the new one is done;
    // AllMeasured can.
    while (!service.AllMeasured() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(service.AllMeasured());
}

TEST_F(PingServiceTest, AStoppedServiceAnswersNothing) {
    // The calls on the shared instance below are made with this mutex held. PeekShared only looks
    // and may return null, while GetShared creates an instance if there is none.
    std::lock_guard<std::mutex> lock(PingService::SharedMutex());
    PingService* shared = PingService::GetShared();
    PingService::DropShared();
    EXPECT_EQ(PingService::PeekShared(), nullptr);
    EXPECT_NE(PingService::GetShared(), nullptr) << "a new instance";
    PingService::DropShared();
    (void)shared;
    // A separate instance on the stack, independent of the shared one. After Stop, a query must
    // neither find an answer nor start a worker.
    PingService stopped(1000);
    stopped.Stop();
    PingResult result;
    EXPECT_FALSE(stopped.Query(result, Ipv4(4)));
    EXPECT_EQ(stopped.LiveWorkers(), 0);
}

// An echo that waits for the test to let it go (or gives up after 5 s).
class HeldEcho final : public EchoTransport {
public:
    // The service builds its transport through the factory, so the test has no handle on the
    // object and talks to it through static members instead.
    static inline std::mutex mutex;
    static inline std::condition_variable changed;
    static inline bool waiting = false, released = false, releasedInTime = false;

    bool Open() override { return true; }
    bool Send(const uint8_t*, size_t, uint32_t) override { return true; }
    int Wait(int32_t) override {
        std::unique_lock<std::mutex> lock(mutex);
        waiting = true;
        changed.notify_all();
        // The wait gives up the mutex while it sleeps, which lets the test take it and set
        // `released`. The stored result is true if the release came within five seconds and false
        // if the wait ran out.
        releasedInTime = changed.wait_for(lock, std::chrono::seconds(5), [] { return released; });
        return 0;
    }
    int64_t Receive(uint8_t*, size_t) override { return -1; }
};

TEST(PingServiceDrop, DroppingTheSharedInstanceDoesNotWaitForAnEchoInFlight) {
    // Static state outlasts a test run, so it is reset here, before any worker exists that could
    // read it.
    HeldEcho::waiting = HeldEcho::released = HeldEcho::releasedInTime = false;
    PingService::SetTransportFactory([] { return std::make_unique<HeldEcho>(); });
    WeakRef<PingService> dropped;
    {
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        PingResult result;
        EXPECT_FALSE(PingService::GetShared()->Query(result, Ipv4(9)));
        // The weak handle lets the test see the service being freed without keeping it alive.
        dropped = PingService::PeekShared()->WeakSelf();
    }
    {
        std::unique_lock<std::mutex> lock(HeldEcho::mutex);
        // Makes sure the worker is inside Wait before the drop; otherwise the drop could happen
        // with no echo in flight and prove nothing.
        ASSERT_TRUE(HeldEcho::changed.wait_for(lock, std::chrono::seconds(5), [] { return HeldEcho::waiting; }));
    }
    {
        // What a socket stream's end does, on the main thread.
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        // If this call waited for the worker, `released` would be set only after the echo's five
        // seconds had run out, and `releasedInTime` would be false.
        PingService::DropShared();
    }
    {
        std::lock_guard<std::mutex> lock(HeldEcho::mutex);
        // Set under the mutex, so the worker cannot miss the change between testing its condition
        // and going to sleep.
        HeldEcho::released = true;
        HeldEcho::changed.notify_all();
    }
    // The worker ends with the echo and lets the service go.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!dropped.Expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(dropped.Expired()) << "the last worker frees the dropped service";
    // The worker writes `releasedInTime` under this mutex, so it is read under it too.
    std::lock_guard<std::mutex> lock(HeldEcho::mutex);
    EXPECT_TRUE(HeldEcho::releasedInTime) << "the drop waited for the echo to give up";
    PingService::SetTransportFactory(nullptr);
}

TEST(EchoRequest, ChecksumAndFieldsFollowTheWireForm) {
    uint8_t request[64];
    BuildEchoRequest(request, 0x1234, 0xABCD);
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x34) << "identifier little-endian";
    EXPECT_EQ(request[5], 0x12);
    EXPECT_EQ(request[6], 0xCD) << "sequence little-endian";
    EXPECT_EQ(request[7], 0xAB);
    uint32_t sum = 0;
    // Adds the 64 bytes as big-endian 16-bit words, checksum included, and folds the carries back
    // in. Here the other words sum to 0x109BD, which folds to 0x09BE, so the checksum is its
    // complement 0xF641. The total 0x1FFFE then folds to 0xFFFF.
    for (int i = 0; i < 64; i += 2) sum += static_cast<uint32_t>(request[i] << 8 | request[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu) << "a valid Internet checksum sums to all ones";
    for (int i = 8; i < 64; ++i) ASSERT_EQ(request[i], 0);
}

TEST(EchoRequest, RepliesMatchBySequenceAndPayloadWithOrWithoutAnIpHeader) {
    uint8_t request[64];
    BuildEchoRequest(request, 0x1111, 7);
    std::vector<uint8_t> reply(request, request + 64);
    reply[0] = 0;
    reply[4] = 0x99;  // rewritten identifier
    EXPECT_TRUE(MatchesEchoReply(reply.data(), reply.size(), request));
    std::vector<uint8_t> withHeader(20, 0);
    // 0x45 means IP version 4 with a header of five 32-bit words, so the ICMP part starts at byte
    // 20.
    withHeader[0] = 0x45;
    withHeader.insert(withHeader.end(), reply.begin(), reply.end());
    EXPECT_TRUE(MatchesEchoReply(withHeader.data(), withHeader.size(), request));
    std::vector<uint8_t> otherSequence = reply;
    // The request has sequence 7, stored low byte first, so changing byte 6 alone makes it 8.
    otherSequence[6] = 8;
    EXPECT_FALSE(MatchesEchoReply(otherSequence.data(), otherSequence.size(), request));
    std::vector<uint8_t> otherPayload = reply;
    otherPayload[40] = 1;
    EXPECT_FALSE(MatchesEchoReply(otherPayload.data(), otherPayload.size(), request));
    std::vector<uint8_t> ourOwnRequest(request, request + 64);
    EXPECT_FALSE(MatchesEchoReply(ourOwnRequest.data(), 64, request)) << "type 8 is not a reply";
    // Seven bytes are less than the eight-byte ICMP header, so the reply must be refused for its
    // length even though its contents match.
    EXPECT_FALSE(MatchesEchoReply(reply.data(), 7, request));
}

TEST(EchoRequest, SequenceNumbersAdvance) {
    uint16_t first = NextEchoSequence();
    uint16_t second = NextEchoSequence();
    // The addition is done in int, so the cast is needed at the wrap: 65535 + 1 becomes 0, as the
    // 16-bit counter does.
    EXPECT_EQ(static_cast<uint16_t>(first + 1), second);
}

}  // namespace kel::test
