// The request side of the update link: an urgent and a normal queue of
// outstanding requests, each sent once per connection as 6 bytes, and the
// reassembly of responses that arrive as containers cut into blocks of
// 102,400 bytes, interleaved between requests. Worker thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class SocketStream;

// Called once with the complete response: (archive, group, response, body, urgent).
using Kx9ResponseCallback =
    std::function<void(uint32_t, uint32_t, const SharedRef<ByteBuffer>&, ByteBuffer&, bool)>;

struct Kx9TcpEntry {
    int32_t key = 0;  // group << 8 | archive; queues sort by this signed value
    uint32_t archive = 0;
    uint32_t group = 0;
    uint8_t urgent = 0;
    uint32_t trailerLength = 0;  // zero bytes kept after the container
    ByteBuffer body;
    uint8_t priority = 0;
    Kx9ResponseCallback callback;
    // Being assembled; its position is the number of bytes written so far.
    // It grows as bytes arrive and has the full length once complete.
    SharedRef<ByteBuffer> response;
    uint64_t responseLength = 0;  // container and trailer, as the header declares
    uint8_t sent = 0;
};

class Kx9TcpRequester {
public:
    static constexpr uint32_t kBlockBytes = 102400;
    static constexpr size_t kQueueLimit = 500;
    static constexpr uint32_t kMaxReceivePasses = 500;

    Kx9TcpRequester();

    // True when queued or already covered, false when its queue is full.
    bool Request(uint32_t archive, uint32_t group, uint32_t trailerLength, bool urgent,
                 const Kx9ResponseCallback& callback, ByteBuffer&& body, uint8_t priority);
    // Sends every unsent request, urgent queue first, then flushes.
    void SendStep();
    // Reads what is available; false when the connection must be dropped and
    // made again (the socket is closed then).
    bool ReceiveStep(uint64_t nowMs);
    // After a handshake: partial responses dropped, every entry unsent.
    void ResetAfterHandshake();
    // Sends one of the link's 6-byte control messages into the socket.
    void SendControl(const uint8_t (&message)[6]);

    void SetSocket(const SharedRef<SocketStream>& socket);
    SocketStream* Socket() const { return socket_.Get(); }
    void DropSocket();

    const Vector<Kx9TcpEntry>& UrgentQueue() const { return urgent_; }
    const Vector<Kx9TcpEntry>& NormalQueue() const { return normal_; }
    bool HasEntries() const { return !urgent_.Empty() || !normal_.Empty(); }
    // Every entry, urgent first, in send order: what a replacing requester
    // must take over so nothing the client counts as outstanding is lost.
    Vector<Kx9TcpEntry> TakeEntries();

    uint64_t lastActivityMs = 0;

private:
    static Kx9TcpEntry* Find(Vector<Kx9TcpEntry>& queue, int32_t key);
    static void Remove(Vector<Kx9TcpEntry>& queue, int32_t key);
    static void Insert(Vector<Kx9TcpEntry>& queue, Kx9TcpEntry&& entry);
    void CompleteResponse(Kx9TcpEntry& entry);
    // Makes room for `need` bytes of the response, at most its declared length.
    static void GrowResponse(Kx9TcpEntry& entry, uint64_t need);
    void CloseForResync();

    Vector<Kx9TcpEntry> urgent_;
    Vector<Kx9TcpEntry> normal_;
    SharedRef<SocketStream> socket_;
    uint8_t request_[6] = {};
    uint8_t responseHeader_[5] = {};
    uint32_t responseHeaderCount_ = 0;
    uint8_t containerHeader_[5] = {};
    uint32_t containerHeaderCount_ = 0;
    uint32_t blockCount_ = 0;
    int32_t currentKey_ = -1;
    Vector<Kx9TcpEntry>* currentQueue_ = nullptr;
};

}  // namespace kel
