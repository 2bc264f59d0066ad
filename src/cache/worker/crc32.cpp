// CRC-32 two ways. The table kernel is slicing-by-8: eight tables built once,
// each step folds 8 input bytes. The carry-less multiply kernel keeps four
// 128-bit lanes, folds each forward over 64 bytes a step, folds the lanes into
// one, and ends with a Barrett reduction; the constants are powers of x modulo
// the reflected polynomial 0x1DB710641. Lengths below 64 and the tail under 16
// bytes go through the tables. The kernel is chosen once by a processor check.
#include "cache/worker/crc32.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Works on the inverted register, as the folding kernel does.
uint32_t TableKernel(uint32_t c, const uint8_t* p, size_t count) {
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
    return c;
}

#if defined(__x86_64__)

constexpr size_t kClmulMinimum = 64;

// count is a multiple of 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulKernel(uint32_t c, const uint8_t* p, size_t count) {
    // x^(4*128+64) and x^(4*128) modulo P (folding a lane 512 bits forward),
    // then the same for 128 bits, x^64 for the last 64-bit fold, and P with
    // its Barrett quotient.
    const __m128i fold4 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i fold1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    p += 64;
    count -= 64;

    while (count >= 64) {
        const __m128i y1 = _mm_clmulepi64_si128(x1, fold4, 0x00);
        const __m128i y2 = _mm_clmulepi64_si128(x2, fold4, 0x00);
        const __m128i y3 = _mm_clmulepi64_si128(x3, fold4, 0x00);
        const __m128i y4 = _mm_clmulepi64_si128(x4, fold4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, fold4, 0x11);
        x2 = _mm_clmulepi64_si128(x2, fold4, 0x11);
        x3 = _mm_clmulepi64_si128(x3, fold4, 0x11);
        x4 = _mm_clmulepi64_si128(x4, fold4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        count -= 64;
    }

    // Four lanes into one.
    for (const __m128i next : {x2, x3, x4}) {
        const __m128i y = _mm_clmulepi64_si128(x1, fold1, 0x00);
        x1 = _mm_clmulepi64_si128(x1, fold1, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), y);
    }
    while (count >= 16) {
        const __m128i y = _mm_clmulepi64_si128(x1, fold1, 0x00);
        x1 = _mm_clmulepi64_si128(x1, fold1, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))), y);
        p += 16;
        count -= 16;
    }

    // 128 bits to 64, then 64 to 32 by Barrett reduction.
    __m128i y = _mm_clmulepi64_si128(x1, fold1, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), y);
    y = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00);
    x1 = _mm_xor_si128(x1, y);
    y = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
    y = _mm_clmulepi64_si128(_mm_and_si128(y, low32), barrett, 0x00);
    x1 = _mm_xor_si128(x1, y);
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool CpuHasClmul() {
    // The check may run from a static initializer, before libgcc's own.
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#else

constexpr size_t kClmulMinimum = 0;

uint32_t ClmulKernel(uint32_t c, const uint8_t*, size_t) {
    return c;
}

bool CpuHasClmul() {
    return false;
}

#endif

uint32_t RunKernel(Crc32Kernel kernel, uint32_t crc, const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    if (kernel == Crc32Kernel::kClmul && count >= kClmulMinimum) {
        const size_t folded = count & ~size_t{15};
        c = ClmulKernel(c, p, folded);
        p += folded;
        count -= folded;
    }
    return ~TableKernel(c, p, count);
}

Crc32Kernel CheckedKernel() {
    return CpuHasClmul() ? Crc32Kernel::kClmul : Crc32Kernel::kTable;
}

// Read on every call from any thread; relaxed is enough, both kernels agree.
// Zero (the table) until static initialization has run.
std::atomic<Crc32Kernel> gKernel{CheckedKernel()};

}  // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t count) {
    return RunKernel(gKernel.load(std::memory_order_relaxed), crc, data, count);
}

uint32_t Crc32(const void* data, size_t count) {
    return Crc32Update(0, data, count);
}

Crc32Kernel Crc32ActiveKernel() {
    return gKernel.load(std::memory_order_relaxed);
}

bool Crc32ClmulSupported() {
    return CpuHasClmul();
}

void Crc32ForceTable(bool force) {
    gKernel.store(force ? Crc32Kernel::kTable : CheckedKernel(), std::memory_order_relaxed);
}

uint32_t Crc32UpdateWith(Crc32Kernel kernel, uint32_t crc, const void* data, size_t count) {
    return RunKernel(kernel, crc, data, count);
}

}  // namespace kel
