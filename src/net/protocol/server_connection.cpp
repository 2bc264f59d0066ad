// The server link: packet queue, flush, close, raw hand-shake bytes and the
// worker-side connect with its time-out.
#include "net/protocol/server_connection.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "core/memory/shared_block.h"
#include "net/socket/connection_worker.h"

namespace kel {

namespace {

SharedRef<SocketStream> OpenGameSocket(const char* host, uint16_t port) {
    char endpoint[300];
    std::snprintf(endpoint, sizeof endpoint, "%s:%u", host, static_cast<unsigned>(port));
    return ResolveAndConnect(endpoint, 1048576, 10240, 131072, 8192, true);
}

}  // namespace

struct ServerConnection::PendingConnect {
    std::mutex mutex;  // guards done, abandoned and socket between the job and the main thread
    bool done = false;
    bool abandoned = false;
    SharedRef<SocketStream> socket;
    std::chrono::steady_clock::time_point deadline;
};

ServerConnection::ServerConnection() : readBuffer(kReadBufferSize) {
    std::memset(readBuffer.Data(), 0, kReadBufferSize);
}

ServerConnection::~ServerConnection() {
    if (pending_) {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->abandoned = true;
    }
    if (ownWorker_) ownWorker_->Stop();
}

void ServerConnection::Connect(const char* host, uint16_t port) {
    outCipher_.reset();
    inCipher_.reset();
    socket_ = OpenGameSocket(host, port);
    if (!socket_ || socket_->state != SocketStream::kConnected) Close();
}

void ServerConnection::BeginConnect(const char* host, uint16_t port, int32_t timeoutMs, ConnectionWorker* worker) {
    outCipher_.reset();
    inCipher_.reset();
    Close();
    if (pending_) {
        std::lock_guard<std::mutex> lock(pending_->mutex);
        pending_->abandoned = true;
    }
    auto pending = std::make_shared<PendingConnect>();
    pending->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pending_ = pending;
    if (!worker) {
        if (!ownWorker_) ownWorker_ = ConnectionWorker::Make();
        worker = ownWorker_.Get();
    }
    std::string hostText(host);
    worker->Queue("connect", {[pending, hostText, port] {
                      SharedRef<SocketStream> socket = OpenGameSocket(hostText.c_str(), port);
                      std::lock_guard<std::mutex> lock(pending->mutex);
                      pending->done = true;
                      // A connect nobody waits for any more is closed here.
                      if (!pending->abandoned) pending->socket = std::move(socket);
                  }});
}

ConnectProgress ServerConnection::PollConnect() {
    if (!pending_) return socket_ ? (IsConnected() ? ConnectProgress::Connected : ConnectProgress::Failed)
                                  : ConnectProgress::Idle;
    std::shared_ptr<PendingConnect> pending = pending_;
    std::unique_lock<std::mutex> lock(pending->mutex);
    if (!pending->done) {
        if (std::chrono::steady_clock::now() < pending->deadline) return ConnectProgress::Pending;
        pending->abandoned = true;
        lock.unlock();
        pending_.reset();
        return ConnectProgress::TimedOut;
    }
    SharedRef<SocketStream> socket = std::move(pending->socket);
    lock.unlock();
    pending_.reset();
    socket_ = std::move(socket);
    if (!socket_ || socket_->state != SocketStream::kConnected) {
        Close();
        return ConnectProgress::Failed;
    }
    return ConnectProgress::Connected;
}

bool ServerConnection::IsConnected() const { return socket_ && socket_->state == SocketStream::kConnected; }

uint64_t ServerConnection::BytesAvailable() { return IsConnected() ? socket_->Available() : 0; }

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
    if (sendQueue_.empty()) return true;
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
    socket_->Flush();
    return true;
}

void ServerConnection::Close() {
    if (socket_) {
        Flush();
        opcode = -1;
        payloadReady = false;
        socket_->Close();
        socket_ = nullptr;
        sendQueue_.clear();
        queuedBytes_ = 0;
    }
    sentBytes = 0;
    receivedBytes = 0;
}

SharedRef<ServerConnection> MakeServerConnection() { return MakeShared<ServerConnection>(); }

}  // namespace kel
