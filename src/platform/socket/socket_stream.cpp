// The buffered TCP socket stream: a connect that blocks or, given a limit, is
// polled until it can be given up; non-blocking reads through FIONREAD, a
// receive ring and a pending buffer flushed in one send.
#include "platform/socket/socket_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/memory/memory_manager.h"
#include "core/memory/shared_block.h"
#include "platform/socket/net_stats.h"
#include "platform/socket/ping_service.h"

namespace kel {

namespace {

uint64_t SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The kernel's limit for a socket buffer, or 0 when it cannot be read.
long ReadKernelLimit(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[1025];
    ssize_t n = ::read(fd, text, 1024);
    ::close(fd);
    if (n <= 0) return 0;
    text[n] = '\0';
    return std::strtol(text, nullptr, 10);
}

// A refused size is tried once more at the kernel's limit when that is below it.
void RequestBufferSize(int fd, int option, int32_t request, const char* limitPath) {
    if (request == -1) return;
    int value = request;
    if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0) return;
    long limit = ReadKernelLimit(limitPath);
    if (limit > 0 && limit < request) {
        value = static_cast<int>(limit);
        ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
    }
}

}  // namespace

bool SocketConnection::Close() {
    connected = false;
    peerText.AssignCString("");
    port = 0;
    if (fd == -1) return false;
    int old = fd;
    fd = -1;
    return ::close(old) == 0;
}

SocketStream::SocketStream(const char* host, int32_t ringSize, int32_t pendingCapacity,
                           int32_t receiveBufferRequest, int32_t sendBufferRequest, bool bufferedMode,
                           const ConnectLimit* limit)
    : buffered(bufferedMode) {
    if (ringSize >= 0) {
        ringBytes_ = static_cast<uint64_t>(ringSize) + 1;
        ring_ = static_cast<uint8_t*>(MemAlloc(ringBytes_));
        std::memset(ring_, 0, ringBytes_);
    }
    if (pendingCapacity > 0) {
        pendingCapacity_ = static_cast<uint64_t>(pendingCapacity);
        pending_ = static_cast<uint8_t*>(MemAlloc(pendingCapacity_));
    }

    // "host:port"; without a colon the service is empty.
    const char* colon = std::strchr(host, ':');
    String name = colon ? String::FromRange(host, colon) : String::FromCString(host);
    const char* service = colon ? colon + 1 : "";

    addrinfo hints{};
    hints.ai_flags = AI_ADDRCONFIG;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.CStr(), service, &hints, &list) != 0 || list == nullptr) {
        if (list) ::freeaddrinfo(list);
        ResetOnError();
        return;
    }
    const bool ok = Connect(list, lastError, receiveBufferRequest, sendBufferRequest, limit);
    ::freeaddrinfo(list);
    if (!ok) {
        ResetOnError();
        return;
    }
    state = kConnected;
    // Registers the peer for measuring; the answer is read later.
    std::lock_guard<std::mutex> lock(PingService::SharedMutex());
    PingResult result;
    PingService::GetShared()->Query(result, connection.peerAddress);
}

SocketStream::~SocketStream() {
    {
        std::lock_guard<std::mutex> lock(PingService::SharedMutex());
        PingService::DropShared();
    }
    MemFree(pending_);
    MemFree(ring_);
    connection.Close();
}

bool SocketStream::Connect(const addrinfo* list, int32_t& error, int32_t receiveBufferRequest,
                           int32_t sendBufferRequest, const ConnectLimit* limit) {
    if (connection.fd != -1) {
        error = EALREADY;
        return false;
    }
    const int64_t deadline =
        limit && limit->timeoutMs >= 0 ? static_cast<int64_t>(SteadyMs()) + limit->timeoutMs : -1;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        error = 0;
        connection.connected = false;
        const int flags = limit ? SOCK_NONBLOCK : 0;
        connection.fd =
            ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | flags, entry->ai_protocol);
        if (connection.fd == -1) {
            error = errno;
            return false;
        }
        int one = 1;
        ::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        RequestBufferSize(connection.fd, SO_RCVBUF, receiveBufferRequest, "/proc/sys/net/core/rmem_max");
        RequestBufferSize(connection.fd, SO_SNDBUF, sendBufferRequest, "/proc/sys/net/core/wmem_max");
        int result = ::connect(connection.fd, entry->ai_addr, entry->ai_addrlen) == 0 ? 0 : errno;
        if (result == EINPROGRESS && limit) result = AwaitConnect(*limit, deadline);
        if (result == 0) {
            // Back to the blocking mode the rest of the stream expects; the
            // sends that must not wait ask for it per call.
            if (limit) ::fcntl(connection.fd, F_SETFL, ::fcntl(connection.fd, F_GETFL) & ~O_NONBLOCK);
            AdoptPeer(*entry);
            return true;
        }
        error = result;
        connection.Close();
        // Past the deadline or given up: the other addresses are not tried.
        if (limit && (result == ETIMEDOUT || result == ECANCELED)) return false;
    }
    return false;
}

int32_t SocketStream::AwaitConnect(const ConnectLimit& limit, int64_t deadlineMs) {
    // Short slices, so an owner that gives up is heard within one of them.
    constexpr int64_t kSliceMs = 20;
    for (;;) {
        if (limit.abandoned && limit.abandoned->load(std::memory_order_acquire)) return ECANCELED;
        int64_t wait = kSliceMs;
        if (deadlineMs >= 0) {
            const int64_t left = deadlineMs - static_cast<int64_t>(SteadyMs());
            if (left <= 0) return ETIMEDOUT;
            wait = std::min(wait, left);
        }
        pollfd p{connection.fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno != EINTR) return errno;
        if (ready <= 0) continue;
        int problem = 0;
        socklen_t length = sizeof problem;
        if (::getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &problem, &length) != 0) return errno;
        return problem;
    }
}

void SocketStream::AdoptPeer(const addrinfo& entry) {
    char text[INET6_ADDRSTRLEN] = {};
    NetAddress& peer = connection.peerAddress;
    peer = NetAddress{};
    if (entry.ai_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(entry.ai_addr);
        connection.port = ntohs(a->sin6_port);
        peer.kind = NetAddress::kIpv6;
        std::memcpy(peer.bytes, &a->sin6_addr, 16);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(entry.ai_addr);
        connection.port = ntohs(a->sin_port);
        peer.kind = NetAddress::kIpv4;
        std::memcpy(peer.bytes, &a->sin_addr, 4);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    }
    connection.peerText.AssignCString(text);
    connection.socketType = entry.ai_socktype;
    connection.protocol = entry.ai_protocol;
    connection.connected = true;
}

int64_t SocketStream::Send(const void* bytes, uint64_t length) {
    if (state == kClosed) return 0;
    if (buffered) {
        if (pendingCapacity_ - pendingUsed_ < length) return 0;
        std::memcpy(pending_ + pendingUsed_, bytes, length);
        pendingUsed_ += length;
        return static_cast<int64_t>(length);
    }
    lastError = 0;
    ssize_t sent = ::send(connection.fd, bytes, length, MSG_NOSIGNAL | (nonBlockingSends ? MSG_DONTWAIT : 0));
    if (sent == -1) {
        lastError = errno;
        sent = 0;
    }
    NetStats::Instance().bytesSent.fetch_add(static_cast<uint64_t>(sent), std::memory_order_relaxed);
    if (static_cast<uint64_t>(sent) != length) ResetOnError();
    return sent;
}

void SocketStream::Flush() {
    if (state == kClosed) return;
    if (pendingUsed_ > 0) {
        const uint64_t start = SteadyMs();
        lastError = 0;
        ssize_t sent = ::send(connection.fd, pending_, pendingUsed_,
                              MSG_NOSIGNAL | (nonBlockingSends ? MSG_DONTWAIT : 0));
        if (sent == -1) {
            lastError = errno;
            sent = 0;
            // A full kernel buffer is no error here: the bytes wait.
            const bool full =
                nonBlockingSends && (lastError == EAGAIN || lastError == EWOULDBLOCK || lastError == EINTR);
            if (lastError != 0 && !full) ResetOnError();
        }
        // Bytes the kernel did not take move to the front for the next flush.
        const uint64_t taken = static_cast<uint64_t>(sent);
        if (taken < pendingUsed_) std::memmove(pending_, pending_ + taken, pendingUsed_ - taken);
        pendingUsed_ = state == kClosed ? 0 : pendingUsed_ - taken;
        NetStats& stats = NetStats::Instance();
        stats.flushes.fetch_add(1, std::memory_order_relaxed);
        stats.bytesSent.fetch_add(taken, std::memory_order_relaxed);
        stats.flushMilliseconds.fetch_add(SteadyMs() - start, std::memory_order_relaxed);
    }
    if (Open()) RefreshPing(false);
}

void SocketStream::RefreshPing(bool create) {
    std::lock_guard<std::mutex> lock(PingService::SharedMutex());
    PingService* service = create ? PingService::GetShared() : PingService::PeekShared();
    PingResult result;
    ping = service && service->Query(result, connection.peerAddress) ? result.roundTrip : -1;
}

uint64_t SocketStream::Receive(void* destination, uint64_t n) {
    NetStats& stats = NetStats::Instance();
    stats.receiveCalls.fetch_add(1, std::memory_order_relaxed);
    if (ringBytes_ <= 1) return 0;
    const uint64_t usable = ringBytes_ - 1;
    const uint64_t free = usable - count_;
    // Enough held and the ring nearly full: the kernel is not asked.
    const bool enough = count_ >= n && free <= usable / 10;
    if (!enough && connection.fd != -1) {
        int readable = 0;
        if (::ioctl(connection.fd, FIONREAD, &readable) == -1) {
            stats.lastReadable.store(0, std::memory_order_relaxed);
        } else {
            stats.lastReadable.store(static_cast<uint64_t>(readable), std::memory_order_relaxed);
            if (readable > 0 && free > 0) {
                const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(readable), free);
                if (chunk_.Length() < want) chunk_.Resize(want);
                lastError = 0;
                ssize_t got = ::recv(connection.fd, chunk_.Data(), want, 0);
                if (got <= 0) {
                    if (got == -1) lastError = errno;
                    ResetOnError();
                    return 0;
                }
                const uint8_t* from = chunk_.Data();
                uint64_t left = static_cast<uint64_t>(got);
                while (left > 0) {
                    const uint64_t run = std::min(left, ringBytes_ - writePos_);
                    std::memcpy(ring_ + writePos_, from, run);
                    writePos_ = (writePos_ + run) % ringBytes_;
                    from += run;
                    left -= run;
                }
                count_ += static_cast<uint64_t>(got);
            }
        }
    }
    return CopyOut(destination, n, stats);
}

uint64_t SocketStream::ReceiveHeld(void* destination, uint64_t n) {
    NetStats& stats = NetStats::Instance();
    stats.receiveCalls.fetch_add(1, std::memory_order_relaxed);
    return CopyOut(destination, n, stats);
}

uint64_t SocketStream::CopyOut(void* destination, uint64_t n, NetStats& stats) {
    const uint64_t copied = std::min(n, count_);
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t left = copied;
    while (left > 0) {
        const uint64_t run = std::min(left, ringBytes_ - readPos_);
        std::memcpy(out, ring_ + readPos_, run);
        // run never passes the ring's end: a wrap lands exactly on 0.
        readPos_ += run;
        if (readPos_ == ringBytes_) readPos_ = 0;
        out += run;
        left -= run;
    }
    count_ -= copied;
    if (state == kClosed && count_ == 0) readPos_ = writePos_ = 0;
    stats.bytesReceived.fetch_add(copied, std::memory_order_relaxed);
    return copied;
}

uint64_t SocketStream::Available() {
    if (!Open()) return count_;
    lastError = 0;
    int readable = 0;
    if (::ioctl(connection.fd, FIONREAD, &readable) == -1) {
        lastError = errno;
        ResetOnError();
        return 0;
    }
    if (readable == 0) {
        // Nothing waiting may mean the peer closed: a link dropped in the
        // middle of a transfer would otherwise sit silent until an idle
        // timeout. A peek that reads the end of the stream says so.
        char probe;
        const ssize_t peeked = ::recv(connection.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked == -1 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            lastError = peeked == 0 ? 0 : errno;
            ResetOnError();
            return count_;
        }
    }
    return static_cast<uint64_t>(readable) + count_;
}

int32_t SocketStream::GetPing() {
    if (!Open()) return ping;
    RefreshPing(true);
    return ping;
}

void SocketStream::ResetOnError() {
    connection.Close();
    count_ = 0;
    state = kClosed;
    readPos_ = writePos_ = 0;
    pendingUsed_ = 0;
}

SharedRef<SocketStream> ResolveAndConnect(const char* host, int32_t ringSize, int32_t pendingCapacity,
                                          int32_t receiveBufferRequest, int32_t sendBufferRequest,
                                          bool buffered, const ConnectLimit* limit) {
    return MakeShared<SocketStream>(host, ringSize, pendingCapacity, receiveBufferRequest, sendBufferRequest,
                                    buffered, limit);
}

}  // namespace kel
