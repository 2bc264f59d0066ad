// ISAAC as its author published it: the golden-ratio start mixed four times,
// two passes over the seed and the state, then one generation.
#include "core/crypto/isaac.h"

#include <cstring>

namespace kel {

namespace {

struct MixWords {
    uint32_t w[8];

    void Mix() {
        uint32_t& a = w[0];
        uint32_t& b = w[1];
        uint32_t& c = w[2];
        uint32_t& d = w[3];
        uint32_t& e = w[4];
        uint32_t& f = w[5];
        uint32_t& g = w[6];
        uint32_t& h = w[7];
        a ^= b << 11; d += a; b += c;
        b ^= c >> 2;  e += b; c += d;
        c ^= d << 8;  f += c; d += e;
        d ^= e >> 16; g += d; e += f;
        e ^= f << 10; h += e; f += g;
        f ^= g >> 4;  a += f; g += h;
        g ^= h << 8;  b += g; h += a;
        h ^= a >> 9;  c += h; a += b;
    }
    // Adds eight words of `from`, mixes, and stores the words in `to`.
    void Pass(const uint32_t* from, uint32_t* to) {
        for (int j = 0; j < 8; ++j) w[j] += from[j];
        Mix();
        std::memcpy(to, w, sizeof w);
    }
};

}  // namespace

void IsaacCipher::Init(const uint32_t seed[4]) {
    *this = IsaacCipher{};
    for (int i = 0; i < 4; ++i) results[i] = seed[i];
    MixWords mix;
    for (uint32_t& word : mix.w) word = 0x9E3779B9u;
    for (int i = 0; i < 4; ++i) mix.Mix();
    for (int i = 0; i < 256; i += 8) mix.Pass(&results[i], &memory[i]);
    for (int i = 0; i < 256; i += 8) mix.Pass(&memory[i], &memory[i]);
    Generate();
    count = 256;
}

void IsaacCipher::Generate() {
    c += 1;
    b += c;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t x = memory[i];
        switch (i & 3) {
            case 0: a ^= a << 13; break;
            case 1: a ^= a >> 6; break;
            case 2: a ^= a << 2; break;
            default: a ^= a >> 16; break;
        }
        a += memory[(i + 128) & 255];
        const uint32_t y = memory[(x >> 2) & 255] + a + b;
        memory[i] = y;
        b = memory[(y >> 10) & 255] + x;
        results[i] = b;
    }
}

}  // namespace kel
