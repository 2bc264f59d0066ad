// A peer's network address: IPv4 or IPv6 bytes with their kind. The key of the
// ping results and what a socket stream records of the peer it reached.
#pragma once

#include <cstdint>
#include <cstring>

namespace kel {

struct NetAddress {
    static constexpr uint8_t kIpv4 = 0;
    static constexpr uint8_t kIpv6 = 1;

    uint8_t kind = kIpv4;
    uint8_t bytes[16] = {};

    // IPv4 addresses order as unsigned 32-bit values of their four bytes.
    bool operator<(const NetAddress& other) const {
        if (kind != other.kind) return kind < other.kind;
        return std::memcmp(bytes, other.bytes, kind == kIpv4 ? 4 : 16) < 0;
    }
    bool operator==(const NetAddress& other) const {
        return kind == other.kind && std::memcmp(bytes, other.bytes, kind == kIpv4 ? 4 : 16) == 0;
    }
};

}  // namespace kel
