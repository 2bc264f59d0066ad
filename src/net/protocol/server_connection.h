// One TCP link to a lobby or game server as the packet layer sees it: the
// socket, the two opcode ciphers, the queue of client packets and the read
// buffer of the server packet being read. Connecting runs on a connection
// worker; the main thread polls it and never waits on the network.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/crypto/isaac.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "net/protocol/client_packet.h"
#include "platform/socket/socket_stream.h"

namespace kel {

class ConnectionWorker;

// Where a connect started with BeginConnect stands.
enum class ConnectProgress : int32_t { Idle, Pending, Connected, Failed, TimedOut };

// Main thread only; the connect job touches only its own pending record.
class ServerConnection {
public:
    static constexpr uint32_t kReadBufferSize = 50000;
    // Flushes in a row (one a tick) in which a peer with bytes waiting takes
    // none before the link is closed: 2,000 ticks, 40 s, the longest wait
    // of the login and the second connection.
    static constexpr int32_t kSendStallFlushes = 2000;

    ServerConnection();
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    // Connects on the calling thread ("%s:%u"); callers test IsConnected.
    // Frees both ciphers. Only workers and tests call it.
    void Connect(const char* host, uint16_t port);
    // Starts the connect on worker (a worker of the link's own when null) and
    // returns at once; PollConnect hands the socket over.
    void BeginConnect(const char* host, uint16_t port, int32_t timeoutMs, ConnectionWorker* worker = nullptr);
    // Installs the socket once the job finished; TimedOut once the time-out
    // passed first (the late socket is then closed by the job).
    ConnectProgress PollConnect();

    // Takes a socket connected elsewhere (a local pair in the fuzz runs).
    void Attach(SharedRef<SocketStream> socket);

    bool IsConnected() const;
    uint64_t BytesAvailable();
    // Receives up to n bytes into the start of the read buffer; its position is
    // 0 when all n arrived, else the count received.
    ByteBuffer& Read(uint32_t n);
    // Raw bytes for the login hand-shake: up to n bytes, never blocks.
    uint64_t ReceiveRaw(void* destination, uint64_t n);
    // Raw bytes sent at once (the login blocks go out before any packet);
    // false when the link is down or the socket refused them.
    bool SendRaw(const void* bytes, uint64_t n);

    // The login's hand-over: outgoing opcodes coded with the seed words as they
    // are, incoming ones with each word plus 50.
    void InstallCiphers(const uint32_t seed[4]);
    void InstallCiphers(std::unique_ptr<IsaacCipher> out, std::unique_ptr<IsaacCipher> in);
    IsaacCipher* OutCipher() const { return outCipher_.get(); }
    IsaacCipher* InCipher() const { return inCipher_.get(); }

    // Queues the packet and fixes its length; it leaves at the next Flush.
    const SharedRef<ClientPacket>& QueuePacket(const SharedRef<ClientPacket>& packet);
    // Drops the packets queued and not yet sent (the login empties the queue
    // before its own bytes, so nothing queued earlier leaves with plain opcodes).
    void ClearSendQueue() {
        sendQueue_.clear();
        queuedBytes_ = 0;
    }
    // Hands queued packets to the socket without waiting for the kernel;
    // false when no connected socket is there, or when the peer has taken
    // nothing for kSendStallFlushes flushes (the link is then closed, with a
    // log line).
    bool Flush();
    void Close();
    // The live socket moves to the previous-socket slot, open and unflushed
    // (releasing the one held there), and the live slot empties: the link
    // counts as lost while nothing reaches the peer.
    void SetSocketAside();
    // The socket a world switch set aside, until the game is entered again.
    SocketStream* PreviousSocket() const { return previousSocket_.Get(); }
    void ReleasePreviousSocket() { previousSocket_ = nullptr; }

    size_t QueuedPackets() const { return sendQueue_.size(); }
    int32_t QueuedBytes() const { return queuedBytes_; }
    SocketStream* Socket() const { return socket_.Get(); }

    // The server packet being read (the packet step's state between calls).
    int32_t opcode = -1;
    int32_t size = -1;
    bool needOpcodeByte = true;
    bool payloadReady = false;
    // Calls in a row the packet waiting now was answered Retry; of them, the
    // calls since anything it may need was last on its way, and the client
    // clock at the first of those.
    int32_t retries = 0;
    int32_t idleRetries = 0;
    int64_t retryingSinceMs = 0;
    ByteBuffer readBuffer;
    int32_t sentBytes = 0;
    int32_t receivedBytes = 0;

private:
    struct PendingConnect;

    SharedRef<SocketStream> socket_;
    SharedRef<SocketStream> previousSocket_;
    std::unique_ptr<IsaacCipher> outCipher_;
    std::unique_ptr<IsaacCipher> inCipher_;
    std::deque<SharedRef<ClientPacket>> sendQueue_;
    int32_t queuedBytes_ = 0;
    std::shared_ptr<PendingConnect> pending_;
    // Connect jobs that may still run, the timed-out ones too.
    std::vector<std::shared_ptr<PendingConnect>> jobs_;
    SharedRef<ConnectionWorker> ownWorker_;
    int32_t stalledFlushes_ = 0;
};

SharedRef<ServerConnection> MakeServerConnection();

}  // namespace kel
