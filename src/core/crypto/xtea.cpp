// The published XTEA rounds; the key word of each half-round is chosen by the
// running sum, as the cipher defines.
#include "core/crypto/xtea.h"

namespace kel {

namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;

// Assembled byte by byte, so the result does not depend on the host's byte order.
uint32_t LoadBig(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void StoreBig(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// Works in place on each 8-byte block independently, so equal blocks under one key give equal
// output. A tail of up to 7 bytes stays as it was: of 20 bytes, 16 are encrypted.
void XteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t v0 = LoadBig(bytes + at);
        uint32_t v1 = LoadBig(bytes + at + 4);
        uint32_t sum = 0;
        for (int i = 0; i < 32; ++i) {
            // The sum advances between the half-rounds: the first round uses key[0] at sum 0, then
            // key[3] at 0x9E3779B9.
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += kDelta;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        StoreBig(bytes + at, v0);
        StoreBig(bytes + at + 4, v1);
    }
}

void XteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t v0 = LoadBig(bytes + at);
        uint32_t v1 = LoadBig(bytes + at + 4);
        // Wraps modulo 2^32 to 0xC6EF3720, the sum encryption ends on.
        uint32_t sum = kDelta * 32u;
        for (int i = 0; i < 32; ++i) {
            // Half-rounds are undone last first: v1 needs the v0 and sum that encryption used for
            // it.
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= kDelta;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        StoreBig(bytes + at, v0);
        StoreBig(bytes + at + 4, v1);
    }
}

}  // namespace kel
