// ISAAC as its author published it, word by word.
#include "gameserver/isaac_stream.h"

namespace gameserver {

namespace {

// Each line folds one word into the next two, so the eight variables must be passed in the same
// order at each use. The arguments are evaluated many times and assigned to, so they have to be
// plain variables.
#define GS_MIX(a, b, c, d, e, f, g, h) \
    a ^= b << 11; d += a; b += c;      \
    b ^= c >> 2;  e += b; c += d;      \
    c ^= d << 8;  f += c; d += e;      \
    d ^= e >> 16; g += d; e += f;      \
    e ^= f << 10; h += e; f += g;      \
    f ^= g >> 4;  a += f; g += h;      \
    g ^= h << 8;  b += g; h += a;      \
    h ^= a >> 9;  c += h; a += b;

}  // namespace

IsaacStream::IsaacStream(const uint32_t seed[4]) {
    // The seed fills the first four result words and the other 252 keep the zero set in the class,
    // which pass 0 then reads as its source.
    for (int i = 0; i < 4; ++i) rsl_[i] = seed[i];
    uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x9e3779b9u;
    for (int i = 0; i < 4; ++i) { GS_MIX(a, b, c, d, e, f, g, h); }
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 1 runs over the state that pass 0 wrote, so that the late words of the state also
        // affect the early ones.
        const uint32_t* src = pass == 0 ? rsl_ : mem_;
        for (int i = 0; i < 256; i += 8) {
            a += src[i]; b += src[i + 1]; c += src[i + 2]; d += src[i + 3];
            e += src[i + 4]; f += src[i + 5]; g += src[i + 6]; h += src[i + 7];
            GS_MIX(a, b, c, d, e, f, g, h);
            mem_[i] = a; mem_[i + 1] = b; mem_[i + 2] = c; mem_[i + 3] = d;
            mem_[i + 4] = e; mem_[i + 5] = f; mem_[i + 6] = g; mem_[i + 7] = h;
        }
    }
    Generate();
    left_ = 256;
}

void IsaacStream::Generate() {
    c_ += 1;
    b_ += c_;
    for (int i = 0; i < 256; ++i) {
        // The old word has to be saved before mem_[i] is overwritten, because it picks the index
        // for y and is also added into b_ below.
        uint32_t x = mem_[i];
        switch (i & 3) {
            case 0: a_ ^= a_ << 13; break;
            case 1: a_ ^= a_ >> 6; break;
            case 2: a_ ^= a_ << 2; break;
            default: a_ ^= a_ >> 16; break;
        }
        a_ += mem_[(i + 128) & 255];
        uint32_t y = mem_[(x >> 2) & 255] + a_ + b_;
        mem_[i] = y;
        b_ = mem_[(y >> 10) & 255] + x;
        rsl_[i] = b_;
    }
}

uint32_t IsaacStream::Next() {
    if (left_ == 0) {
        Generate();
        left_ = 256;
    }
    // Words are handed out from the end of the batch, rsl_[255] first and rsl_[0] last, after
    // which the next call generates a new batch.
    return rsl_[--left_];
}

#undef GS_MIX

}  // namespace gameserver
