// ServerConnectionLink, the login's view of a game or lobby link of the
// packet layer: the connect runs on the link's connection worker and is
// polled, the login bytes go out raw, and the ciphers the login installs are
// the link's own, which the server packet step then uses.
#pragma once

#include <vector>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_connection.h"
#include "web/login_link.h"

namespace kel {

// Main thread only.
class ServerConnectionLink final : public LoginLink {
public:
    // How long a connect may take before the login counts it as failed.
    static constexpr int32_t kConnectTimeoutMs = 10000;

    explicit ServerConnectionLink(SharedRef<ServerConnection> connection) : connection_(std::move(connection)) {}

    void Connect(const char* host, uint16_t port) override;
    bool IsConnecting() override;
    bool IsConnected() override;
    void Close() override;
    void SetSocketAside() override;
    size_t BytesAvailable() override;
    void Read(uint8_t* destination, size_t n) override;
    // Both queues: the login's raw bytes and the packets queued on the connection.
    void ClearQueue() override {
        queue_.clear();
        connection_->ClearSendQueue();
    }
    void Queue(const uint8_t* bytes, size_t n) override { queue_.insert(queue_.end(), bytes, bytes + n); }
    bool Flush() override;
    void InstallCiphers(const uint32_t seed[4]) override { connection_->InstallCiphers(seed); }
    void DropCiphers() override { connection_->InstallCiphers(nullptr, nullptr); }
    IsaacCipher* InCipher() override { return connection_->InCipher(); }

    ServerConnection& Connection() { return *connection_; }

private:
    SharedRef<ServerConnection> connection_;
    bool connecting_ = false;
    std::vector<uint8_t> queue_;
};

}  // namespace kel
