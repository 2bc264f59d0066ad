// LoginLink, what the login steps need of a game or lobby link: a connect
// that never blocks, byte counts and exact reads, raw sends before the ciphers
// exist, and the two opcode ciphers the login installs at its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/crypto/isaac.h"

namespace kel {

// Main thread only.
class LoginLink {
public:
    virtual ~LoginLink() = default;

    // Starts a connect to host:port; the outcome shows in IsConnecting and IsConnected.
    virtual void Connect(const char* host, uint16_t port) = 0;
    virtual bool IsConnecting() = 0;
    virtual bool IsConnected() = 0;
    virtual void Close() = 0;
    // Bytes that Read can take now.
    virtual size_t BytesAvailable() = 0;
    // Takes exactly n bytes; the caller checked BytesAvailable.
    virtual void Read(uint8_t* destination, size_t n) = 0;
    // Drops what was queued and not sent.
    virtual void ClearQueue() = 0;
    virtual void Queue(const uint8_t* bytes, size_t n) = 0;
    // False when there is no connected socket.
    virtual bool Flush() = 0;

    // Both ciphers replace and free any earlier ones.
    void InstallCiphers(const uint32_t seed[4]) {
        uint32_t inSeed[4];
        for (int i = 0; i < 4; ++i) inSeed[i] = seed[i] + 50;
        outCipher = std::make_unique<IsaacCipher>();
        outCipher->Init(seed);
        inCipher = std::make_unique<IsaacCipher>();
        inCipher->Init(inSeed);
    }
    void DropCiphers() {
        outCipher.reset();
        inCipher.reset();
    }

    std::unique_ptr<IsaacCipher> outCipher;
    std::unique_ptr<IsaacCipher> inCipher;
};

}  // namespace kel
