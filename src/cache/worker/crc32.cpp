// Slicing-by-8 CRC-32: eight tables built once, each step folds 8 input bytes.
#include "cache/worker/crc32.h"

#include <cstring>

namespace kel {
namespace {

struct Crc32Tables {
    uint32_t t[8][256];

    constexpr Crc32Tables() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};

constexpr Crc32Tables kTables;

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    while (count >= 8) {
        uint32_t lo;
        uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        lo ^= c;
        c = kTables.t[7][lo & 0xFF] ^ kTables.t[6][(lo >> 8) & 0xFF] ^ kTables.t[5][(lo >> 16) & 0xFF] ^
            kTables.t[4][lo >> 24] ^ kTables.t[3][hi & 0xFF] ^ kTables.t[2][(hi >> 8) & 0xFF] ^
            kTables.t[1][(hi >> 16) & 0xFF] ^ kTables.t[0][hi >> 24];
        p += 8;
        count -= 8;
    }
    while (count-- != 0) c = kTables.t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32(const void* data, size_t count) {
    return Crc32Update(0, data, count);
}

}  // namespace kel
