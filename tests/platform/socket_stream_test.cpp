// The socket stream against real sockets on 127.0.0.1: connect, buffered sends
// and flushes, non-blocking receives through the ring, and every way a link
// ends in state 0.
#include "platform/socket/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/shared_ref.h"
#include "gameserver/silent_listener.h"
#include "platform/socket/net_stats.h"

namespace kel {
namespace {

// A listening socket on an ephemeral loopback port.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (peer_ != -1) ::close(peer_);
        ::close(fd_);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    uint16_t Port() const { return port_; }
    int Accept() {
        peer_ = ::accept(fd_, nullptr, nullptr);
        return peer_;
    }
    void ClosePeer() {
        ::close(peer_);
        peer_ = -1;
    }
    void SendAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    std::string ReadExactly(size_t n) {
        std::string out(n, '\0');
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::recv(peer_, out.data() + done, n - done, 0);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        out.resize(done);
        return out;
    }

private:
    int fd_ = -1;
    int peer_ = -1;
    uint16_t port_ = 0;
};

// Waits until the kernel says `n` bytes are readable, so a receive sees them.
void WaitReadable(SocketStream& s, uint64_t n) {
    for (int i = 0; i < 200000 && s.Available() < n; ++i) std::this_thread::yield();
}

TEST(SocketStream, ConnectsAndRecordsThePeer) {
    Listener server;
    SocketStream s(server.Host().c_str(), 64, 32, 131072, 8192, true);
    ASSERT_EQ(s.state, SocketStream::kConnected) << "errno " << s.lastError;
    EXPECT_STREQ(s.connection.peerText.CStr(), "127.0.0.1");
    EXPECT_EQ(s.connection.port, server.Port());
    EXPECT_EQ(s.connection.peerAddress.kind, NetAddress::kIpv4);
    EXPECT_EQ(s.connection.peerAddress.bytes[0], 127);
    EXPECT_EQ(s.GetPing(), -1);  // nothing is measured yet
}

TEST(SocketStream, FailedConnectionsEndInStateZero) {
    int port;
    {
        Listener gone;
        port = gone.Port();
    }
    SocketStream refused(("127.0.0.1:" + std::to_string(port)).c_str(), 64, 32, -1, -1, true);
    EXPECT_EQ(refused.state, SocketStream::kClosed);
    EXPECT_EQ(refused.lastError, ECONNREFUSED);
    EXPECT_EQ(refused.connection.fd, -1);

    SocketStream unresolved("", 64, 32, -1, -1, true);
    EXPECT_EQ(unresolved.state, SocketStream::kClosed);
    EXPECT_EQ(unresolved.lastError, 0) << "a failed resolution leaves no errno";
    EXPECT_EQ(unresolved.Send("x", 1), 0);
    EXPECT_EQ(unresolved.Available(), 0u);
}

TEST(SocketStream, BufferedSendRefusesWhatDoesNotFitAndFlushSendsItAll) {
    Listener server;
    SocketStream s(server.Host().c_str(), 64, 8, -1, -1, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    ASSERT_GE(server.Accept(), 0);
    EXPECT_EQ(s.Send("abcde", 5), 5);
    EXPECT_EQ(s.Send("fghij", 5), 0) << "the pending buffer never grows";
    EXPECT_EQ(s.PendingBytes(), 5u);
    EXPECT_EQ(s.Send("fgh", 3), 3);
    s.Flush();
    EXPECT_EQ(s.PendingBytes(), 0u);
    EXPECT_EQ(server.ReadExactly(8), "abcdefgh");
}

TEST(SocketStream, SecondConnectOnAnOpenSocketIsRefused) {
    Listener server;
    SocketStream s(server.Host().c_str(), 64, 8, -1, -1, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    const int fd = s.connection.fd;
    int32_t error = 0;
    EXPECT_FALSE(s.Connect(nullptr, error, -1, -1));
    EXPECT_EQ(error, EALREADY);
    EXPECT_EQ(s.connection.fd, fd);
}

TEST(SocketStream, ReceiveWrapsTheRingAndKeepsByteOrder) {
    Listener server;
    SocketStream s(server.Host().c_str(), 10, 8, -1, -1, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    ASSERT_GE(server.Accept(), 0);
    char none[4];
    EXPECT_EQ(s.Receive(none, 4), 0u) << "nothing is waiting";

    std::string sent, got;
    for (int round = 0; round < 12; ++round) {
        std::string part;
        for (int i = 0; i < 7; ++i) part.push_back(static_cast<char>('a' + (round * 7 + i) % 26));
        server.SendAll(part);
        sent += part;
        WaitReadable(s, 7);
        char buf[7];
        // Two reads of uneven sizes walk the ring across its end.
        uint64_t n = s.Receive(buf, 3);
        got.append(buf, n);
        n = s.Receive(buf, 7);
        got.append(buf, n);
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(s.state, SocketStream::kConnected);
}

// ReceiveHeld hands out only what the ring already holds: bytes still in the
// kernel wait for the next Receive, and the ring's wrap keeps their order.
TEST(SocketStream, ReceiveHeldTakesOnlyWhatTheRingHolds) {
    Listener server;
    SocketStream s(server.Host().c_str(), 10, 8, -1, -1, true);
    ASSERT_GE(server.Accept(), 0);
    char buf[16];
    EXPECT_EQ(s.ReceiveHeld(buf, 4), 0u) << "an empty ring";
    std::string got;
    for (int round = 0; round < 4; ++round) {
        const std::string part = round % 2 ? "uvwxyz" : "abcdef";
        server.SendAll(part);
        WaitReadable(s, 6);
        ASSERT_EQ(s.Receive(buf, 1), 1u);  // reads all six into the ring
        got.append(buf, 1);
        server.SendAll("!");
        WaitReadable(s, 6);
        EXPECT_EQ(s.RingCount(), 5u);
        const uint64_t n = s.ReceiveHeld(buf, sizeof buf);
        EXPECT_EQ(n, 5u) << "the byte still in the kernel is not taken";
        got.append(buf, n);
        EXPECT_EQ(s.RingCount(), 0u);
        ASSERT_EQ(s.Receive(buf, 1), 1u);
        got.append(buf, 1);
    }
    EXPECT_EQ(got, "abcdef!uvwxyz!abcdef!uvwxyz!");
    EXPECT_EQ(s.state, SocketStream::kConnected);
}

// A quiet close is seen when the stream is asked what is available, so a
// link dropped mid-transfer does not wait for an idle timeout; what the ring
// holds is gone with the link.
TEST(SocketStream, PeerCloseIsNoticedByAvailable) {
    Listener server;
    SocketStream s(server.Host().c_str(), 64, 8, -1, -1, true);
    ASSERT_GE(server.Accept(), 0);
    server.SendAll("ab");
    WaitReadable(s, 2);
    char buf[8];
    ASSERT_EQ(s.Receive(buf, 1), 1u);
    EXPECT_EQ(s.Available(), 1u) << "an open, quiet link stays up";
    EXPECT_EQ(s.state, SocketStream::kConnected);
    server.ClosePeer();
    for (int i = 0; i < 200000 && s.state == SocketStream::kConnected; ++i) s.Available();
    EXPECT_EQ(s.state, SocketStream::kClosed);
    EXPECT_EQ(s.lastError, 0);
    EXPECT_EQ(s.connection.fd, -1);
    EXPECT_EQ(s.Available(), 0u);
    EXPECT_EQ(s.Send("x", 1), 0);
}

// The failing send after a close resets the stream too.
TEST(SocketStream, SendingToAClosedPeerResetsTheStream) {
    Listener server;
    SocketStream s(server.Host().c_str(), 64, 8, -1, -1, true);
    ASSERT_GE(server.Accept(), 0);
    server.ClosePeer();
    for (int i = 0; i < 1000 && s.state == SocketStream::kConnected; ++i) {
        s.Send("x", 1);
        s.Flush();
    }
    EXPECT_EQ(s.state, SocketStream::kClosed);
    EXPECT_TRUE(s.lastError == EPIPE || s.lastError == ECONNRESET) << "errno " << s.lastError;
    EXPECT_EQ(s.PendingBytes(), 0u);
}

// Without standard input the socket can be descriptor 0; it must still be read.
TEST(SocketStream, DescriptorZeroIsAUsableSocket) {
    Listener server;
    struct StdinAside {
        int saved = ::dup(0);
        StdinAside() { ::close(0); }
        ~StdinAside() {
            ::dup2(saved, 0);
            ::close(saved);
        }
    } aside;
    ASSERT_GE(aside.saved, 0);
    SocketStream s(server.Host().c_str(), 64, 8, -1, -1, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    ASSERT_EQ(s.connection.fd, 0);
    ASSERT_GE(server.Accept(), 0);
    server.SendAll("zero");
    WaitReadable(s, 4);
    EXPECT_EQ(s.Available(), 4u);
    char buf[4];
    ASSERT_EQ(s.Receive(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "zero");
}

// A flush the kernel takes only part of keeps the rest for the next flush.
TEST(SocketStream, ShortFlushKeepsTheUnsentBytes) {
    Listener server;
    const int32_t big = 16 << 20;
    SocketStream s(server.Host().c_str(), 64, big, -1, -1, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    ASSERT_GE(server.Accept(), 0);
    std::string payload(static_cast<size_t>(big), '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + (i >> 12));
    ASSERT_EQ(s.Send(payload.data(), payload.size()), big);

    // Non-blocking for one flush, so the kernel takes only what fits.
    const int flags = ::fcntl(s.connection.fd, F_GETFL);
    ::fcntl(s.connection.fd, F_SETFL, flags | O_NONBLOCK);
    s.Flush();
    ::fcntl(s.connection.fd, F_SETFL, flags);
    ASSERT_EQ(s.state, SocketStream::kConnected) << "errno " << s.lastError;
    ASSERT_GT(s.PendingBytes(), 0u) << "the kernel took all 16 MiB at once; nothing to check";
    ASSERT_LT(s.PendingBytes(), payload.size());

    std::string received;
    std::thread reader([&] { received = server.ReadExactly(payload.size()); });
    while (s.PendingBytes() > 0 && s.state == SocketStream::kConnected) s.Flush();
    reader.join();
    EXPECT_EQ(s.state, SocketStream::kConnected);
    ASSERT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload) << "bytes were lost or reordered";
}

TEST(SocketStream, ResolveAndConnectGivesASharedStreamAndCountsTraffic) {
    Listener server;
    const uint64_t sentBefore = NetStats::Instance().bytesSent.load();
    SharedRef<SocketStream> s = ResolveAndConnect(server.Host().c_str(), 4194304, 10240, 1048576, 8192, true);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->state, SocketStream::kConnected);
    ASSERT_GE(server.Accept(), 0);
    s->Send("ping", 4);
    s->Flush();
    EXPECT_EQ(server.ReadExactly(4), "ping");
    EXPECT_GE(NetStats::Instance().bytesSent.load() - sentBefore, 4u);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A port that never answers: the connect ends at its deadline or once its
// owner gives it up, never minutes later when the kernel stops retrying.
TEST(SocketStream, ALimitedConnectToASilentPortEndsAtItsDeadlineOrWhenGivenUp) {
    gameserver::SilentListener silent;
    ASSERT_TRUE(silent.Start());
    const std::string host = "127.0.0.1:" + std::to_string(silent.Port());
    {
        ConnectLimit limit;
        limit.timeoutMs = 300;
        const auto start = std::chrono::steady_clock::now();
        SocketStream s(host.c_str(), 64, 64, -1, -1, true, &limit);
        const double took = SecondsSince(start);
        EXPECT_EQ(s.state, SocketStream::kClosed);
        EXPECT_EQ(s.lastError, ETIMEDOUT);
        EXPECT_EQ(s.connection.fd, -1);
        EXPECT_GE(took, 0.25);
        EXPECT_LT(took, 2.0);
    }
    {
        std::atomic<bool> abandoned{false};
        ConnectLimit limit;
        limit.abandoned = &abandoned;
        std::thread owner([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            abandoned = true;
        });
        const auto start = std::chrono::steady_clock::now();
        SocketStream s(host.c_str(), 64, 64, -1, -1, true, &limit);
        const double took = SecondsSince(start);
        owner.join();
        EXPECT_EQ(s.state, SocketStream::kClosed);
        EXPECT_EQ(s.lastError, ECANCELED);
        EXPECT_LT(took, 2.0);
    }
}

// A limited connect to a live port connects and leaves a blocking socket.
TEST(SocketStream, ALimitedConnectToALivePortConnects) {
    Listener server;
    ConnectLimit limit;
    limit.timeoutMs = 2000;
    SocketStream s(server.Host().c_str(), 64, 64, -1, -1, true, &limit);
    ASSERT_EQ(s.state, SocketStream::kConnected) << "errno " << s.lastError;
    EXPECT_EQ(s.connection.port, server.Port());
    EXPECT_EQ(::fcntl(s.connection.fd, F_GETFL) & O_NONBLOCK, 0);
    ASSERT_GE(server.Accept(), 0);
    ASSERT_EQ(s.Send("abc", 3), 3);
    s.Flush();
    EXPECT_EQ(server.ReadExactly(3), "abc");
}

// With non-blocking sends a peer that stops reading leaves the bytes pending
// and the stream connected; no flush waits for it.
TEST(SocketStream, NonBlockingFlushesNeverWaitForAPeerThatStopsReading) {
    Listener server;
    const int32_t pending = 1 << 20;
    SocketStream s(server.Host().c_str(), 64, pending, -1, 4096, true);
    ASSERT_EQ(s.state, SocketStream::kConnected);
    s.nonBlockingSends = true;
    ASSERT_GE(server.Accept(), 0);
    // Should a flush wait after all, the peer goes away and the test fails
    // on the time it took instead of hanging.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) server.ClosePeer();
    });
    const std::string block(static_cast<size_t>(pending), 'x');
    double longest = 0;
    for (int i = 0; i < 40; ++i) {
        if (s.PendingBytes() == 0) {
            ASSERT_EQ(s.Send(block.data(), block.size()), pending);
        }
        const auto start = std::chrono::steady_clock::now();
        s.Flush();
        longest = std::max(longest, SecondsSince(start));
    }
    done = true;
    watchdog.join();
    EXPECT_LT(longest, 0.5) << "a flush waited for the peer";
    EXPECT_EQ(s.state, SocketStream::kConnected) << "errno " << s.lastError;
    EXPECT_GT(s.PendingBytes(), 0u) << "the peer took everything; it was meant not to read";
}

}  // namespace
}  // namespace kel
