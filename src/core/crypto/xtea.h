// XTEA over byte ranges: 64-bit blocks as two big-endian words, 32 cycles,
// delta 0x9E3779B9. The login blocks, the web sign-in's answers and the
// account requests use it; a trailing part shorter than a block stays plain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Enciphers each whole 8-byte block of bytes[0, length) in place.
void XteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);
// Deciphers each whole 8-byte block of bytes[0, length) in place.
void XteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);

}  // namespace kel
