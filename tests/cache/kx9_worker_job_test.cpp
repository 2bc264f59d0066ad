// The update worker driven by hand on the test thread: commands, the link's
// connection attempts with an injected clock, and the replies it posts.
#include "cache/worker/kx9_worker_job.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cache/worker/message_pool.h"
#include "core/memory/block_pool.h"
#include "core/threads/thread_registry.h"
#include "platform/socket/socket_stream.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// A loopback port nobody listens on.
uint16_t ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

SharedRef<ByteBuffer> Message(const Bytes& bytes) {
    SharedRef<ByteBuffer> m = MakeMessageBuffer(bytes.size());
    m->WriteBytes(bytes.data(), bytes.size());
    m->SetPosition(0);
    return m;
}

void PutText(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

Bytes ConnectCommand(const std::string& a, const std::string& http, const std::string& b, const Bytes& blob,
                     uint16_t words) {
    Bytes m{kKx9Connect};
    PutText(m, a);
    PutText(m, http);
    PutText(m, b);
    m.push_back(1);  // game
    m.push_back(static_cast<uint8_t>(blob.size() >> 8));
    m.push_back(static_cast<uint8_t>(blob.size()));
    m.insert(m.end(), blob.begin(), blob.end());
    m.push_back(static_cast<uint8_t>(words >> 8));
    m.push_back(static_cast<uint8_t>(words));
    return m;
}

Bytes GroupCommand(uint8_t archive, uint32_t group, uint8_t flags) {
    Bytes m{kKx9Group, archive};
    for (int s = 24; s >= 0; s -= 8) m.push_back(static_cast<uint8_t>(group >> s));
    m.insert(m.end(), {0, 0, 0, 1, 0, flags, 0, 0, 0, 0, 0, 0, 0, 1, 2});
    if (flags & kKx9DigestFollows) m.insert(m.end(), 64, 0xEE);
    return m;
}

struct Fixture {
    Fixture() {
        job.post = [this](const SharedRef<ByteBuffer>& m) {
            replies.emplace_back(m->Data(), m->Data() + m->Length());
        };
    }
    void Command(const Bytes& bytes) { job.HandleCommand(*Message(bytes)); }
    Kx9WorkerJob job;
    std::vector<Bytes> replies;
};

constexpr uint64_t kMs = 1000000;

TEST(Kx9WorkerJob, CommandsBeforeTheHandshakeFailAtOnce) {
    Fixture f;
    f.job.reconnectNeeded = 0;
    f.Command({kKx9MasterIndex});
    f.Command({kKx9HttpMasterIndex});
    Bytes index{kKx9ArchiveIndex, 12, 0, 0, 0, 0};
    index.insert(index.end(), 64, 0);
    f.Command(index);
    f.Command(GroupCommand(7, 0x010203, kKx9Urgent | kKx9DigestFollows));
    f.Command(GroupCommand(7, 9, 0));
    const std::vector<Bytes> expected = {
        {kKx9MasterIndex, 0, 0},          {kKx9HttpMasterIndex, 0, 0},      {kKx9ArchiveIndex, 12, 3},
        {kKx9Group, 7, 0, 1, 2, 3, 1, 6}, {kKx9Group, 7, 0, 0, 0, 9, 0, 6},
    };
    EXPECT_EQ(f.replies, expected);
    EXPECT_EQ(f.job.reconnectNeeded.load(), 1) << "a command that needs the link asks for one";
}

TEST(Kx9WorkerJob, UnknownCodesChangeNothing) {
    Fixture f;
    for (uint8_t code : {uint8_t{0}, uint8_t{5}, uint8_t{41}, uint8_t{200}}) f.Command({code, 1, 2, 3});
    EXPECT_TRUE(f.replies.empty());
    EXPECT_EQ(f.job.TickPeriod(), -1);
}

TEST(Kx9WorkerJob, ConnectStartsPollingAndNewHostsKeepIt) {
    Fixture f;
    f.Command(ConnectCommand("a:1", "http://h", "b:2", {9, 9}, 27));
    EXPECT_EQ(f.job.TickPeriod(), 5);
    EXPECT_STREQ(f.job.currentHost.CStr(), "a:1");
    EXPECT_EQ(f.job.handshakeBlob.Length(), 2u);
    EXPECT_EQ(f.job.answerWordCount, 27u);
    f.job.SetTickPeriod(9);
    Bytes hosts{kKx9NewHosts};
    PutText(hosts, "c:3");
    PutText(hosts, "http://i");
    PutText(hosts, "d:4");
    f.Command(hosts);
    EXPECT_STREQ(f.job.currentHost.CStr(), "c:3");
    EXPECT_STREQ(f.job.http->BaseUrl().CStr(), "http://i");
    EXPECT_EQ(f.job.TickPeriod(), 9);
    EXPECT_EQ(f.job.answerWordCount, 27u);
}

// Unreachable hosts: attempts alternate A, B, A, more than a second apart, and
// each failure is reported with a growing attempt count.
TEST(Kx9WorkerJob, FailedAttemptsAlternateHostsAndCount) {
    Fixture f;
    const std::string a = "127.0.0.1:" + std::to_string(ClosedPort());
    const std::string b = "127.0.0.1:" + std::to_string(ClosedPort());
    f.Command(ConnectCommand(a, "", b, {}, 0));
    std::vector<std::string> tried;
    uint64_t now = 100000 * kMs;
    for (int i = 0; i < 700; ++i, now += 5 * kMs) {
        const bool fresh = f.job.connectStarted == 0 && f.job.reconnectNeeded;
        const std::string host = f.job.currentHost.CStr();
        f.job.Poll(now);
        if (fresh && f.job.connectStarted) tried.push_back(host);
    }
    ASSERT_GE(tried.size(), 3u);
    EXPECT_EQ(tried[0], a);
    EXPECT_EQ(tried[1], b);
    EXPECT_EQ(tried[2], a);
    ASSERT_GE(f.replies.size(), 2u);
    EXPECT_EQ(f.replies[0], Bytes({kKx9Status, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(f.replies[1], Bytes({kKx9Status, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Reconnecting must not add a block pool each time: the thread's table holds
// 256 pools and would be full after a few hundred connects.
TEST(Kx9WorkerJob, ConnectAddsOneBlockPoolPerThreadOnly) {
    std::thread worker([] {
        Fixture f;
        f.Command(ConnectCommand("a:1", "", "b:2", {}, 0));
        BlockPoolTable* pools = ThreadBlockPools();
        ASSERT_NE(pools, nullptr);
        const uint32_t after = pools->poolCount.load();
        for (int i = 0; i < 300; ++i) f.Command(ConnectCommand("a:1", "", "b:2", {}, 0));
        EXPECT_EQ(pools->poolCount.load(), after);
    });
    worker.join();
}

// A failed attempt replaces the requesters; what was queued is carried over,
// so the main thread's outstanding requests are not silently lost.
TEST(Kx9WorkerJob, ResetLinkCarriesQueuedRequestsOver) {
    Fixture f;
    f.Command(ConnectCommand("127.0.0.1:1", "", "127.0.0.1:2", {}, 0));
    ASSERT_TRUE(f.job.tcp->Request(3, 4, 2, false, f.job.groupData, ByteBuffer(11), 2));
    ASSERT_TRUE(f.job.tcp->Request(3, 5, 2, true, f.job.groupData, ByteBuffer(11), 0));
    f.job.ResetLink();
    EXPECT_EQ(f.job.tcp->UrgentQueue().Size(), 1u);
    EXPECT_EQ(f.job.tcp->NormalQueue().Size(), 1u);
    EXPECT_EQ(f.job.tcp->NormalQueue()[0].sent, 0);
}

// Between polls the loop sleeps until what the link waits for: the next
// connection attempt, the status byte, bytes of the request stream or the
// idle close, never past the longest wait, and only for commands before
// command 2.
TEST(Kx9WorkerJob, SleepsUntilTheLinksNextDeadline) {
    Fixture f;
    const uint64_t now = 100000;
    auto plan = [&] { return f.job.PlanWait(now); };
    EXPECT_EQ(plan().timeoutMs, -1) << "before command 2 only commands wake the worker";
    f.Command(ConnectCommand("a:1", "", "b:2", {}, 0));
    EXPECT_EQ(plan().timeoutMs, 0) << "the first attempt is due";
    f.job.lastAttemptMs = now - 300;
    EXPECT_EQ(plan().timeoutMs, 701) << "the next attempt more than 1,000 ms after the last";
    f.job.reconnectNeeded = 0;
    EXPECT_EQ(plan().timeoutMs, Kx9WorkerJob::kLongestWaitMs) << "nothing due";

    // A real connection on 127.0.0.1 for the states that wait on the socket.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    f.job.socket = ResolveAndConnect(host.c_str(), 4096, 1024, -1, -1, true);
    ASSERT_EQ(f.job.socket->state, SocketStream::kConnected);
    f.job.handshakeState = 1;
    EXPECT_EQ(plan().events, POLLIN) << "awaiting the status byte";
    f.job.handshakeState = 2;
    EXPECT_EQ(plan().events, 0) << "answer words in pieces are polled, not waited on";
    EXPECT_EQ(plan().timeoutMs, 5);
    f.job.handshakeState = 3;
    f.job.tcp->SetSocket(f.job.socket);
    f.job.tcp->lastActivityMs = now - 29700;
    EXPECT_EQ(plan().events, POLLIN);
    EXPECT_EQ(plan().timeoutMs, 301) << "the idle close is due more than 30,000 ms after the last bytes";
    f.job.socket->Close();
    EXPECT_EQ(plan().timeoutMs, 0) << "a closed link is handled by the next poll";
    ::close(listener);
}

// Run on its own thread, the worker answers a posted command at once although
// nothing else would wake it, and a stop request ends its sleep.
TEST(Kx9WorkerJob, ThreadWakesForPostedCommandsAndStop) {
    SharedRef<Kx9WorkerJob> job = MakeShared<Kx9WorkerJob>();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Bytes> replies;
    job->post = [&](const SharedRef<ByteBuffer>& m) {
        std::lock_guard<std::mutex> lock(mutex);
        replies.emplace_back(m->Data(), m->Data() + m->Length());
        arrived.notify_all();
    };
    ThreadRegistry registry;
    ASSERT_TRUE(StartNamedWorkerThread(registry, "Kx9WorkerThread", job));
    for (size_t n = 1; n <= 3; ++n) {
        // Some time apart, so the worker is asleep when the command comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostKx9Command(*job, kKx9MasterIndex);
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return replies.size() == n; }))
            << "command " << n << " was not answered";
        EXPECT_EQ(replies.back(), Bytes({kKx9MasterIndex, 0, 0}));
    }
    registry.StopAllWorkers();
    EXPECT_TRUE(job->Finished());
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Unwritten tails are read as zeros: a reused record must not bring old bytes.
TEST(MessagePool, ReusedRecordsComeBackZeroFilled) {
    for (int round = 0; round < 4; ++round) {
        SharedRef<ByteBuffer> m = MakeMessageBuffer(64);
        for (uint64_t i = 0; i < 64; ++i) ASSERT_EQ(m->Data()[i], 0) << "round " << round << " byte " << i;
        std::memset(m->Data(), 0xA5, 64);
    }
}

}  // namespace
}  // namespace kel
