// The non-blocking socket under the login steps.
#include "web/login_socket_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>

namespace kel {

void SocketLoginLink::Connect(const char* host, uint16_t port) {
    // Also drops the unread and queued bytes of the earlier connection, so none of them mix with
    // the new one.
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    // Leaves fd_ at -1 and both flags false, which the caller sees as a connect that has ended
    // without a connection.
    if (getaddrinfo(host, service.c_str(), &hints, &list) != 0 || list == nullptr) return;
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Sends small login messages at once instead of letting the kernel hold them back to join
        // them with later ones.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // On a non-blocking socket EINPROGRESS is the normal start; IsConnecting later finds the
        // outcome. The first address to get this far is kept and the rest are not tried.
        if (rc == 0 || errno == EINPROGRESS) {
            fd_ = fd;
            connected_ = rc == 0;
            connecting_ = rc != 0;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(list);
}

bool SocketLoginLink::IsConnecting() {
    if (!connecting_) return false;
    pollfd p{fd_, POLLOUT, 0};
    // The zero timeout makes this a mere look. A socket turns ready when the connect ends either
    // way, so SO_ERROR below has to tell success from failure.
    if (poll(&p, 1, 0) <= 0) return true;
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    connecting_ = false;
    if (error != 0)
        Fail();
    else
        connected_ = true;
    return false;
}

bool SocketLoginLink::IsConnected() {
    if (connecting_) IsConnecting();
    // Pumping here is how a close by the peer gets noticed. While unread bytes remain, the link
    // still counts as connected.
    if (connected_) Pump();
    return connected_;
}

void SocketLoginLink::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = connected_ = false;
    in_.clear();
    inStart_ = 0;
    queue_.clear();
}

// Unlike Close, keeps the read store, so replies that arrived before the failure can still be
// counted and read.
void SocketLoginLink::Fail() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = connected_ = false;
    queue_.clear();
}

// Moves what the kernel holds into the read store, up to kMaxHeldBytes; the
// rest stays in the kernel, whose window then holds a flooding peer back. A
// closed peer ends the link only once everything it sent before closing has
// been read.
void SocketLoginLink::Pump() {
    if (fd_ < 0 || !connected_) return;
    // Drops the bytes already read, so that the size of in_ is the unread count and the limit
    // below applies to that alone: 10 held with 4 read becomes 6 held from index 0.
    if (inStart_ > 0) {
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(inStart_));
        inStart_ = 0;
    }
    uint8_t chunk[4096];
    while (in_.size() < kMaxHeldBytes) {
        const size_t want = std::min(sizeof chunk, kMaxHeldBytes - in_.size());
        ssize_t got = ::recv(fd_, chunk, want, 0);
        if (got > 0) {
            in_.insert(in_.end(), chunk, chunk + got);
            continue;
        }
        // The kernel has nothing more for now, and the link stays up.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got < 0 && errno == EINTR) continue;
        // The peer closed or the link broke: keep the bytes already here.
        if (in_.size() == inStart_) Fail();
        return;
    }
}

size_t SocketLoginLink::BytesAvailable() {
    if (connecting_) IsConnecting();
    Pump();
    return in_.size() - inStart_;
}

void SocketLoginLink::Read(uint8_t* destination, size_t n) {
    assert(n <= in_.size() - inStart_);
    std::memcpy(destination, in_.data() + inStart_, n);
    // Reading only moves the start mark; the bytes themselves go here once all are read, or else
    // in the next Pump.
    inStart_ += n;
    if (inStart_ == in_.size()) {
        in_.clear();
        inStart_ = 0;
    }
}

void SocketLoginLink::InstallCiphers(const uint32_t seed[4]) {
    uint32_t inSeed[4];
    // Unsigned, so the sum wraps: 4294967295 becomes 49.
    for (int i = 0; i < 4; ++i) inSeed[i] = seed[i] + 50;
    // Replacing the ciphers frees the old ones, so a pointer taken from InCipher or OutCipher
    // before this call must not be used after it.
    outCipher_ = std::make_unique<IsaacCipher>();
    outCipher_->Init(seed);
    inCipher_ = std::make_unique<IsaacCipher>();
    inCipher_->Init(inSeed);
}

bool SocketLoginLink::Flush() {
    if (connecting_) IsConnecting();
    if (fd_ < 0 || !connected_) return false;
    size_t sent = 0;
    while (sent < queue_.size()) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return; without it
        // SIGPIPE would by default end the process.
        ssize_t n = ::send(fd_, queue_.data() + sent, queue_.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Fail();
        return false;
    }
    // Keeps what the kernel did not take: of 300 bytes with 200 sent, 100 wait for the next Flush.
    // The answer is true even then, so true does not mean the queue is empty.
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(sent));
    return true;
}

}  // namespace kel
