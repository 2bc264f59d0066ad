// ISAAC as its author published it (results taken from the top of each
// batch down), XTEA with big-endian halves.
#include "gameserver/login_ciphers.h"

namespace kel::gameserver {

namespace {

#define MIX(a, b, c, d, e, f, g, h) \
    a ^= b << 11; d += a; b += c;   \
    b ^= c >> 2;  e += b; c += d;   \
    c ^= d << 8;  f += c; d += e;   \
    d ^= e >> 16; g += d; e += f;   \
    e ^= f << 10; h += e; f += g;   \
    f ^= g >> 4;  a += f; g += h;   \
    g ^= h << 8;  b += g; h += a;   \
    h ^= a >> 9;  c += h; a += b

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

LoginIsaac::LoginIsaac(const uint32_t seed[4]) {
    for (int i = 0; i < 4; ++i) rsl_[i] = seed[i];
    uint32_t a, b, c, d, e, f, g, h;
    a = b = c = d = e = f = g = h = 0x9e3779b9u;
    for (int i = 0; i < 4; ++i) { MIX(a, b, c, d, e, f, g, h); }
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t* src = pass == 0 ? rsl_ : mem_;
        for (int i = 0; i < 256; i += 8) {
            a += src[i]; b += src[i + 1]; c += src[i + 2]; d += src[i + 3];
            e += src[i + 4]; f += src[i + 5]; g += src[i + 6]; h += src[i + 7];
            MIX(a, b, c, d, e, f, g, h);
            mem_[i] = a; mem_[i + 1] = b; mem_[i + 2] = c; mem_[i + 3] = d;
            mem_[i + 4] = e; mem_[i + 5] = f; mem_[i + 6] = g; mem_[i + 7] = h;
        }
    }
    Refill();
    left_ = 256;
}

void LoginIsaac::Refill() {
    b_ += ++c_;
    for (int i = 0; i < 256; ++i) {
        const uint32_t x = mem_[i];
        switch (i & 3) {
            case 0: a_ ^= a_ << 13; break;
            case 1: a_ ^= a_ >> 6; break;
            case 2: a_ ^= a_ << 2; break;
            case 3: a_ ^= a_ >> 16; break;
        }
        a_ += mem_[(i + 128) & 255];
        const uint32_t y = mem_[(x >> 2) & 255] + a_ + b_;
        mem_[i] = y;
        b_ = mem_[(y >> 10) & 255] + x;
        rsl_[i] = b_;
    }
}

uint32_t LoginIsaac::Next() {
    if (left_ == 0) {
        Refill();
        left_ = 256;
    }
    return rsl_[--left_];
}

void LoginXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t y = Get32(bytes + at), z = Get32(bytes + at + 4);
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
