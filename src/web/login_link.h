// LoginLink, what the login steps need of a game or lobby link: a connect
// that never blocks, byte counts and exact reads, raw sends before the ciphers
// exist, and the two opcode ciphers the login installs at its end.
#pragma once

#include <cstddef>
#include <cstdint>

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
    // A world switch keeps the live socket open in a spare slot, and the link
    // counts as lost. A link with no spare slot closes.
    virtual void SetSocketAside() { Close(); }
    // Bytes that Read can take now.
    virtual size_t BytesAvailable() = 0;
    // Takes exactly n bytes; the caller checked BytesAvailable.
    virtual void Read(uint8_t* destination, size_t n) = 0;
    // Drops what was queued and not sent.
    virtual void ClearQueue() = 0;
    virtual void Queue(const uint8_t* bytes, size_t n) = 0;
    // False when there is no connected socket.
    virtual bool Flush() = 0;

    // Both ciphers replace and free any earlier ones: outgoing from the seed
    // words, incoming from each word plus 50.
    virtual void InstallCiphers(const uint32_t seed[4]) = 0;
    virtual void DropCiphers() = 0;
    // The incoming cipher, which also deciphers the notice, the token grant
    // and the trust value; null before the ciphers are installed.
    virtual IsaacCipher* InCipher() = 0;
};

}  // namespace kel
