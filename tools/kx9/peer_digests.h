// Digests the kx9 indexes carry, computed with the reference libraries: zlib's
// CRC-32 and OpenSSL's Whirlpool (legacy provider). Also forges a change of
// bytes that keeps the CRC-32, for a server that sends a wrong digest only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kx9/wire_bytes.h"

namespace kel::kx9peer {

using Digest = std::array<uint8_t, 64>;

uint32_t Crc32(const uint8_t* data, size_t size);
inline uint32_t Crc32(const Bytes& b) {
    return Crc32(b.data(), b.size());
}

// Loads OpenSSL's default and legacy providers once; Whirlpool lives in legacy.
void LoadOpenSslProviders();

Digest Whirlpool(const uint8_t* data, size_t size);
inline Digest Whirlpool(const Bytes& b) {
    return Whirlpool(b.data(), b.size());
}

// Rewrites the 4 bytes at `at` (at + 4 <= size) so that the CRC-32 of the
// whole range becomes `crc` again after the caller changed other bytes.
void PatchForCrc(uint8_t* data, size_t size, size_t at, uint32_t crc);

}  // namespace kel::kx9peer
