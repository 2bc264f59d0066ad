// One client TCP connection as the polling loops want it: connects in its
// constructor, never blocks when reading (it asks the kernel for exactly what
// is waiting), keeps what it read in a receive ring, gathers outgoing bytes
// for one flush, and on the first hard error closes itself and drops to state 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/text/byte_buffer.h"
#include "core/text/string.h"
#include "platform/socket/net_address.h"

struct addrinfo;

namespace kel {

struct NetStats;

// The socket itself. fd -1 means no socket: 0 is a valid descriptor.
struct SocketConnection {
    int32_t fd = -1;
    int32_t socketType = 0;
    int32_t protocol = 0;
    String peerText;
    NetAddress peerAddress;
    uint16_t port = 0;  // host byte order
    bool connected = false;

    // True when a descriptor was open and closing it succeeded.
    bool Close();
};

// A connect that can be given up: it runs non-blocking and is polled in short
// slices, so a host that never answers holds its thread no longer than the
// deadline, or than the moment the owner sets `abandoned`.
struct ConnectLimit {
    int32_t timeoutMs = -1;                        // -1: no deadline
    const std::atomic<bool>* abandoned = nullptr;  // may be null
};

// Belongs to one thread at a time (the game connection's to the main thread,
// the update worker's to that worker); only the shared ping mutex is taken.
class SocketStream {
public:
    static constexpr uint32_t kClosed = 0;
    static constexpr uint32_t kConnecting = 1;
    static constexpr uint32_t kConnected = 2;

    // Resolves "host[:port]" and connects on the caller's thread; the result
    // is read from `state` (2 = connected) and `lastError`. A ring size of -1
    // gives no ring; a pending capacity of 0 or -1 reserves nothing. A buffer
    // request of -1 leaves the kernel's size. Without a limit the connect
    // blocks until the kernel gives up.
    SocketStream(const char* host, int32_t ringSize, int32_t pendingCapacity, int32_t receiveBufferRequest,
                 int32_t sendBufferRequest, bool buffered, const ConnectLimit* limit = nullptr);
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;
    ~SocketStream();

    // Connects to the first address of the list that accepts; false with
    // `error` set otherwise (EALREADY on an open socket).
    // ETIMEDOUT past the limit's deadline, ECANCELED once it was abandoned.
    bool Connect(const addrinfo* list, int32_t& error, int32_t receiveBufferRequest,
                 int32_t sendBufferRequest, const ConnectLimit* limit = nullptr);
    // Bytes accepted (buffered: all or nothing, pending never grows past its
    // reservation) or sent (direct).
    int64_t Send(const void* bytes, uint64_t length);
    // Sends the pending bytes; what the kernel did not take stays for the next
    // flush, so the peer never misses bytes from the middle of the stream.
    // With nonBlockingSends a full kernel buffer leaves them all pending.
    void Flush();
    // Copies at most n bytes into destination; never blocks.
    uint64_t Receive(void* destination, uint64_t n);
    // Copies at most n bytes of what the ring already holds; the kernel is
    // not asked, so a reader framing many small packets pays no system call
    // for the ones already read in.
    uint64_t ReceiveHeld(void* destination, uint64_t n);
    // Bytes that Receive could hand out now.
    uint64_t Available();
    // Round trip to the peer in ms, or -1 while unknown.
    int32_t GetPing();
    // Closes the socket and drops to state 0, as on a hard error; what the
    // ring and the pending buffer held is gone.
    void Close() { ResetOnError(); }

    uint32_t state = kConnecting;
    SocketConnection connection;
    int32_t ping = -1;
    bool buffered = true;
    // True: sends never wait for the kernel (the main thread's links); a
    // peer that stops reading then shows as pending bytes that do not drain.
    bool nonBlockingSends = false;
    int32_t lastError = 0;

    uint64_t RingCount() const { return count_; }
    uint64_t PendingBytes() const { return pendingUsed_; }

private:
    void ResetOnError();
    bool Open() const { return connection.fd != -1 && connection.connected; }
    void RefreshPing(bool create);
    // Waits for a non-blocking connect of the open descriptor; 0 once connected.
    int32_t AwaitConnect(const ConnectLimit& limit, int64_t deadlineMs);
    void AdoptPeer(const addrinfo& entry);
    uint64_t CopyOut(void* destination, uint64_t n, NetStats& stats);

    uint8_t* ring_ = nullptr;
    uint64_t ringBytes_ = 0;  // ring size + 1: one slot always stays free
    uint64_t readPos_ = 0;
    uint64_t writePos_ = 0;
    uint64_t count_ = 0;
    ByteBuffer chunk_;  // one kernel read; grown, never shrunk
    uint8_t* pending_ = nullptr;
    uint64_t pendingCapacity_ = 0;
    uint64_t pendingUsed_ = 0;
};

}  // namespace kel

namespace kel {

template <typename T>
class SharedRef;

// Makes a stream and connects it (see the constructor). The update worker asks
// for 4,194,304, 10,240, 1,048,576, 8,192, buffered; the game connection for
// 1,048,576, 10,240, 131,072, 8,192, buffered.
SharedRef<SocketStream> ResolveAndConnect(const char* host, int32_t ringSize, int32_t pendingCapacity,
                                          int32_t receiveBufferRequest, int32_t sendBufferRequest,
                                          bool buffered, const ConnectLimit* limit = nullptr);

}  // namespace kel
