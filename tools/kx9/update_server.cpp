// The kx9 update server's loop: non-blocking sockets under one poll. A link
// builds its next block only when the previous one is fully written, so an
// urgent request read meanwhile goes out at the next block boundary.
#include "kx9/update_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

namespace kel::kx9peer {

namespace {

int Listen(uint16_t port, uint16_t& bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) KEL_THROW("update server: socket() failed: %s", std::strerror(errno));
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        int err = errno;
        close(fd);
        KEL_THROW("update server: cannot listen on 127.0.0.1:%u: %s", unsigned(port), std::strerror(err));
    }
    bound = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

struct Kx9UpdateServer::Link {
    struct Pending {
        ServedKey key;
        bool urgent = false;
        // The served item itself, never changed while the server runs, or a
        // damaged copy when a fault names the item: copying every item at once
        // for a burst of requests would cost more than serving it.
        const Bytes* served = nullptr;
        Bytes damaged;
        size_t sent = 0;
        size_t limit = 0;  // bytes to send before the link drops; the item's size when it does not

        const Bytes& Item() const { return served != nullptr ? *served : damaged; }
    };

    int fd = -1;
    bool http = false;
    bool undecided = false;  // shared port: waits for enough bytes to tell "GET " from a blob
    bool ready = false;      // handshake done
    bool closeAfterFlush = false;
    bool halfClosed = false;  // our side shut; waits for the peer's close so nothing is reset unread
    bool released = false;    // a Resume came after this link stalled
    uint32_t blocks = 0;
    Bytes in;
    Bytes out;
    size_t outPos = 0;
    std::deque<Pending> urgent, normal;

    ~Link() {
        if (fd >= 0) close(fd);
    }
};

Kx9UpdateServer::Kx9UpdateServer(ServedData data, Kx9ServerOptions options)
    : data_(std::move(data)), options_(options) {
    if (options_.answerWords > 0xFFFF)
        KEL_THROW("update server: %u answer words, at most 65535", options_.answerWords);
}

Kx9UpdateServer::~Kx9UpdateServer() {
    Stop();
}

void Kx9UpdateServer::Start() {
    assert(!thread_.joinable());
    tcpListen_ = Listen(options_.tcpPort, tcpPort_);
    if (options_.httpOnTcpPort) {
        if (!options_.expectHandshake)
            KEL_THROW("update server: HTTP on the TCP port needs the handshake blob");
        httpPort_ = tcpPort_;
    } else {
        httpListen_ = Listen(options_.httpPort, httpPort_);
    }
    if (pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) KEL_THROW("update server: pipe2 failed");
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void Kx9UpdateServer::Stop() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        Wake();
        thread_.join();
    }
    for (int* fd : {&tcpListen_, &httpListen_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

void Kx9UpdateServer::Wake() {
    char b = 1;
    if (wakePipe_[1] >= 0 && write(wakePipe_[1], &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
}

void Kx9UpdateServer::SetFaults(const Kx9ServerFaults& faults) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        faults_ = faults;
        holdLifted_ = false;
    }
    Wake();
}

void Kx9UpdateServer::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++resumeCount_;
        holdLifted_ = true;
    }
    Wake();
}

Kx9ServerStats Kx9UpdateServer::Stats() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
}

bool Kx9UpdateServer::WaitForRequests(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stats_.requests.size() >= n; });
}

bool Kx9UpdateServer::WaitForHttp(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stats_.httpTargets.size() >= n; });
}

bool Kx9UpdateServer::WaitForBlocks(uint32_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return stats_.blocksSent >= n; });
}

Bytes Kx9UpdateServer::ItemBytes(const ServedData& data, ServedKey key, const Kx9ServerFaults& faults) {
    auto it = data.find(key);
    if (it == data.end()) return {};
    Bytes b = it->second;
    // Corruption keeps the 9 header bytes so the framing still reads.
    if (key == faults.crcItem && b.size() > 9) b.back() ^= 0x5a;
    if (key == faults.digestItem && b.size() >= 17) {
        uint32_t crc = Crc32(b);
        b[9] ^= 0x5a;
        PatchForCrc(b.data(), b.size(), b.size() - 4, crc);
    }
    if (key == faults.lengthItem && b.size() >= 5) {
        for (int i = 0; i < 4; ++i) b[1 + i] = static_cast<uint8_t>(faults.declaredLength >> (24 - 8 * i));
    }
    return b;
}

void Kx9UpdateServer::Loop() {
    std::vector<std::unique_ptr<Link>> links;
    uint64_t resumesSeen = 0;
    for (;;) {
        Kx9ServerFaults faults;
        bool resumed = false;
        bool holding = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
            faults = faults_;
            holding = faults.holdArchive >= 0 && !holdLifted_;
            resumed = resumeCount_ != resumesSeen;
            resumesSeen = resumeCount_;
        }
        uint32_t newBlocks = 0;
        bool statsChanged = false;
        auto stalled = [&](const Link& l) {
            return faults.stallAfterBlocks >= 0 && !l.released &&
                   l.blocks >= uint32_t(faults.stallAfterBlocks);
        };

        // Fill each link's output: the next block when the last one is out.
        for (auto& lp : links) {
            Link& l = *lp;
            if (resumed && stalled(l)) l.released = true;
            if (l.http || l.outPos < l.out.size() || l.closeAfterFlush || stalled(l)) continue;
            // Urgent before normal; a held archive's items wait in their place.
            auto next = [&](std::deque<Link::Pending>& queue) {
                auto it = queue.begin();
                while (holding && it != queue.end() && it->key.first == uint32_t(faults.holdArchive)) ++it;
                return it;
            };
            std::deque<Link::Pending>* queue = &l.urgent;
            auto it = next(l.urgent);
            if (it == l.urgent.end()) {
                queue = &l.normal;
                it = next(l.normal);
            }
            if (it == queue->end()) continue;
            std::deque<Link::Pending>& q = *queue;
            Link::Pending& p = *it;
            l.out.clear();
            l.outPos = 0;
            PutU8(l.out, p.key.first);
            PutU32(l.out, p.key.second | (p.urgent ? 0u : 0x80000000u));
            const Bytes& item = p.Item();
            size_t n = std::min<size_t>(kBlockSize - 5, item.size() - p.sent);
            if (p.sent + n >= p.limit && p.limit < item.size()) {
                n = p.limit - p.sent;
                l.closeAfterFlush = true;
            }
            PutBytes(l.out, item.data() + p.sent, n);
            p.sent += n;
            ++l.blocks;
            ++newBlocks;
            if (p.sent == item.size()) q.erase(it);
        }

        std::vector<pollfd> fds = {
            {wakePipe_[0], POLLIN, 0}, {tcpListen_, POLLIN, 0}, {httpListen_, POLLIN, 0}};
        for (auto& l : links) {
            short events = POLLIN;
            if (l->outPos < l->out.size()) events |= POLLOUT;
            fds.push_back({l->fd, events, 0});
        }
        if (newBlocks) {
            std::lock_guard<std::mutex> lock(mutex_);
            stats_.blocksSent += newBlocks;
            changed_.notify_all();
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        if (fds[0].revents) {
            char buf[64];
            while (read(wakePipe_[0], buf, sizeof buf) > 0) {
            }
        }
        {
            // A request read below was sent after any SetFaults that woke this
            // poll: answer it with the faults as they are now, not as they were
            // before the wait.
            std::lock_guard<std::mutex> lock(mutex_);
            faults = faults_;
        }
        size_t polled = links.size();
        for (int which : {1, 2}) {
            if (!(fds[which].revents & POLLIN)) continue;
            int fd = accept4(fds[which].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto l = std::make_unique<Link>();
            l->fd = fd;
            l->http = which == 2;
            l->undecided = which == 1 && options_.httpOnTcpPort;
            if (!l->http) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++stats_.linksAccepted;
                statsChanged = true;
            }
            if (!l->http && !options_.expectHandshake) {
                // Without a blob the client only waits for the status byte.
                if (faults.refuseStatus > 0) {
                    PutU8(l->out, uint32_t(faults.refuseStatus));
                    l->closeAfterFlush = true;
                } else {
                    l->out.assign(1 + 4 * options_.answerWords, 0);
                    l->ready = true;
                }
            }
            links.push_back(std::move(l));
        }

        for (size_t i = 0; i < links.size(); ++i) {
            Link& l = *links[i];
            short rev = i < polled ? fds[3 + i].revents : 0;
            bool dead = false;
            if (rev & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[65536];
                ssize_t got = recv(l.fd, buf, sizeof buf, 0);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) dead = true;
                if (got > 0 && !l.closeAfterFlush) l.in.insert(l.in.end(), buf, buf + got);
            }
            if (l.undecided && !l.in.empty()) {
                static const char kGet[] = "GET ";
                size_t n = std::min<size_t>(4, l.in.size());
                if (!std::equal(l.in.begin(), l.in.begin() + n, kGet)) {
                    l.undecided = false;
                } else if (n == 4) {
                    l.undecided = false;
                    l.http = true;
                }
            }
            if (!dead && !l.http && !l.undecided) {
                // Handshake: opcode, a count, that many bytes.
                if (!l.ready && !l.closeAfterFlush && l.in.size() >= 2 && l.in.size() >= 2u + l.in[1]) {
                    size_t n = 2u + l.in[1];
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        stats_.handshakes.emplace_back(l.in.begin(), l.in.begin() + n);
                        statsChanged = true;
                    }
                    l.in.erase(l.in.begin(), l.in.begin() + n);
                    if (faults.refuseStatus > 0) {
                        PutU8(l.out, uint32_t(faults.refuseStatus));
                        l.closeAfterFlush = true;
                    } else {
                        l.out.assign(1 + 4 * options_.answerWords, 0);
                        l.ready = true;
                    }
                }
                size_t used = 0;
                while (l.ready && l.in.size() - used >= 6) {
                    const uint8_t* m = l.in.data() + used;
                    used += 6;
                    std::lock_guard<std::mutex> lock(mutex_);
                    statsChanged = true;
                    if ((m[0] & 0x0f) > 1) {
                        stats_.controlMessages.emplace_back(m, m + 6);
                        continue;
                    }
                    Kx9ServedRequest r;
                    r.archive = m[1];
                    r.group = GetU32(m + 2);
                    r.urgent = (m[0] & 0x0f) == 1;
                    r.priority = m[0] >> 4;
                    ServedKey key{r.archive, r.group};
                    r.known = data_.count(key) != 0;
                    stats_.requests.push_back(r);
                    if (!r.known) continue;
                    Link::Pending p;
                    p.key = key;
                    p.urgent = r.urgent;
                    if (key == faults.crcItem || key == faults.digestItem || key == faults.lengthItem) {
                        p.damaged = ItemBytes(data_, key, faults);
                    } else {
                        p.served = &data_.at(key);
                    }
                    const size_t size = p.Item().size();
                    p.limit = key == faults.dropItem ? std::min<size_t>(faults.dropAfter, size) : size;
                    (r.urgent ? l.urgent : l.normal).push_back(std::move(p));
                }
                l.in.erase(l.in.begin(), l.in.begin() + used);
            }
            if (!dead && l.http && !l.closeAfterFlush) {
                static const char kEnd[] = "\r\n\r\n";
                auto end = std::search(l.in.begin(), l.in.end(), kEnd, kEnd + 4);
                if (end != l.in.end()) {
                    std::string head(l.in.begin(), end);
                    std::string target;
                    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
                    if (sp1 != std::string::npos && sp2 != std::string::npos)
                        target = head.substr(sp1 + 1, sp2 - sp1 - 1);
                    unsigned a = 0, g = 0;
                    int c = 0, v = 0, used = 0;
                    Bytes body;
                    ServedKey key = kNoItem;
                    // The base URL may carry a path of its own before "/ms?".
                    size_t ms = target.rfind("/ms?");
                    std::string query = ms == std::string::npos ? std::string() : target.substr(ms);
                    if (head.compare(0, 4, "GET ") == 0 &&
                        std::sscanf(query.c_str(), "/ms?m=0&a=%u&g=%u&c=%d&v=%d%n", &a, &g, &c, &v, &used) ==
                            4 &&
                        size_t(used) == query.size()) {
                        key = {a, g};
                        body = ItemBytes(data_, key, faults);
                    }
                    // A held archive's item is answered once Resume lifts the hold.
                    if (holding && key != kNoItem && key.first == uint32_t(faults.holdArchive)) continue;
                    int status = body.empty() && !data_.count(key) ? 404 : faults.httpStatus;
                    std::string type = status == 404 ? "text/plain" : faults.httpContentType;
                    if (status == 404)
                        body.assign({'n', 'o', ' ', 's', 'u', 'c', 'h', ' ', 'i', 't', 'e', 'm'});
                    char header[256];
                    char length[64] = "";
                    if (!faults.httpNoLength)
                        std::snprintf(length, sizeof length, "Content-Length: %zu\r\n", body.size());
                    int hn = std::snprintf(header, sizeof header,
                                           "HTTP/1.1 %d %s\r\nContent-Type: %s\r\n%sConnection: close\r\n\r\n",
                                           status, status / 100 == 2 ? "OK" : "Error", type.c_str(), length);
                    l.out.assign(header, header + hn);
                    size_t n = key == faults.dropItem ? std::min<size_t>(faults.dropAfter, body.size())
                                                      : body.size();
                    PutBytes(l.out, body.data(), n);
                    l.outPos = 0;
                    l.closeAfterFlush = true;
                    std::lock_guard<std::mutex> lock(mutex_);
                    stats_.httpTargets.push_back(target);
                    statsChanged = true;
                }
            }
            while (!dead && l.outPos < l.out.size()) {
                ssize_t sent = send(l.fd, l.out.data() + l.outPos, l.out.size() - l.outPos, MSG_NOSIGNAL);
                if (sent < 0) {
                    if (errno != EAGAIN && errno != EINTR) dead = true;
                    break;
                }
                l.outPos += size_t(sent);
            }
            if (!dead && !l.halfClosed && l.outPos == l.out.size() && l.closeAfterFlush) {
                shutdown(l.fd, SHUT_WR);
                l.halfClosed = true;
            }
            if (dead) links[i].reset();
        }
        std::erase_if(links, [](const std::unique_ptr<Link>& l) { return !l; });
        if (statsChanged) {
            std::lock_guard<std::mutex> lock(mutex_);
            changed_.notify_all();
        }
    }
}

}  // namespace kel::kx9peer
