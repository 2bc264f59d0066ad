// The loopback game and lobby server on 127.0.0.1. An accept thread hands each
// link to a connection thread: the login hook runs the hand-shake on the raw
// socket and hands over the seed words; the session then codes its opcodes
// with ISAAC (the client's seed for what it reads, seed + 50 for what it
// sends), records every client packet and sends what it is told to, or
// misbehaves on request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/isaac_stream.h"

namespace gameserver {

// The raw socket of one link with blocking reads bounded by a time-out.
class PeerSocket {
public:
    explicit PeerSocket(int fd) : fd_(fd) {}
    ~PeerSocket();
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // Exactly n bytes, or false on time-out, end of stream or error.
    bool ReadExact(void* destination, size_t n, int timeoutMs);
    // Bytes waiting now, without blocking (0 when none or closed).
    size_t ReadSome(void* destination, size_t n, int timeoutMs);
    bool Write(const void* bytes, size_t n);
    void Close();
    // No more bytes from here: what was sent still arrives, then the end of
    // the stream, and the client's bytes are still read.
    void ShutdownWrite();
    bool Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

private:
    std::atomic<int> fd_;
    std::mutex writeMutex_;
};

// What the login hand-shake decided.
struct LoginOutcome {
    uint32_t seed[4] = {};
    bool lobby = false;  // a lobby link, else a game link
};

// Runs the hand-shake on a fresh link; true hands over to the session.
using LoginHook = std::function<bool(PeerSocket&, LoginOutcome&)>;

// The hand-over without a login: the client sends its four seed words
// big-endian and the session starts.
bool PlainSeedLogin(PeerSocket& peer, LoginOutcome& outcome);

// One client packet as the server decoded it.
struct ReceivedPacket {
    int32_t opcode = 0;
    std::string name;
    std::vector<uint8_t> payload;
};

// The session after the hand-over. Its reader runs on the link's thread; the
// senders may be called from any thread (the write mutex keeps packets whole
// and the outgoing cipher in order).
class GameSession : public std::enable_shared_from_this<GameSession> {
public:
    GameSession(std::shared_ptr<PeerSocket> peer, const LoginOutcome& login);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    // A whole server packet: the coded opcode (one or two bytes), the length
    // field its class asks for, then the payload.
    bool SendPacket(int32_t opcode, const std::vector<uint8_t>& payload);
    // The bytes SendPacket would send, taking the cipher values; the tests
    // send them in pieces with SendRaw.
    std::vector<uint8_t> EncodePacket(int32_t opcode, const std::vector<uint8_t>& payload);
    // A packet whose texts are enciphered with the outgoing stream after its
    // opcode: each byte plus the stream's next value, then the next value as
    // the terminator. The head goes first, as it is.
    bool SendEnciphered(int32_t opcode, const std::vector<uint8_t>& head,
                        const std::vector<std::string>& texts);
    // Bytes as they are, nothing coded.
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // Misbehaviour on request.
    bool SendBadOpcode(int32_t opcode = 200);           // an opcode no kind has
    bool SendLengthPastClass(int32_t opcode, uint32_t announced);  // a length the client's buffer cannot take
    bool SendCutPayload(int32_t opcode, const std::vector<uint8_t>& payload, size_t cut);  // announces all, sends less
    void SetStalled(bool stalled) { stalled_ = stalled; }  // stops reading the client
    // Sends the packet again and again on a thread of its own, as fast as the
    // client takes it, until StopFlood, DropLink or the end of the link. It
    // sends in batches of 256, each whole: a stop ends the flood once the
    // client has taken the batch in flight (Flooding() turns false), and a
    // client that takes nothing of it for 10 s loses its link.
    void StartFlood(int32_t opcode, const std::vector<uint8_t>& payload);
    void StopFlood();
    bool Flooding() const { return floodRunning_; }
    uint64_t FloodedBytes() const { return floodedBytes_; }
    void DropLink();
    // The session is over: what was sent arrives, then the end of the
    // stream (a close with the client's bytes unread would reset the link
    // and could lose them); the client closes its side.
    void EndLink();
    bool Ended() const { return ended_; }

    // Every client packet decoded so far.
    std::vector<ReceivedPacket> Received();
    // Waits until at least count packets were received.
    bool WaitForPackets(size_t count, int timeoutMs);
    bool Open() const { return peer_->Open(); }
    bool Lobby() const { return login_.lobby; }
    const LoginOutcome& Login() const { return login_; }
    // The framing error that ended the reader, empty while none.
    std::string ReadError();

    // The reader loop; returns when the link ends.
    void RunReader();
    // Called on the reader's thread with each client packet, after it is
    // recorded (the social host relays chat through it). Set before the
    // reader starts.
    std::function<void(GameSession&, const ReceivedPacket&)> onPacket;

private:
    bool WriteOpcode(std::vector<uint8_t>& out, int32_t opcode);
    std::vector<uint8_t> EncodeLocked(int32_t opcode, const std::vector<uint8_t>& payload);
    void FloodBatches(int32_t opcode, const std::vector<uint8_t>& payload);

    std::shared_ptr<PeerSocket> peer_;
    LoginOutcome login_;
    IsaacStream inStream_;   // codes the client's opcodes
    IsaacStream outStream_;  // codes ours: the seed + 50
    std::mutex sendMutex_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> flooding_{false};
    std::atomic<bool> floodRunning_{false};
    std::atomic<bool> abandonFlood_{false};
    std::atomic<uint64_t> floodedBytes_{0};
    std::thread flood_;
    // Guards received_ and readError_; waiters wait on changed_.
    std::mutex recordMutex_;
    std::condition_variable changed_;
    std::vector<ReceivedPacket> received_;
    std::string readError_;
};

// The default game data's game screen, which holds the game view.
inline constexpr int32_t kDefaultGameRoot = 13;

struct GameServerOptions {
    uint16_t port = 0;  // 0: any free port (read it back with Port)
    LoginHook login = PlainSeedLogin;
    bool stopReading = false;  // every session starts stalled: it never reads the client
    // The interface a game (not lobby) login is first told to show as its
    // root, before anything else; -1 sends none (the default data's game
    // screen is kDefaultGameRoot).
    int32_t rootInterface = -1;
    // Runs once a game (not lobby) login hands over, after the root, before
    // the session reads: what the server sends as the player enters the world.
    std::function<void(GameSession&)> afterGameLogin{};
    // Every session's client packets, on its reader's thread.
    std::function<void(GameSession&, const ReceivedPacket&)> onPacket{};
};

class GameServer {
public:
    explicit GameServer(GameServerOptions options = {});
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds 127.0.0.1 and starts accepting; false when the port is taken.
    bool Start();
    void Stop();
    uint16_t Port() const { return port_; }

    // The sessions that finished their login, oldest first.
    std::vector<std::shared_ptr<GameSession>> Sessions();
    // Waits for the n-th session (1 = the first) to start.
    std::shared_ptr<GameSession> WaitForSession(size_t n, int timeoutMs);
    uint32_t LinksAccepted() const { return linksAccepted_; }

private:
    void AcceptLoop();
    void RunLink(int fd);

    GameServerOptions options_;
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<uint32_t> linksAccepted_{0};
    std::thread acceptThread_;
    // Guards sessions_, links_ and the threads; waiters wait on changed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<GameSession>> sessions_;
    std::vector<std::shared_ptr<PeerSocket>> openPeers_;
    std::vector<std::thread> linkThreads_;
};

}  // namespace gameserver
