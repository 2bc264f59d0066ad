// CRC-32 of IEEE 802.3 as zlib computes it (reflected, initial value all ones,
// final complement). Every download is checked with it before anything else, so
// it runs table-driven over 8 bytes a step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// The CRC-32 of count bytes; 0 for none.
uint32_t Crc32(const void* data, size_t count);

// Continues a CRC over more bytes: Crc32Update(Crc32(a), b) = Crc32(a then b).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t count);

}  // namespace kel
