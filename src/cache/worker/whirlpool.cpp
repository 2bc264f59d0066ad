// Whirlpool on eight 64-bit lookup tables. Each table entry is one S-box output
// times a row of the circulant MDS matrix cir(1, 1, 4, 1, 8, 5, 2, 9) over
// GF(2^8) mod x^8 + x^4 + x^3 + x^2 + 1; the S-box is built from the E and R
// 4-bit mini-boxes. Rows of the 8x8 state are 64-bit words, first byte high.
// On x86-64 the block function is built a second time in assembly, walked by
// input row so that the eight output rows stay in registers; where the
// processor has AVX-512 (BW, VBMI), a third form keeps the state in one vector
// register and needs no tables. A processor check picks one.
#include "cache/worker/whirlpool.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Unrolled, the sanitizers' check of every table read takes the compiler
// about ten times as long as the rest of the file; the checked builds hash
// the same bytes without the unrolling.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KEL_WHIRLPOOL_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KEL_WHIRLPOOL_CHECKED 1
#endif
#endif
#if defined(KEL_WHIRLPOOL_CHECKED)
#define KEL_WHIRLPOOL_UNROLL(n)
#else
#define KEL_WHIRLPOOL_PRAGMA(text) _Pragma(#text)
#define KEL_WHIRLPOOL_UNROLL(n) KEL_WHIRLPOOL_PRAGMA(GCC unroll n)
#endif

namespace kel {
namespace {

constexpr int kRounds = 10;

constexpr uint8_t kMiniE[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3,
                                0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
constexpr uint8_t kMiniR[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF,
                                0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
        b >>= 1;
    }
    return r;
}

struct WhirlpoolTables {
    uint64_t c[8][256];
    uint64_t rc[kRounds];

    constexpr WhirlpoolTables() : c{}, rc{} {
        uint8_t inverseE[16] = {};
        for (int i = 0; i < 16; ++i) inverseE[kMiniE[i]] = static_cast<uint8_t>(i);
        uint8_t sbox[256] = {};
        for (int u = 0; u < 256; ++u) {
            uint8_t a = kMiniE[u >> 4];
            uint8_t b = inverseE[u & 0xF];
            uint8_t r = kMiniR[a ^ b];
            sbox[u] = static_cast<uint8_t>((kMiniE[a ^ r] << 4) | inverseE[b ^ r]);
        }
        constexpr uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
        for (int x = 0; x < 256; ++x) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k) v = (v << 8) | GfMul(sbox[x], row[k]);
            for (int t = 0; t < 8; ++t) c[t][x] = t == 0 ? v : (v >> (8 * t)) | (v << (64 - 8 * t));
        }
        // Round constant r: the S-box outputs 8r .. 8r+7 in the first row.
        for (int r = 0; r < kRounds; ++r) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k) v = (v << 8) | sbox[8 * r + k];
            rc[r] = v;
        }
    }
};

// On a cache-line boundary: the 16 KiB of tables placed off it ran the block
// function three times slower on the processors measured.
alignas(64) constexpr WhirlpoolTables kTables;

// One application of the round function (S-box, column shift, row mix) to
// the state in; the column shift is folded into which row each byte comes from.
// Unrolled whole: the indexes become constants and the state stays in registers.
__attribute__((always_inline)) inline void RoundFunction(const uint64_t in[8], uint64_t out[8]) {
    const auto& c = kTables.c;
    KEL_WHIRLPOOL_UNROLL(8)
    for (int i = 0; i < 8; ++i) {
        out[i] = c[0][in[i & 7] >> 56] ^ c[1][(in[(i - 1) & 7] >> 48) & 0xFF] ^
                 c[2][(in[(i - 2) & 7] >> 40) & 0xFF] ^ c[3][(in[(i - 3) & 7] >> 32) & 0xFF] ^
                 c[4][(in[(i - 4) & 7] >> 24) & 0xFF] ^ c[5][(in[(i - 5) & 7] >> 16) & 0xFF] ^
                 c[6][(in[(i - 6) & 7] >> 8) & 0xFF] ^ c[7][in[(i - 7) & 7] & 0xFF];
    }
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

#if defined(__x86_64__)
// Input row `off` (a byte offset) of the state at %[s]: its bytes from the low
// end feed the accumulators named t7 .. t0 through tables 7 .. 0, two bytes a
// shift through %al and %ah, each lookup one load folded into its xor.
#define KEL_WHIRLPOOL_ROW(off, t7, t6, t5, t4, t3, t2, t1, t0)               \
    "movq " off "(%[s]), %%rax\n\t"                                          \
    "movzbl %%al, %%edi\n\t"                                                 \
    "xorq 14336(%[tab],%%rdi,8), %[" t7 "]\n\t"                              \
    "movzbl %%ah, %%edx\n\t"                                                 \
    "xorq 12288(%[tab],%%rdx,8), %[" t6 "]\n\t"                              \
    "shrq $16, %%rax\n\t"                                                    \
    "movzbl %%al, %%edi\n\t"                                                 \
    "xorq 10240(%[tab],%%rdi,8), %[" t5 "]\n\t"                              \
    "movzbl %%ah, %%edx\n\t"                                                 \
    "xorq 8192(%[tab],%%rdx,8), %[" t4 "]\n\t"                               \
    "shrq $16, %%rax\n\t"                                                    \
    "movzbl %%al, %%edi\n\t"                                                 \
    "xorq 6144(%[tab],%%rdi,8), %[" t3 "]\n\t"                               \
    "movzbl %%ah, %%edx\n\t"                                                 \
    "xorq 4096(%[tab],%%rdx,8), %[" t2 "]\n\t"                               \
    "shrq $16, %%rax\n\t"                                                    \
    "movzbl %%al, %%edi\n\t"                                                 \
    "xorq 2048(%[tab],%%rdi,8), %[" t1 "]\n\t"                               \
    "movzbl %%ah, %%edx\n\t"                                                 \
    "xorq (%[tab],%%rdx,8), %[" t0 "]\n\t"

// s = the round function of s, xored into a (which comes in holding what is
// to be added), written back over s. In place is safe: every row of s is read
// before the first is written. Byte 7 - t of row j feeds output row j + t
// through table t, which folds the column shift into the accumulator chosen.
// The stores are the assembly's own: the compiler would pair them into
// vector stores, which the next round's row loads could not be forwarded from.
// A memory clobber rather than a memory operand: unoptimised builds run out
// of registers for the operand's address.
__attribute__((always_inline)) inline void X86Round(uint64_t s[8], uint64_t a[8]) {
    uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5], a6 = a[6], a7 = a[7];
    asm volatile(KEL_WHIRLPOOL_ROW("0", "a7", "a6", "a5", "a4", "a3", "a2", "a1", "a0")
        KEL_WHIRLPOOL_ROW("8", "a0", "a7", "a6", "a5", "a4", "a3", "a2", "a1")
        KEL_WHIRLPOOL_ROW("16", "a1", "a0", "a7", "a6", "a5", "a4", "a3", "a2")
        KEL_WHIRLPOOL_ROW("24", "a2", "a1", "a0", "a7", "a6", "a5", "a4", "a3")
        KEL_WHIRLPOOL_ROW("32", "a3", "a2", "a1", "a0", "a7", "a6", "a5", "a4")
        KEL_WHIRLPOOL_ROW("40", "a4", "a3", "a2", "a1", "a0", "a7", "a6", "a5")
        KEL_WHIRLPOOL_ROW("48", "a5", "a4", "a3", "a2", "a1", "a0", "a7", "a6")
        KEL_WHIRLPOOL_ROW("56", "a6", "a5", "a4", "a3", "a2", "a1", "a0", "a7")
        "movq %[a0], 0(%[s])\n\t"
        "movq %[a1], 8(%[s])\n\t"
        "movq %[a2], 16(%[s])\n\t"
        "movq %[a3], 24(%[s])\n\t"
        "movq %[a4], 32(%[s])\n\t"
        "movq %[a5], 40(%[s])\n\t"
        "movq %[a6], 48(%[s])\n\t"
        "movq %[a7], 56(%[s])\n\t"
        : [a0] "+r"(a0), [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3), [a4] "+r"(a4), [a5] "+r"(a5),
          [a6] "+r"(a6), [a7] "+r"(a7)
        : [s] "r"(s), [tab] "r"(&kTables.c[0][0])
        : "rax", "rdi", "rdx", "cc", "memory");
}
#undef KEL_WHIRLPOOL_ROW

// The ten rounds on the key and the state.
struct X86Rounds {
    __attribute__((always_inline)) void operator()(uint64_t k[8], uint64_t state[8]) const {
        for (int r = 0; r < kRounds; ++r) {
            uint64_t constant[8] = {kTables.rc[r], 0, 0, 0, 0, 0, 0, 0};
            X86Round(k, constant);
            X86Round(state, k);
        }
    }
};
#endif

}  // namespace

void Whirlpool::Reset() {
    std::memset(hash_, 0, sizeof hash_);
    buffered_ = 0;
    length_ = 0;
}

namespace {

// The ten rounds on the key and the state, through RoundFunction.
struct PortableRounds {
    __attribute__((always_inline)) void operator()(uint64_t k[8], uint64_t state[8]) const {
        uint64_t next[8];
        KEL_WHIRLPOOL_UNROLL(10)
        for (int r = 0; r < kRounds; ++r) {
            RoundFunction(k, next);
            next[0] ^= kTables.rc[r];
            std::memcpy(k, next, sizeof next);
            RoundFunction(state, next);
            for (int i = 0; i < 8; ++i) state[i] = next[i] ^ k[i];
        }
    }
};

template <typename Rounds>
__attribute__((always_inline)) inline void BlockFunction(uint64_t hash[8], const uint8_t* block) {
    uint64_t m[8];
    uint64_t k[8];
    uint64_t state[8];
    for (int i = 0; i < 8; ++i) {
        m[i] = LoadBigEndian64(block + 8 * i);
        k[i] = hash[i];
        state[i] = m[i] ^ k[i];
    }
    Rounds()(k, state);
    // Miyaguchi-Preneel: the block and the old chaining value both go back in.
    for (int i = 0; i < 8; ++i) hash[i] ^= state[i] ^ m[i];
}

void PortableBlocks(uint64_t hash[8], const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) BlockFunction<PortableRounds>(hash, blocks + 64 * i);
}

#if defined(__x86_64__)
void X86Blocks(uint64_t hash[8], const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) BlockFunction<X86Rounds>(hash, blocks + 64 * i);
}

// The whole 8x8 state in one 512-bit register, byte 8i + j holding row i,
// column j (the message's own byte order). The S-box runs as its mini-boxes
// through byte shuffles, the column shift is one byte permutation, and the
// row mix multiplies rows rotated within their 64-bit lanes by the matrix
// coefficients, built from doublings.
#define KEL_WHIRLPOOL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct NibbleBoxes {
    uint8_t e[16];
    uint8_t eShifted[16];  // E, in the high nibble
    uint8_t eInverse[16];
    uint8_t r[16];

    constexpr NibbleBoxes() : e{}, eShifted{}, eInverse{}, r{} {
        for (int i = 0; i < 16; ++i) {
            e[i] = kMiniE[i];
            eShifted[i] = static_cast<uint8_t>(kMiniE[i] << 4);
            eInverse[kMiniE[i]] = static_cast<uint8_t>(i);
            r[i] = kMiniR[i];
        }
    }
};

constexpr NibbleBoxes kNibbleBoxes;

// A 16-entry table in each 128-bit lane, as the byte shuffle reads it.
KEL_WHIRLPOOL_AVX512 inline __m512i Broadcast16(const uint8_t (&table)[16]) {
    alignas(64) uint8_t lanes[64];
    for (int i = 0; i < 64; ++i) lanes[i] = table[i & 15];
    return _mm512_load_si512(lanes);
}

KEL_WHIRLPOOL_AVX512 inline __m512i Double(__m512i v) {
    // Times x modulo x^8 + x^4 + x^3 + x^2 + 1.
    const __mmask64 high = _mm512_movepi8_mask(v);
    return _mm512_xor_si512(_mm512_add_epi8(v, v), _mm512_maskz_mov_epi8(high, _mm512_set1_epi8(0x1D)));
}

// Each 64-bit lane (one row) rotated up by `bits`: column j moves to j + bits/8.
// The zero-masked form: the unmasked one trips -Wmaybe-uninitialized in GCC 12.
template <int bits>
KEL_WHIRLPOOL_AVX512 inline __m512i RotateLanes(__m512i v) {
    return _mm512_maskz_rol_epi64(0xFF, v, bits);
}

struct Avx512Round {
    __m512i e, eShifted, eInverse, r, low, shift;

    KEL_WHIRLPOOL_AVX512 Avx512Round()
        : e(Broadcast16(kNibbleBoxes.e)),
          eShifted(Broadcast16(kNibbleBoxes.eShifted)),
          eInverse(Broadcast16(kNibbleBoxes.eInverse)),
          r(Broadcast16(kNibbleBoxes.r)),
          low(_mm512_set1_epi8(0x0F)) {
        // Row i, column j takes row i - j of the same column.
        alignas(64) uint8_t from[64];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 8; ++j) from[8 * i + j] = static_cast<uint8_t>(8 * ((i - j) & 7) + j);
        shift = _mm512_load_si512(from);
    }

    KEL_WHIRLPOOL_AVX512 __m512i operator()(__m512i x) const {
        const __m512i a = _mm512_shuffle_epi8(e, _mm512_and_si512(_mm512_srli_epi16(x, 4), low));
        const __m512i b = _mm512_shuffle_epi8(eInverse, _mm512_and_si512(x, low));
        const __m512i t = _mm512_shuffle_epi8(r, _mm512_xor_si512(a, b));
        x = _mm512_or_si512(_mm512_shuffle_epi8(eShifted, _mm512_xor_si512(a, t)),
                            _mm512_shuffle_epi8(eInverse, _mm512_xor_si512(b, t)));
        x = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, shift, x);  // zero-masked, as above
        // Column j gains coefficient c[d] times column j - d, c = 1 1 4 1 8 5 2 9.
        const __m512i x2 = Double(x);
        const __m512i x4 = Double(x2);
        const __m512i x8 = Double(x4);
        const __m512i x5 = _mm512_xor_si512(x4, x);
        const __m512i x9 = _mm512_xor_si512(x8, x);
        __m512i y = _mm512_ternarylogic_epi64(x, RotateLanes<8>(x), RotateLanes<16>(x4), 0x96);
        y = _mm512_ternarylogic_epi64(y, RotateLanes<24>(x), RotateLanes<32>(x8), 0x96);
        y = _mm512_ternarylogic_epi64(y, RotateLanes<40>(x5), RotateLanes<48>(x2), 0x96);
        return _mm512_xor_si512(y, RotateLanes<56>(x9));
    }
};

KEL_WHIRLPOOL_AVX512 void Avx512Blocks(uint64_t hash[8], const uint8_t* blocks, size_t count) {
    const Avx512Round round;
    // The chaining value's rows are words with column 0 high: swapped into
    // byte order once for the whole run.
    alignas(64) uint8_t swapOrder[64];
    for (int i = 0; i < 64; ++i) swapOrder[i] = static_cast<uint8_t>((i & ~7) | (7 - (i & 7)));
    const __m512i swap = _mm512_load_si512(swapOrder);
    __m512i constants[kRounds];
    for (int r = 0; r < kRounds; ++r)
        constants[r] = _mm512_maskz_set1_epi64(0x01, static_cast<int64_t>(__builtin_bswap64(kTables.rc[r])));
    __m512i h = _mm512_shuffle_epi8(_mm512_loadu_si512(hash), swap);
    for (size_t n = 0; n < count; ++n) {
        const __m512i m = _mm512_loadu_si512(blocks + 64 * n);
        __m512i k = h;
        __m512i state = _mm512_xor_si512(m, k);
        KEL_WHIRLPOOL_UNROLL(10)
        for (int r = 0; r < kRounds; ++r) {
            k = _mm512_xor_si512(round(k), constants[r]);
            state = _mm512_xor_si512(round(state), k);
        }
        h = _mm512_ternarylogic_epi64(h, state, m, 0x96);
    }
    _mm512_storeu_si512(hash, _mm512_shuffle_epi8(h, swap));
}

using BlocksFunction = void (*)(uint64_t*, const uint8_t*, size_t);

BlocksFunction KernelFunction(WhirlpoolKernel kernel) {
    switch (kernel) {
        case WhirlpoolKernel::kAvx512:
            return Avx512Blocks;
        case WhirlpoolKernel::kX86Table:
            return X86Blocks;
        default:
            return PortableBlocks;
    }
}

WhirlpoolKernel CheckedKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi"))
        return WhirlpoolKernel::kAvx512;
    return WhirlpoolKernel::kX86Table;
}

bool Supported(WhirlpoolKernel kernel) {
    if (kernel == WhirlpoolKernel::kAvx512) return CheckedKernel() == WhirlpoolKernel::kAvx512;
    return true;
}
#else
using BlocksFunction = void (*)(uint64_t*, const uint8_t*, size_t);

BlocksFunction KernelFunction(WhirlpoolKernel) {
    return PortableBlocks;
}

WhirlpoolKernel CheckedKernel() {
    return WhirlpoolKernel::kPortable;
}

bool Supported(WhirlpoolKernel kernel) {
    return kernel == WhirlpoolKernel::kPortable;
}
#endif

// Chosen once by the processor check; zero (the portable kernel) until static
// initialization has run. Read relaxed from any thread: all kernels agree.
std::atomic<WhirlpoolKernel> gKernel{CheckedKernel()};

void RunBlocks(uint64_t hash[8], const uint8_t* blocks, size_t count) {
    KernelFunction(gKernel.load(std::memory_order_relaxed))(hash, blocks, count);
}

}  // namespace

void Whirlpool::ProcessBlock(const uint8_t* block) {
    RunBlocks(hash_, block, 1);
}

void Whirlpool::Update(const void* data, size_t count) {
    if (count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    length_ += count;
    if (buffered_ != 0) {
        size_t take = 64 - buffered_ < count ? 64 - buffered_ : count;
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        count -= take;
        if (buffered_ < 64) return;
        ProcessBlock(buffer_);
        buffered_ = 0;
    }
    if (count >= 64) {
        RunBlocks(hash_, p, count / 64);
        p += count & ~size_t{63};
        count &= 63;
    }
    if (count != 0) {
        std::memcpy(buffer_, p, count);
        buffered_ = count;
    }
}

void Whirlpool::Final(uint8_t digest[kDigestSize]) {
    // One 1 bit, zeros up to 32 bytes before a block's end, then the 256-bit
    // big-endian bit length.
    buffer_[buffered_++] = 0x80;
    if (buffered_ > 32) {
        std::memset(buffer_ + buffered_, 0, 64 - buffered_);
        ProcessBlock(buffer_);
        buffered_ = 0;
    }
    std::memset(buffer_ + buffered_, 0, 64 - buffered_);
    const uint64_t bitsLow = length_ << 3;
    const uint64_t bitsHigh = length_ >> 61;
    for (int i = 0; i < 8; ++i) {
        buffer_[56 + i] = static_cast<uint8_t>(bitsLow >> (56 - 8 * i));
        buffer_[48 + i] = static_cast<uint8_t>(bitsHigh >> (56 - 8 * i));
    }
    ProcessBlock(buffer_);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 8; ++b) digest[8 * i + b] = static_cast<uint8_t>(hash_[i] >> (56 - 8 * b));
}

void Whirlpool::Digest(const void* data, size_t count, uint8_t digest[kDigestSize]) {
    Whirlpool hash;
    hash.Update(data, count);
    hash.Final(digest);
}

WhirlpoolKernel WhirlpoolActiveKernel() {
    return gKernel.load(std::memory_order_relaxed);
}

bool WhirlpoolKernelSupported(WhirlpoolKernel kernel) {
    return Supported(kernel);
}

void WhirlpoolForceKernel(WhirlpoolKernel kernel) {
    gKernel.store(Supported(kernel) ? kernel : CheckedKernel(), std::memory_order_relaxed);
}

void WhirlpoolUseCheckedKernel() {
    gKernel.store(CheckedKernel(), std::memory_order_relaxed);
}

}  // namespace kel
