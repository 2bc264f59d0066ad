// Fixtures of the texture tests: a group source holding container files in
// memory (with groups that are "not downloaded yet" on demand), and decoders
// of the block formats, written from the format descriptions apart from the
// builder's encoders, to say what a driver's decoded read-back must hold.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "asset/texture/texture_group_source.h"
#include "core/memory/shared_block.h"
#include "gamedata/texture_encoders.h"

namespace kel::test {

// Serves texture groups from memory and works out, apart from the code under test, which pixels a
// block-compressed level must decode to. A test stores container bytes under an (archive, group)
// key and may also list the key in `pending` to have the group reported as not yet loaded.
// PatternImage makes the pixels to encode. DecodeLevel walks a level block by block, picks the
// decoder for the format and copies each 4x4 result into a row-major RGBA image. Each block
// decoder reads a fixed 8 or 16 bytes and writes 64, so the caller must supply whole blocks.
class MemoryTextureSource final : public TextureGroupSource {
public:
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group) override {
        ++asks;
        const auto key = std::make_pair(archive, group);
        // `pending` wins over `files`: a group listed in both stays kNotYet until the test erases
        // its key.
        if (pending.count(key) != 0) return LoadStatus::kNotYet;
        return files.count(key) != 0 ? LoadStatus::kReady : LoadStatus::kFailed;
    }
    // Looks at `files` alone, so a pending group with stored bytes is still handed out here. When
    // the key is missing, `out` keeps its old value.
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group) override {
        auto it = files.find(std::make_pair(archive, group));
        if (it == files.end()) return LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(it->second.size());
        std::copy(it->second.begin(), it->second.end(), out->Data());
        return LoadStatus::kReady;
    }
    void Put(uint32_t archive, uint32_t group, std::vector<uint8_t> bytes) {
        files[std::make_pair(archive, group)] = std::move(bytes);
    }

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> files;
    std::set<std::pair<uint32_t, uint32_t>> pending;
    // Counts the calls of EnsureGroupLoaded whatever they answer; RequestFile is not counted.
    int asks = 0;
};

// An image whose texels all differ, so a misplaced texel shows.
inline gamedata::RgbaImage PatternImage(uint32_t w, uint32_t h, uint32_t seed, bool alpha = false) {
    gamedata::RgbaImage image;
    image.width = w;
    image.height = h;
    image.texels.resize(size_t{w} * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* t = &image.texels[(size_t{y} * w + x) * 4];
            // The cast keeps the low eight bits, so red repeats every 16 columns: with seed 0,
            // columns 1 and 17 both store 16. Blue repeats only every 32 and still tells them
            // apart, 8 against 136 in row 0.
            t[0] = static_cast<uint8_t>(x * 16 + seed * 3);
            t[1] = static_cast<uint8_t>(y * 16 + seed * 5);
            t[2] = static_cast<uint8_t>((x ^ y) * 8 + seed * 7);
            t[3] = alpha ? static_cast<uint8_t>(255 - (x + y) * 9) : 255;
        }
    return image;
}

inline std::array<int, 3> Expand565(uint16_t v) {
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    // The top bits are repeated below, so the range ends exactly at 0 and 255: red 31 gives 248 |
    // 7 = 255, red 16 gives 128 | 4 = 132.
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// BC1 colour block into 16 RGBA texels, row-major; `alphaMode` lets c0 <= c1
// read as three colours and transparent black.
inline void DecodeBc1(const uint8_t* b, uint8_t* out, bool alphaMode) {
    const uint16_t c0 = static_cast<uint16_t>(b[0] | b[1] << 8), c1 = static_cast<uint16_t>(b[2] | b[3] << 8);
    const auto a = Expand565(c0), z = Expand565(c1);
    int palette[4][4];
    for (int k = 0; k < 3; ++k) {
        palette[0][k] = a[k];
        palette[1][k] = z[k];
        // The order of the raw 16-bit endpoints selects the mode. For channel ends 255 and 0, four
        // colours add 170 and 85, three colours add 127.
        if (c0 > c1 || !alphaMode) {
            palette[2][k] = (2 * a[k] + z[k]) / 3;
            palette[3][k] = (a[k] + 2 * z[k]) / 3;
        } else {
            palette[2][k] = (a[k] + z[k]) / 2;
            palette[3][k] = 0;
        }
    }
    for (int p = 0; p < 4; ++p) palette[p][3] = 255;
    // Must follow the loop above, which sets all four alphas to 255.
    if (c0 <= c1 && alphaMode) palette[3][3] = 0;
    const uint32_t bits = uint32_t{b[4]} | uint32_t{b[5]} << 8 | uint32_t{b[6]} << 16 | uint32_t{b[7]} << 24;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(palette[(bits >> (2 * i)) & 3][k]);
}

inline void DecodeBc3(const uint8_t* b, uint8_t* out) {
    // Colour goes first because DecodeBc1 also writes alpha 255, which the last loop then
    // replaces. BC3 colour is read as four colours whatever the endpoint order.
    DecodeBc1(b + 8, out, false);
    const int a0 = b[0], a1 = b[1];
    int palette[8] = {a0, a1};
    if (a0 > a1) {
        // Six steps between the ends: 240 and 100 give 220 at index 2 and 120 at index 7.
        for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) palette[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
    uint64_t bits = 0;
    // Joined low byte first, since a 3-bit index can cross bytes: texel 2 takes bits 6 to 8.
    for (int i = 0; i < 6; ++i) bits |= uint64_t{b[2 + i]} << (8 * i);
    for (int i = 0; i < 16; ++i) out[i * 4 + 3] = static_cast<uint8_t>(palette[(bits >> (3 * i)) & 7]);
}

// ETC2 RGBA8: the EAC alpha block, then a colour block in the individual or
// differential form (the forms whose bases stay in range).
inline void DecodeEtc2(const uint8_t* b, uint8_t* out) {
    static const int eac[16][8] = {
        {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
        {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
        {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
        {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
        {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
        {-3, -5, -7, -9, 2, 4, 6, 8}};
    static const int etc[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    uint64_t abits = 0;
    // High byte first, the reverse of BC3, so texel 0 has the top three of the 48 bits.
    for (int i = 0; i < 6; ++i) abits = abits << 8 | b[2 + i];
    const int alphaBase = b[0], mult = b[1] >> 4, table = b[1] & 15;
    const uint8_t* c = b + 8;
    const bool diff = (c[3] & 2) != 0, flip = (c[3] & 1) != 0;
    int base1[3], base2[3];
    for (int k = 0; k < 3; ++k) {
        if (diff) {
            const int v = c[k] >> 3;
            int d = c[k] & 7;
            // The 3-bit step is signed: 6 means -2. With v = 20 the bases become 165 and, from 18,
            // 148.
            if (d >= 4) d -= 8;
            base1[k] = (v << 3) | (v >> 2);
            base2[k] = ((v + d) << 3) | ((v + d) >> 2);
        } else {
            base1[k] = (c[k] >> 4) * 17;
            base2[k] = (c[k] & 15) * 17;
        }
    }
    const int t1 = c[3] >> 5, t2 = (c[3] >> 2) & 7;
    const uint32_t bits = uint32_t{c[4]} << 24 | uint32_t{c[5]} << 16 | uint32_t{c[6]} << 8 | c[7];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            // ETC2 numbers texels down the columns while the output runs along rows: x = 1, y = 2
            // is index 6 but lands at byte 36.
            const int i = x * 4 + y;
            const bool second = flip ? y >= 2 : x >= 2;
            const int* base = second ? base2 : base1;
            const int t = second ? t2 : t1;
            const int index = ((bits >> (16 + i)) & 1) << 1 | ((bits >> i) & 1);
            // The high index bit is the sign and the low one picks the larger step: table 0 gives
            // 2, 8, -2, -8.
            const int mod = index == 0 ? etc[t][0] : index == 1 ? etc[t][1] : index == 2 ? -etc[t][0] : -etc[t][1];
            uint8_t* o = out + (y * 4 + x) * 4;
            for (int k = 0; k < 3; ++k) o[k] = static_cast<uint8_t>(clamp(base[k] + mod));
            const int ai = static_cast<int>((abits >> (45 - 3 * i)) & 7);
            o[3] = static_cast<uint8_t>(clamp(alphaBase + eac[table][ai] * mult));
        }
}

enum class Blocks { Bc1, Bc3, Etc2 };

// A whole level of blocks into RGBA texels of `w` x `h`.
inline std::vector<uint8_t> DecodeLevel(const uint8_t* blocks, uint32_t w, uint32_t h, Blocks format) {
    // Rounds up, so a level 5 texels wide has two blocks per row and a 1x1 level still has one.
    const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    const size_t blockBytes = format == Blocks::Bc1 ? 8 : 16;
    std::vector<uint8_t> out(size_t{w} * h * 4);
    uint8_t texels[64];
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* block = blocks + (size_t{by} * bw + bx) * blockBytes;
            if (format == Blocks::Bc1)
                DecodeBc1(block, texels, true);
            else if (format == Blocks::Bc3)
                DecodeBc3(block, texels);
            else
                DecodeEtc2(block, texels);
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    // Blocks at the right and bottom edges carry padding: at w = 5 the second
                    // block keeps only its first column.
                    if (bx * 4 + x >= w || by * 4 + y >= h) continue;
                    std::copy_n(&texels[(y * 4 + x) * 4], 4, &out[((by * 4 + y) * size_t{w} + bx * 4 + x) * 4]);
                }
        }
    return out;
}

}  // namespace kel::test
