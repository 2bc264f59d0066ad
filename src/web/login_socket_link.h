// SocketLoginLink, a LoginLink on a plain non-blocking TCP socket: the
// connect runs in the background and is polled, reads take only what the
// kernel holds, and what a send leaves over waits for the next flush.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "web/login_link.h"

namespace kel {

// Main thread only.
class SocketLoginLink final : public LoginLink {
public:
    // The most the link reads ahead: the longest reply piece, a uint16 length
    // and its block, fits; a peer that sends more waits in the kernel.
    static constexpr size_t kMaxHeldBytes = 65536 + 2;

    SocketLoginLink() = default;
    ~SocketLoginLink() override { Close(); }
    SocketLoginLink(const SocketLoginLink&) = delete;
    SocketLoginLink& operator=(const SocketLoginLink&) = delete;

    void Connect(const char* host, uint16_t port) override;
    bool IsConnecting() override;
    bool IsConnected() override;
    void Close() override;
    size_t BytesAvailable() override;
    void Read(uint8_t* destination, size_t n) override;
    void ClearQueue() override { queue_.clear(); }
    void Queue(const uint8_t* bytes, size_t n) override { queue_.insert(queue_.end(), bytes, bytes + n); }
    bool Flush() override;
    void InstallCiphers(const uint32_t seed[4]) override;
    void DropCiphers() override {
        outCipher_.reset();
        inCipher_.reset();
    }
    IsaacCipher* InCipher() override { return inCipher_.get(); }
    IsaacCipher* OutCipher() { return outCipher_.get(); }

    int fd() const { return fd_; }

private:
    void Pump();
    void Fail();

    int fd_ = -1;
    bool connecting_ = false;
    bool connected_ = false;
    std::vector<uint8_t> in_;
    size_t inStart_ = 0;
    std::vector<uint8_t> queue_;
    std::unique_ptr<IsaacCipher> outCipher_;
    std::unique_ptr<IsaacCipher> inCipher_;
};

}  // namespace kel
