// Accept loop, links, the hand-over and the session's framing.
#include "gameserver/game_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "gameserver/component_packets.h"
#include "gameserver/server_packet_sizes.h"

namespace gameserver {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

uint32_t AddFifty(uint32_t v) { return v + 50; }

// Holds the shifted seed for the outgoing cipher, so that the two directions run on different key
// streams. The sum wraps modulo 2^32.
struct SeedPlusFifty {
    uint32_t words[4];
    explicit SeedPlusFifty(const uint32_t seed[4]) {
        for (int i = 0; i < 4; ++i) words[i] = AddFifty(seed[i]);
    }
};

}  // namespace

PeerSocket::~PeerSocket() { Close(); }

// The exchange hands the descriptor to exactly one caller, so repeated or concurrent calls can't
// close it twice. The shutdown before the close wakes a thread blocked on the socket.
void PeerSocket::Close() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

// Takes the write lock so that a Write in progress finishes first. Only the sending side ends;
// reading goes on until the peer closes.
void PeerSocket::ShutdownWrite() {
    std::lock_guard<std::mutex> lock(writeMutex_);
    const int fd = fd_;
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

// The timeout covers all n bytes together, not each read. On false, some bytes may already have
// been taken from the stream, so a caller that asked for more than one can't simply try again.
bool PeerSocket::ReadExact(void* destination, size_t n, int timeoutMs) {
    auto* out = static_cast<uint8_t*>(destination);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < n) {
        int fd = fd_;
        if (fd < 0) return false;
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of at most 100 ms, so that a Close from another thread is noticed by the
        // check at the top of the loop.
        int ready = ::poll(&p, 1, left < 100 ? left : 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r == 0) return false;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

// Makes one attempt and may return fewer than n bytes. A timeout, an error and a closed link all
// give 0.
size_t PeerSocket::ReadSome(void* destination, size_t n, int timeoutMs) {
    int fd = fd_;
    if (fd < 0) return 0;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return 0;
    ssize_t r = ::recv(fd, destination, n, 0);
    return r > 0 ? static_cast<size_t>(r) : 0;
}

// Holds the lock until the last byte is taken, since send may accept only part and another writer
// could otherwise slip in between.
bool PeerSocket::Write(const void* bytes, size_t n) {
    std::lock_guard<std::mutex> lock(writeMutex_);
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        int fd = fd_;
        if (fd < 0) return false;
        // Without MSG_NOSIGNAL, a send to a link the peer has closed would raise SIGPIPE and by
        // default end the process; with it, the call just fails.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads the four cipher seed words in the clear, 16 bytes in all, high byte first: 00 00 01 02
// becomes 258. The session later builds both its ciphers from them.
bool PlainSeedLogin(PeerSocket& peer, LoginOutcome& outcome) {
    uint8_t bytes[16];
    if (!peer.ReadExact(bytes, 16, 5000)) return false;
    for (int i = 0; i < 4; ++i) outcome.seed[i] = BigEndian32(bytes + 4 * i);
    return true;
}

GameSession::GameSession(std::shared_ptr<PeerSocket> peer, const LoginOutcome& login)
    : peer_(std::move(peer)), login_(login), inStream_(login.seed), outStream_(SeedPlusFifty(login.seed).words) {}

// Uses one cipher value for opcodes below 128 and two from there up: 178 becomes 0 + 128 and 178,
// each with its own value added modulo 256. Callers hold the send lock, because the cipher's
// position must follow the order of the bytes on the link.
bool GameSession::WriteOpcode(std::vector<uint8_t>& out, int32_t opcode) {
    if (opcode < 128) {
        out.push_back(static_cast<uint8_t>(opcode + outStream_.Next()));
    } else {
        // Two bytes: the top bit marks the first, as the client reads it after deciphering.
        out.push_back(static_cast<uint8_t>((opcode >> 8) + 128 + outStream_.Next()));
        out.push_back(static_cast<uint8_t>((opcode & 0xFF) + outStream_.Next()));
    }
    return true;
}

// Enciphering and writing share one lock. If they were split, two threads could encipher in one
// order and write in the other, and the client would misread every opcode after that.
bool GameSession::SendPacket(int32_t opcode, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::vector<uint8_t> out = EncodeLocked(opcode, payload);
    return peer_->Write(out.data(), out.size());
}

// Advances the outgoing cipher without sending anything. The caller must put the bytes on the link
// in the order they were encoded, ahead of any packet encoded later.
std::vector<uint8_t> GameSession::EncodePacket(int32_t opcode, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return EncodeLocked(opcode, payload);
}

std::vector<uint8_t> GameSession::EncodeLocked(int32_t opcode, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> out;
    out.reserve(payload.size() + 4);
    WriteOpcode(out, opcode);
    // The table gives -1 for a one-byte length and -2 for a two-byte one. For other sizes no
    // length is sent, so the payload itself must have the size the client expects. A one-byte
    // length holds at most 255.
    int32_t size = opcode >= 0 && opcode < kServerPacketCount ? kServerPacketSizes[opcode] : 0;
    if (size == -1) {
        out.push_back(static_cast<uint8_t>(payload.size()));
    } else if (size == -2) {
        out.push_back(static_cast<uint8_t>(payload.size() >> 8));
        out.push_back(static_cast<uint8_t>(payload.size()));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The head goes out plain, while each text character and each closing 0 takes a cipher value of
// its own. The order of the texts therefore matters as much as the order of packets.
bool GameSession::SendEnciphered(int32_t opcode, const std::vector<uint8_t>& head,
                                 const std::vector<std::string>& texts) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    size_t length = head.size();
    // The extra 1 is the closing 0 of each text: a head of 2 bytes with the text "hi" announces 5.
    for (const std::string& t : texts) length += t.size() + 1;
    std::vector<uint8_t> out;
    WriteOpcode(out, opcode);
    const int32_t size = opcode >= 0 && opcode < kServerPacketCount ? kServerPacketSizes[opcode] : 0;
    if (size == -1) {
        out.push_back(static_cast<uint8_t>(length));
    } else if (size == -2) {
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length));
    }
    out.insert(out.end(), head.begin(), head.end());
    for (const std::string& t : texts) {
        for (char c : t) out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(c) + outStream_.Next()));
        out.push_back(static_cast<uint8_t>(outStream_.Next()));
    }
    return peer_->Write(out.data(), out.size());
}

// Leaves the cipher where it is, so the bytes must already be in the form the client expects at
// this point of the stream.
bool GameSession::SendRaw(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return peer_->Write(bytes.data(), bytes.size());
}

bool GameSession::SendBadOpcode(int32_t opcode) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::vector<uint8_t> out;
    WriteOpcode(out, opcode);
    // Bytes that would read as a packet if the client kept going.
    out.insert(out.end(), {0, 0, 0, 0});
    return peer_->Write(out.data(), out.size());
}

bool GameSession::SendLengthPastClass(int32_t opcode, uint32_t announced) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::vector<uint8_t> out;
    WriteOpcode(out, opcode);
    int32_t size = kServerPacketSizes[opcode];
    if (size == -1) {
        out.push_back(static_cast<uint8_t>(announced));
    } else {
        out.push_back(static_cast<uint8_t>(announced >> 8));
        out.push_back(static_cast<uint8_t>(announced));
    }
    out.resize(out.size() + (announced & 0xFFFF), 0xAB);
    return peer_->Write(out.data(), out.size());
}

bool GameSession::SendCutPayload(int32_t opcode, const std::vector<uint8_t>& payload, size_t cut) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    std::vector<uint8_t> out;
    WriteOpcode(out, opcode);
    int32_t size = kServerPacketSizes[opcode];
    if (size == -1) {
        out.push_back(static_cast<uint8_t>(payload.size()));
    } else if (size == -2) {
        out.push_back(static_cast<uint8_t>(payload.size() >> 8));
        out.push_back(static_cast<uint8_t>(payload.size()));
    }
    // The length above still announces the whole payload, so 10 bytes with a cut of 3 announce 10
    // and send 7. A cut as large as the payload sends none of it.
    size_t keep = cut < payload.size() ? payload.size() - cut : 0;
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(keep));
    return peer_->Write(out.data(), out.size());
}

GameSession::~GameSession() {
    // The link goes with the session, so a batch in flight need not finish.
    abandonFlood_ = true;
    StopFlood();
    if (flood_.joinable()) flood_.join();
}

// The old thread is joined before the new one is assigned, since assigning over a joinable
// std::thread ends the process. The join waits for a batch in flight to go out.
void GameSession::StartFlood(int32_t opcode, const std::vector<uint8_t>& payload) {
    StopFlood();
    if (flood_.joinable()) flood_.join();
    // Set before the thread starts, because its loop tests the flag first and would otherwise end
    // at once.
    flooding_ = true;
    floodRunning_ = true;
    flood_ = std::thread([this, opcode, payload] {
        FloodBatches(opcode, payload);
        floodRunning_ = false;
    });
}

void GameSession::FloodBatches(int32_t opcode, const std::vector<uint8_t>& payload) {
    using Clock = std::chrono::steady_clock;
    while (flooding_ && peer_->Open()) {
        // A batch at a time under the send lock, so other packets stay
        // whole and the cipher in order. Once enciphered, a batch goes out
        // whole even when the flood is stopped meanwhile: a cut one would
        // leave the client's cipher ahead of the bytes it reads.
        std::lock_guard<std::mutex> lock(sendMutex_);
        std::vector<uint8_t> batch;
        for (int i = 0; i < 256; ++i) {
            const std::vector<uint8_t> one = EncodeLocked(opcode, payload);
            batch.insert(batch.end(), one.begin(), one.end());
        }
        size_t sent = 0;
        // Measures the time since bytes last went out, not since the batch began, so a slow client
        // that keeps reading is not dropped.
        auto progressed = Clock::now();
        while (sent < batch.size()) {
            // Tested on each pass, and the poll below waits at most 50 ms, so the destructor's
            // join is not held up by a client that has stopped reading.
            if (abandonFlood_) return;
            const int fd = peer_->Fd();
            if (fd < 0) return;
            // A client that takes nothing for this long has its link ended
            // rather than a batch left cut.
            if (Clock::now() - progressed > std::chrono::seconds(10)) {
                peer_->Close();
                return;
            }
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            // MSG_DONTWAIT makes send take only what fits in the socket buffer. A blocking send
            // could hold the thread past both the abandon check and the ten-second limit.
            const ssize_t k = ::send(fd, batch.data() + sent, batch.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
            if (k > 0) {
                sent += static_cast<size_t>(k);
                floodedBytes_ += static_cast<uint64_t>(k);
                progressed = Clock::now();
            }
        }
    }
}

void GameSession::StopFlood() { flooding_ = false; }

void GameSession::DropLink() { peer_->Close(); }

void GameSession::EndLink() {
    // Under the send lock, so that no packet is cut by the end.
    std::lock_guard<std::mutex> lock(sendMutex_);
    ended_ = true;
    peer_->ShutdownWrite();
}

std::vector<ReceivedPacket> GameSession::Received() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return received_;
}

// A read error also ends the wait, so the count is tested again afterwards: the result is true
// only if enough packets arrived, even when an error came too.
bool GameSession::WaitForPackets(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> lock(recordMutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return received_.size() >= count || !readError_.empty(); }) &&
           received_.size() >= count;
}

std::string GameSession::ReadError() {
    std::lock_guard<std::mutex> lock(recordMutex_);
    return readError_;
}

// Runs on the link's own thread until the link ends or a packet can't be read. The incoming cipher
// covers only the opcode byte; lengths and payloads are taken as they come.
void GameSession::RunReader() {
    auto fail = [this](const std::string& why) {
        std::lock_guard<std::mutex> lock(recordMutex_);
        readError_ = why;
        changed_.notify_all();
    };
    for (;;) {
        if (!peer_->Open()) return;
        // While stalled nothing is read, so the client's bytes pile up in the socket buffers. The
        // open check above still lets a closed link end the loop.
        if (stalled_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        uint8_t first;
        if (!peer_->ReadExact(&first, 1, 200)) {
            if (!peer_->Open()) return;
            // A quiet link; a closed one ends the loop on the next turn.
            int fd = peer_->Fd();
            uint8_t probe;
            // A peek returns 0 only when the client has closed its side. It takes no byte from the
            // stream, so a packet that has just begun to arrive stays intact.
            if (fd >= 0 && ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                peer_->Close();
                return;
            }
            continue;
        }
        // The cipher moves on only after a byte has arrived, so quiet timeouts don't shift it. The
        // cast wraps the difference: a byte of 10 less a key of 240 gives 26.
        int32_t opcode = static_cast<uint8_t>(first - inStream_.Next());
        if (opcode >= kClientPacketCount) {
            fail("client opcode " + std::to_string(opcode) + " is not a kind");
            peer_->Close();
            return;
        }
        int32_t size = kClientPacketSizes[opcode];
        if (size == -1) {
            uint8_t b;
            if (!peer_->ReadExact(&b, 1, 2000)) return fail("cut length of client packet " + std::to_string(opcode));
            size = b;
        } else if (size == -2) {
            uint8_t b[2];
            if (!peer_->ReadExact(b, 2, 2000)) return fail("cut length of client packet " + std::to_string(opcode));
            // High byte first, so 01 2C is a payload of 300 bytes.
            size = b[0] << 8 | b[1];
        }
        ReceivedPacket packet;
        packet.opcode = opcode;
        packet.name = kClientPacketNames[opcode];
        packet.payload.resize(static_cast<size_t>(size));
        if (size > 0 && !peer_->ReadExact(packet.payload.data(), packet.payload.size(), 2000))
            return fail("cut payload of client packet " + std::to_string(opcode));
        {
            std::lock_guard<std::mutex> lock(recordMutex_);
            received_.push_back(packet);
            changed_.notify_all();
        }
        // Called after the record lock is released, so the handler may call Received on this
        // session. It runs on the reader thread, and the next packet waits until it returns.
        if (onPacket) onPacket(*this, packet);
    }
}

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

GameServer::~GameServer() { Stop(); }

// Binds to the loopback address only, so other machines can't connect. On false the socket is
// closed again and no thread has been started.
bool GameServer::Start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    // Asks the socket for its real port, since port 0 in the options lets the system choose one.
    // This comes before the accept thread starts.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// Only the first call does the work. The accept thread is joined first, so no new link can appear
// and nothing polls the listening socket when it is closed.
void GameServer::Stop() {
    if (stopping_.exchange(true)) return;
    if (acceptThread_.joinable()) acceptThread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& peer : openPeers_) peer->Close();
        // The threads are moved out and joined after the lock is released, because a link thread
        // takes the same lock in RunLink and joining under it could deadlock.
        threads.swap(linkThreads_);
    }
    for (std::thread& t : threads) t.join();
}

void GameServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 50 ms limit lets the loop see that the server is stopping even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ++linksAccepted_;
        std::lock_guard<std::mutex> lock(mutex_);
        linkThreads_.emplace_back([this, fd] { RunLink(fd); });
    }
}

void GameServer::RunLink(int fd) {
    auto peer = std::make_shared<PeerSocket>(fd);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested under the same lock that Stop holds while closing peers. A link is therefore
        // either in the list in time to be closed there, or sees the flag and leaves, its socket
        // closing with the last reference.
        if (stopping_) return;
        openPeers_.push_back(peer);
    }
    LoginOutcome outcome;
    if (!options_.login || !options_.login(*peer, outcome)) {
        peer->Close();
        return;
    }
    auto session = std::make_shared<GameSession>(peer, outcome);
    session->SetStalled(options_.stopReading);
    // The handler and the stall flag are set before the session is published and before reading
    // starts, so no packet is read without them.
    session->onPacket = options_.onPacket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Published before the root interface is sent, so WaitForSession can return while the
        // first packets are still on their way.
        sessions_.push_back(session);
        changed_.notify_all();
    }
    if (!outcome.lobby && options_.rootInterface >= 0)
        session->SendPacket(35, SetRootInterface(static_cast<uint16_t>(options_.rootInterface)));
    if (!outcome.lobby && options_.afterGameLogin) options_.afterGameLogin(*session);
    session->RunReader();
}

std::vector<std::shared_ptr<GameSession>> GameServer::Sessions() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sessions_;
}

// Counts sessions from 1 in the order they were added: n = 2 waits until two exist and returns the
// second. Gives null when the time runs out.
std::shared_ptr<GameSession> GameServer::WaitForSession(size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return sessions_.size() >= n; }))
        return nullptr;
    return sessions_[n - 1];
}

}  // namespace gameserver
