// The server link: packet queue, flush, close, raw hand-shake bytes and the
// worker-side connect with its time-out.
#include "net/protocol/server_connection.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "net/socket/connection_worker.h"

namespace kel {

namespace {

SharedRef<SocketStream> OpenGameSocket(const char* host, uint16_t port, const ConnectLimit* limit = nullptr) {
    char endpoint[300];
    std::snprintf(endpoint, sizeof endpoint, "%s:%u", host, static_cast<unsigned>(port));
    SharedRef<SocketStream> socket = ResolveAndConnect(endpoint, 1048576, 10240, 131072, 8192, true, limit);
    // The main thread flushes this link: a peer that stops reading must not hold it.
    if (socket) socket->nonBlockingSends = true;
    return socket;
}

}  // namespace

struct ServerConnection::PendingConnect {
    std::mutex mutex;  // guards done, abandoned and socket between the job and the main thread
    bool done = false;
    bool abandoned = false;
    // Read by the job's connect between its polls: set, the connect gives up.
    std::atomic<bool> giveUp{false};
    SharedRef<SocketStream> socket;
    std::chrono::steady_clock::time_point deadline;
    // When the job's connect returned; one that failed at or past the
    // deadline ran out of time, whichever side noticed first.
    std::chrono::steady_clock::time_point endedAt;
};

ServerConnection::ServerConnection() : readBuffer(kReadBufferSize) {
    std::memset(readBuffer.Data(), 0, kReadBufferSize);
}

ServerConnection::~ServerConnection() {
    if (pending_) {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->abandoned = true;
    }
    // Every connect still running gives up within one poll slice, timed out
    // ones included, so the join below is short.
    for (const std::shared_ptr<PendingConnect>& job : jobs_)
        job->giveUp.store(true, std::memory_order_release);
    if (ownWorker_) ownWorker_->Stop();
}

void ServerConnection::Connect(const char* host, uint16_t port) {
    outCipher_.reset();
    inCipher_.reset();
    stalledFlushes_ = 0;
    socket_ = OpenGameSocket(host, port);
    if (!socket_ || socket_->state != SocketStream::kConnected) Close();
}

void ServerConnection::BeginConnect(const char* host, uint16_t port, int32_t timeoutMs,
                                    ConnectionWorker* worker) {
    outCipher_.reset();
    inCipher_.reset();
    Close();
    if (pending_) {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->abandoned = true;
        pending_->giveUp.store(true, std::memory_order_release);
    }
    auto pending = std::make_shared<PendingConnect>();
    pending->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pending_ = pending;
    // Jobs that ended let go of their record; the rest are told at destruction.
    std::erase_if(jobs_, [](const std::shared_ptr<PendingConnect>& job) {
        std::lock_guard<std::mutex> lock(job->mutex);
        return job->done;
    });
    jobs_.push_back(pending);
    if (!worker) {
        if (!ownWorker_) ownWorker_ = ConnectionWorker::Make();
        worker = ownWorker_.Get();
    }
    std::string hostText(host);
    worker->Queue("connect", {[pending, hostText, port, timeoutMs] {
                      // The job ends at the same deadline the main thread
                      // polls against, so a silent host never keeps a thread.
                      ConnectLimit limit;
                      limit.timeoutMs = timeoutMs;
                      limit.abandoned = &pending->giveUp;
                      SharedRef<SocketStream> socket = OpenGameSocket(hostText.c_str(), port, &limit);
                      std::lock_guard<std::mutex> lock(pending->mutex);
                      pending->done = true;
                      pending->endedAt = std::chrono::steady_clock::now();
                      // A connect nobody waits for any more is closed here.
                      if (!pending->abandoned) pending->socket = std::move(socket);
                  }});
}

ConnectProgress ServerConnection::PollConnect() {
    if (!pending_)
        return socket_ ? (IsConnected() ? ConnectProgress::Connected : ConnectProgress::Failed)
                       : ConnectProgress::Idle;
    std::shared_ptr<PendingConnect> pending = pending_;
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->done) {
        if (std::chrono::steady_clock::now() < pending->deadline) return ConnectProgress::Pending;
        pending->abandoned = true;
        pending->giveUp.store(true, std::memory_order_release);
        lock.unlock();
        pending_.reset();
        return ConnectProgress::TimedOut;
    }
    SharedRef<SocketStream> socket = std::move(pending->socket);
    // The job times itself from a clock read in whole milliseconds when it
    // starts, so its own time-out can end just before the deadline kept here:
    // a time-out all the same, not a refusal.
    const bool late = pending->endedAt >= pending->deadline || (socket && socket->lastError == ETIMEDOUT);
    lock.unlock();
    pending_.reset();
    socket_ = std::move(socket);
    if (!socket_ || socket_->state != SocketStream::kConnected) {
        Close();
        return late ? ConnectProgress::TimedOut : ConnectProgress::Failed;
    }
    return ConnectProgress::Connected;
}

void ServerConnection::Attach(SharedRef<SocketStream> socket) {
    Close();
    socket_ = std::move(socket);
    if (socket_) socket_->nonBlockingSends = true;
    opcode = -1;
    size = -1;
    needOpcodeByte = true;
    payloadReady = false;
}

bool ServerConnection::IsConnected() const {
    return socket_ && socket_->state == SocketStream::kConnected;
}

uint64_t ServerConnection::BytesAvailable() {
    if (!IsConnected()) return 0;
    // Login bytes the kernel could not take at once go out while the reply is awaited.
    if (socket_->PendingBytes() > 0) socket_->Flush();
    return IsConnected() ? socket_->Available() : 0;
}

ByteBuffer& ServerConnection::Read(uint32_t n) {
    if (n > kReadBufferSize) n = kReadBufferSize;
    readBuffer.SetPosition(0);
    uint64_t got = IsConnected() ? socket_->Receive(readBuffer.Data(), n) : 0;
    readBuffer.SetPosition(got == n ? 0 : got);
    return readBuffer;
}

uint64_t ServerConnection::ReceiveRaw(void* destination, uint64_t n) {
    return IsConnected() ? socket_->Receive(destination, n) : 0;
}

bool ServerConnection::SendRaw(const void* bytes, uint64_t n) {
    if (!IsConnected()) return false;
    if (socket_->Send(bytes, n) != static_cast<int64_t>(n)) return false;
    socket_->Flush();
    return IsConnected();
}

void ServerConnection::InstallCiphers(const uint32_t seed[4]) {
    uint32_t inSeed[4];
    for (int i = 0; i < 4; ++i) inSeed[i] = seed[i] + 50;
    auto out = std::make_unique<IsaacCipher>();
    out->Init(seed);
    auto in = std::make_unique<IsaacCipher>();
    in->Init(inSeed);
    InstallCiphers(std::move(out), std::move(in));
}

void ServerConnection::InstallCiphers(std::unique_ptr<IsaacCipher> out, std::unique_ptr<IsaacCipher> in) {
    outCipher_ = std::move(out);
    inCipher_ = std::move(in);
    // A new link starts between packets.
    opcode = -1;
    size = -1;
    needOpcodeByte = true;
    payloadReady = false;
}

const SharedRef<ClientPacket>& ServerConnection::QueuePacket(const SharedRef<ClientPacket>& packet) {
    packet->length = static_cast<int32_t>(packet->buffer.Position());
    packet->buffer.SetPosition(0);
    queuedBytes_ += packet->length;
    sendQueue_.push_back(packet);
    return packet;
}

bool ServerConnection::Flush() {
    if (!socket_) return false;
    if (sendQueue_.empty() && socket_->PendingBytes() == 0) return true;
    if (socket_->state != SocketStream::kConnected) return false;
    while (!sendQueue_.empty()) {
        SharedRef<ClientPacket> packet = sendQueue_.front();
        if (packet->length > 0) {
            int64_t sent = socket_->Send(packet->buffer.Data(), static_cast<uint64_t>(packet->length));
            // Refused: the packet stays first and goes out on a later flush.
            if (sent != packet->length) break;
        }
        sentBytes += packet->length;
        queuedBytes_ -= packet->length;
        sendQueue_.pop_front();
    }
    const uint64_t waiting = socket_->PendingBytes();
    socket_->Flush();
    if (socket_->state != SocketStream::kConnected) return true;  // seen as lost on the next flush
    // A peer that takes nothing for as long as the login's longest wait has
    // stopped reading: the link is given up rather than kept filling.
    if (waiting == 0 || socket_->PendingBytes() < waiting) {
        stalledFlushes_ = 0;
        return true;
    }
    if (++stalledFlushes_ <= kSendStallFlushes) return true;
    Logger::Instance().Log(
        "server link: %s:%u has taken no bytes for %d ticks (%llu bytes waiting); the link is closed",
        socket_->connection.peerText.CStr(), static_cast<unsigned>(socket_->connection.port),
        kSendStallFlushes, static_cast<unsigned long long>(waiting + queuedBytes_));
    stalledFlushes_ = 0;
    socket_->Close();
    return false;
}

void ServerConnection::Close() {
    if (socket_) {
        Flush();
        opcode = -1;
        payloadReady = false;
        retries = 0;
        idleRetries = 0;
        socket_->Close();
        socket_ = nullptr;
        sendQueue_.clear();
        queuedBytes_ = 0;
    }
    sentBytes = 0;
    receivedBytes = 0;
    stalledFlushes_ = 0;
}

void ServerConnection::SetSocketAside() {
    previousSocket_ = std::move(socket_);
    socket_ = nullptr;
    opcode = -1;
    payloadReady = false;
    retries = 0;
    idleRetries = 0;
    sendQueue_.clear();
    queuedBytes_ = 0;
    stalledFlushes_ = 0;
}

SharedRef<ServerConnection> MakeServerConnection() {
    return MakeShared<ServerConnection>();
}

}  // namespace kel
