// XTEA with big-endian halves.
#include "gameserver/login_ciphers.h"

namespace kel::gameserver {

namespace {

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// Works in place on whole eight-byte blocks and leaves a tail of up to seven bytes as it came: of
// 20 bytes, 16 are decrypted.
void LoginXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t y = Get32(bytes + at), z = Get32(bytes + at + 4);
        // This is 32 times the step 0x9E3779B9 modulo 2^32, the value at which encryption ends, so
        // the rounds run backwards and sum returns to 0.
        uint32_t sum = 0xC6EF3720u;
        for (int i = 0; i < 32; ++i) {
            z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
            sum -= 0x9E3779B9u;
            y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        }
        Put32(bytes + at, y);
        Put32(bytes + at + 4, z);
    }
}

// The exact inverse of LoginXteaDecrypt under the same key: y changes before z here and after it
// there. Callers that need the whole buffer covered must pad it to a multiple of eight.
void LoginXteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t y = Get32(bytes + at), z = Get32(bytes + at + 4);
        uint32_t sum = 0;
        for (int i = 0; i < 32; ++i) {
            y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
            sum += 0x9E3779B9u;
            z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        }
        Put32(bytes + at, y);
        Put32(bytes + at + 4, z);
    }
}

}  // namespace kel::gameserver
