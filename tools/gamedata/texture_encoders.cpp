// The builder's texture encoders. Written from the DDS and KTX 1.1 layouts and
// the block format descriptions, apart from the client's container readers;
// the block encoders pick endpoints from the block's own extremes and the
// nearest palette entry for each texel.
#include "gamedata/texture_encoders.h"

#include <json/json.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gamedata/image_encoders.h"
#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

void PutU32LE(kx9peer::Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The containers' own size fields are big-endian, while the fields inside the DDS and KTX files go
// through PutU32LE; mixing the two up yields sizes with reversed bytes.
void PutU32BE(kx9peer::Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rounds each channel to the nearest step instead of truncating: a grey of 128 gives (128 * 31 +
// 127) / 255 = 16 for red and blue and (128 * 63 + 127) / 255 = 32 for green.
uint16_t To565(const uint8_t* c) {
    return static_cast<uint16_t>(((c[0] * 31 + 127) / 255) << 11 | ((c[1] * 63 + 127) / 255) << 5 |
                                 ((c[2] * 31 + 127) / 255));
}
// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 255, 16
// becomes 132, and a green of 32 becomes 130.
std::array<int, 3> From565(uint16_t v) {
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return {(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
}

// Squared RGB distance, with the texel's alpha left out. The largest result is 3 * 255 * 255 =
// 195075, well inside an int.
int ColourDistance(const std::array<int, 3>& a, const uint8_t* b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// The colour half shared by BC1 and BC3: always the four-colour form, which
// both read the same way.
void EncodeColourBlock(const uint8_t* texels, uint8_t out[8]) {
    // The endpoints are the darkest and brightest texels by luma, kept in integers with weights
    // that sum to 1000. The starting limits guarantee that texel 0 sets both.
    int lo = 0, hi = 0, loLum = INT_MAX, hiLum = -1;
    for (int i = 0; i < 16; ++i) {
        const uint8_t* t = texels + i * 4;
        const int lum = t[0] * 299 + t[1] * 587 + t[2] * 114;
        if (lum < loLum) loLum = lum, lo = i;
        if (lum > hiLum) hiLum = lum, hi = i;
    }
    uint16_t c0 = To565(texels + hi * 4), c1 = To565(texels + lo * 4);
    // The larger 565 number must come first, since c0 > c1 is what selects the four-colour form in
    // BC1. Brightness does not settle that order: pure green is brighter than pure red, yet 0x07E0
    // is less than 0xF800, so that pair is swapped here.
    if (c0 < c1) std::swap(c0, c1);
    uint32_t indices = 0;
    // Equal endpoints need no search: the indices stay zero, and code 0 reads as c0 whichever form
    // the decoder picks.
    if (c0 != c1) {
        const auto a = From565(c0), b = From565(c1);
        std::array<std::array<int, 3>, 4> palette{};
        // The position in the palette is the code stored in the block: 0 and 1 are the endpoints,
        // 2 lies a third of the way from c0 to c1 and 3 two thirds. Channels of 255 and 0 give 170
        // and 85 between them. Measuring against the expanded 565 colours takes their rounding
        // into account.
        palette[0] = a;
        palette[1] = b;
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = (2 * a[k] + b[k]) / 3;
            palette[3][k] = (a[k] + 2 * b[k]) / 3;
        }
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestD = INT_MAX;
            for (int p = 0; p < 4; ++p) {
                const int d = ColourDistance(palette[p], texels + i * 4);
                if (d < bestD) bestD = d, best = p;
            }
            // Two bits a texel, texel 0 lowest, so each of the four index bytes written below
            // holds one row of the block.
            indices |= static_cast<uint32_t>(best) << (2 * i);
        }
    }
    out[0] = static_cast<uint8_t>(c0);
    out[1] = static_cast<uint8_t>(c0 >> 8);
    out[2] = static_cast<uint8_t>(c1);
    out[3] = static_cast<uint8_t>(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

// Each row is a small and a large brightness step. The row number is stored in the block as the
// table, so neither the order nor the values may change.
constexpr int kEtcModifiers[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
// The row number is the stored table and the column the stored 3-bit code; in each row the four
// negative steps come first.
constexpr int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

int Clamp255(int v) {
    return std::clamp(v, 0, 255);
}

// The EAC alpha block: the best table and multiplier around the middle value.
void EncodeEacAlpha(const uint8_t* texels, uint8_t out[8]) {
    // Only the alpha byte of each texel is read here; the colour half is encoded separately.
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) lo = std::min<int>(lo, texels[i * 4 + 3]), hi = std::max<int>(hi, texels[i * 4 + 3]);
    int base = hi, bestTable = 0, bestMult = 0;
    uint64_t bestIndices = 0;
    // A block with a single alpha value skips the search, since base already holds that value
    // exactly.
    if (lo != hi) {
        // The middle is rounded up, so 0 and 255 give 128. The steps of a table reach about as far
        // below the base as above it, which makes the middle a good centre.
        base = (lo + hi + 1) / 2;
        int bestError = INT_MAX;
        // Tries all 16 tables with multipliers 1 to 15, 240 pairs a block, and keeps the first one
        // with the smallest squared error.
        for (int t = 0; t < 16; ++t)
            for (int m = 1; m < 16; ++m) {
                int error = 0;
                uint64_t indices = 0;
                // EAC numbers its texels down the columns, so x is the outer loop although the
                // source texels are row-major. Swapping the loops would transpose the block's
                // alpha.
                for (int x = 0; x < 4; ++x)
                    for (int y = 0; y < 4; ++y) {
                        const int a = texels[(y * 4 + x) * 4 + 3];
                        int best = 0, bestD = INT_MAX;
                        for (int k = 0; k < 8; ++k) {
                            // The candidate is clamped as a decoder clamps it, so that the error
                            // is measured on the value that will be shown: base 128 with step 14
                            // and multiplier 15 gives 338, which counts as 255.
                            const int d = std::abs(Clamp255(base + kEacModifiers[t][k] * m) - a);
                            if (d < bestD) bestD = d, best = k;
                        }
                        error += bestD * bestD;
                        // Shifting left puts the first texel in the highest three of the 48 bits;
                        // the bytes are therefore written from the top one down.
                        indices = (indices << 3) | static_cast<uint64_t>(best);
                    }
                if (error < bestError) bestError = error, bestTable = t, bestMult = m, bestIndices = indices;
            }
    }
    out[0] = static_cast<uint8_t>(base);
    out[1] = static_cast<uint8_t>(bestMult << 4 | bestTable);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(bestIndices >> (8 * (5 - i)));
}

// One half (two columns) of an ETC1 differential block: its table and the
// texels' indices, against the half's 5-bit base colour.
int EncodeEtcHalf(const uint8_t* texels, int x0, const int base5[3], int& table, uint32_t& msb, uint32_t& lsb) {
    int base[3];
    // Widens the 5-bit base as the decoder will, so the search works on the colour the block
    // really reproduces: 12 becomes 99.
    for (int k = 0; k < 3; ++k) base[k] = (base5[k] << 3) | (base5[k] >> 2);
    int bestError = INT_MAX;
    for (int t = 0; t < 8; ++t) {
        int error = 0;
        uint32_t m = 0, l = 0;
        for (int x = x0; x < x0 + 2; ++x)
            for (int y = 0; y < 4; ++y) {
                const uint8_t* c = texels + (y * 4 + x) * 4;
                // The order is the index code itself: 0 adds the small step, 1 adds the large one,
                // 2 and 3 subtract them. The code's high bit is thus the sign and its low bit the
                // size, which are split into m and l below.
                const int mods[4] = {kEtcModifiers[t][0], kEtcModifiers[t][1], -kEtcModifiers[t][0],
                                     -kEtcModifiers[t][1]};
                int best = 0, bestD = INT_MAX;
                for (int i = 0; i < 4; ++i) {
                    int d = 0;
                    for (int k = 0; k < 3; ++k) {
                        // One step is added to all three channels, so a half can vary in
                        // brightness but keeps one base colour, except where clamping cuts a
                        // channel off.
                        const int v = Clamp255(base[k] + mods[i]) - c[k];
                        d += v * v;
                    }
                    if (d < bestD) bestD = d, best = i;
                }
                error += bestD;
                // Bits run down the columns over the whole block: x0 = 0 fills bits 0 to 7 and x0
                // = 2 fills bits 8 to 15, which lets the caller join both halves with a plain OR.
                const int bit = x * 4 + y;
                m |= static_cast<uint32_t>(best >> 1) << bit;
                l |= static_cast<uint32_t>(best & 1) << bit;
            }
        // The table and both bit masks must be replaced together, as the indices mean nothing
        // under another table. Table 0 is below INT_MAX in any case, so the outputs are set on
        // every call.
        if (error < bestError) bestError = error, table = t, msb = m, lsb = l;
    }
    return bestError;
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError("cannot read " + path.string());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

RgbaImage ReadPlainImage(const std::string& text) {
    std::istringstream in(text);
    std::string magic;
    in >> magic;
    if (magic != "P3" && magic != "P2") throw SourceError("an image must be a plain PPM (P3) or PGM (P2)");
    const bool grey = magic == "P2";
    // Reads the next number, skipping from a token that starts with # to the end of its line.
    // Running out of tokens throws, so a short image is never filled up with zeros.
    auto next = [&in]() {
        std::string token;
        while (in >> token) {
            if (token[0] != '#') return std::stol(token);
            std::string rest;
            std::getline(in, rest);
        }
        throw SourceError("the image ends early");
    };
    RgbaImage image;
    // A size of -1 turns into 4294967295 in the cast and is then turned down by the upper limit
    // below.
    image.width = static_cast<uint32_t>(next());
    image.height = static_cast<uint32_t>(next());
    const long maxValue = next();
    if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096 || maxValue <= 0 ||
        maxValue > 255)
        throw SourceError("the image's size or maximum value is out of range");
    image.texels.resize(size_t{image.width} * image.height * 4);
    for (size_t i = 0; i < size_t{image.width} * image.height; ++i) {
        for (int k = 0; k < 3; ++k) {
            // Scales the sample to 0..255, rounding down: 7 of a maximum of 15 becomes 119. A grey
            // image has one number a texel, so next() is called for the first channel alone and
            // the other two copy it.
            const long v = grey && k > 0 ? image.texels[i * 4] : next() * 255 / maxValue;
            image.texels[i * 4 + k] = static_cast<uint8_t>(v);
        }
        image.texels[i * 4 + 3] = 255;
    }
    return image;
}

std::vector<RgbaImage> MipChain(const RgbaImage& image) {
    std::vector<RgbaImage> chain{image};
    // Runs until both sides are 1, so a 64 x 64 image gives 7 levels and a 4 x 1 image gives 4 x
    // 1, 2 x 1 and 1 x 1.
    while (chain.back().width > 1 || chain.back().height > 1) {
        // This reference points into chain and may dangle after the push_back at the end of the
        // loop, so the new level has to be finished before it is added.
        const RgbaImage& from = chain.back();
        RgbaImage to;
        to.width = std::max(1u, from.width / 2);
        to.height = std::max(1u, from.height / 2);
        to.texels.resize(size_t{to.width} * to.height * 4);
        for (uint32_t y = 0; y < to.height; ++y)
            for (uint32_t x = 0; x < to.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    int sum = 0;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx) {
                            // Clamping matters once a side is down to 1: the same row or column is
                            // then read twice, and the divisor of 4 stays right.
                            const uint32_t sx = std::min(from.width - 1, x * 2 + dx);
                            const uint32_t sy = std::min(from.height - 1, y * 2 + dy);
                            sum += from.texels[(size_t{sy} * from.width + sx) * 4 + k];
                        }
                    // Adding 2 rounds to the nearest value: 0, 0, 255 and 255 give 512 / 4 = 128.
                    // Alpha is averaged like a colour channel and does not weight the colours.
                    to.texels[(size_t{y} * to.width + x) * 4 + k] = static_cast<uint8_t>((sum + 2) / 4);
                }
        chain.push_back(std::move(to));
    }
    return chain;
}

void EncodeBc1Block(const uint8_t* texels, uint8_t out[8]) {
    EncodeColourBlock(texels, out);
}

void EncodeBc3Block(const uint8_t* texels, uint8_t out[16]) {
    // The starting values are the reverse of the range, so the first texel replaces them;
    // afterwards a0 is the largest alpha and a1 the smallest.
    int a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) a0 = std::max<int>(a0, texels[i * 4 + 3]), a1 = std::min<int>(a1, texels[i * 4 + 3]);
    uint64_t indices = 0;
    // With equal ends the indices stay zero, and code 0 reads a0, which is the exact value.
    if (a0 != a1) {
        // Eight-value form (a0 > a1): codes 2..7 step from a0 towards a1.
        int palette[8] = {a0, a1};
        // For 255 and 0, code 2 is 6 * 255 / 7 = 218 and code 7 is 255 / 7 = 36.
        for (int i = 2; i < 8; ++i) palette[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestD = INT_MAX;
            for (int p = 0; p < 8; ++p) {
                const int d = std::abs(palette[p] - texels[i * 4 + 3]);
                if (d < bestD) bestD = d, best = p;
            }
            // Three bits a texel with texel 0 lowest, in row order and written low byte first: the
            // opposite of the EAC alpha block in both texel and byte order.
            indices |= static_cast<uint64_t>(best) << (3 * i);
        }
    }
    out[0] = static_cast<uint8_t>(a0);
    out[1] = static_cast<uint8_t>(a1);
    for (int i = 0; i < 6; ++i) out[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    EncodeColourBlock(texels, out + 8);
}

void EncodeEtc2Block(const uint8_t* texels, uint8_t out[16]) {
    // The alpha block takes bytes 0 to 7 and the colour block bytes 8 to 15.
    EncodeEacAlpha(texels, out);
    int base1[3], base2[3], delta[3];
    for (int k = 0; k < 3; ++k) {
        int left = 0, right = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) (x < 2 ? left : right) += texels[(y * 4 + x) * 4 + k];
        // Averages the half's eight texels and reduces the mean to 5 bits in a single rounding.
        // Eight reds of 100 give (800 * 31 + 1020) / 2040 = 12.
        base1[k] = (left * 31 + 8 * 255 / 2) / (8 * 255);
        const int wanted = (right * 31 + 8 * 255 / 2) / (8 * 255);
        // The second base lies within -4..3 of the first, so the block stays in
        // the differential form and never reads as one of ETC2's extra modes.
        delta[k] = std::clamp(wanted - base1[k], -4, 3);
        // The second half is encoded against the base the decoder will rebuild, not the wanted
        // one. With 12 on the left and 24 wanted on the right, the delta is cut to 3 and the base
        // is 15. As the result lies between two values in 0..31, it cannot leave that range, which
        // is what would select another mode.
        base2[k] = base1[k] + delta[k];
    }
    int t1 = 0, t2 = 0;
    uint32_t m1 = 0, l1 = 0, m2 = 0, l2 = 0;
    EncodeEtcHalf(texels, 0, base1, t1, m1, l1);
    EncodeEtcHalf(texels, 2, base2, t2, m2, l2);
    uint8_t* c = out + 8;
    // The mask keeps the delta as a 3-bit two's complement number, so -1 is stored as 7. A base of
    // 12 with a delta of 3 gives the byte 99.
    for (int k = 0; k < 3; ++k) c[k] = static_cast<uint8_t>(base1[k] << 3 | (delta[k] & 7));
    c[3] = static_cast<uint8_t>(t1 << 5 | t2 << 2 | 0x02);  // differential, not flipped
    // High index bits go in the upper 16 and low ones in the lower 16, and the word is stored top
    // byte first.
    const uint32_t bits = ((m1 | m2) << 16) | (l1 | l2);
    for (int i = 0; i < 4; ++i) c[4 + i] = static_cast<uint8_t>(bits >> (8 * (3 - i)));
}

kx9peer::Bytes EncodeBlocks(const RgbaImage& image, BlockFormat format) {
    // Rounds up to whole blocks: a side of 5 takes two blocks, and the 2 x 2 and 1 x 1 levels
    // still take one each.
    const uint32_t bw = (image.width + 3) / 4, bh = (image.height + 3) / 4;
    const size_t blockBytes = format == BlockFormat::Bc1 ? 8 : 16;
    kx9peer::Bytes out(size_t{bw} * bh * blockBytes);
    uint8_t texels[64];
    for (uint32_t by = 0; by < bh; ++by)
        for (uint32_t bx = 0; bx < bw; ++bx) {
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    // Repeats the last column or row: a level 2 texels wide reads columns 0, 1, 1,
                    // 1, so the padding brings no foreign colour into the endpoints.
                    const uint32_t sx = std::min(image.width - 1, bx * 4 + x);
                    const uint32_t sy = std::min(image.height - 1, by * 4 + y);
                    std::copy_n(&image.texels[(size_t{sy} * image.width + sx) * 4], 4, &texels[(y * 4 + x) * 4]);
                }
            uint8_t* block = &out[(size_t{by} * bw + bx) * blockBytes];
            if (format == BlockFormat::Bc1)
                EncodeBc1Block(texels, block);
            else if (format == BlockFormat::Bc3)
                EncodeBc3Block(texels, block);
            else
                EncodeEtc2Block(texels, block);
        }
    return out;
}

kx9peer::Bytes RawContainer(const std::vector<std::vector<RgbaImage>>& faces) {
    // The level count and size come from the first face alone, so the other faces must have chains
    // of the same shape. An empty list throws from at(), and the chain itself must not be empty.
    const auto& chain = faces.at(0);
    kx9peer::Bytes out{static_cast<uint8_t>(chain.size())};
    PutU32BE(out, chain[0].width);
    PutU32BE(out, chain[0].height);
    // Levels follow one another without sizes of their own, nor is the number of faces stored; a
    // reader has to know whether it expects a flat texture or a cube. A flat 64 x 64 texture with
    // 7 levels takes 9 + 5461 * 4 = 21853 bytes.
    for (const auto& face : faces)
        for (const auto& level : face) out.insert(out.end(), level.texels.begin(), level.texels.end());
    return out;
}

kx9peer::Bytes DdsFile(const std::vector<std::vector<RgbaImage>>& faces, BlockFormat format) {
    const auto& chain = faces.at(0);
    kx9peer::Bytes out{'D', 'D', 'S', ' '};
    // The size counts the 31 header words from this one on, without the four magic bytes, so the
    // block data starts at byte 128.
    PutU32LE(out, 124);                                      // dwSize
    PutU32LE(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, pixel format, mips, linear size
    PutU32LE(out, chain[0].height);
    PutU32LE(out, chain[0].width);
    // For a 64 x 64 level this is 16 * 16 blocks, hence 2048 bytes in BC1 and 4096 in BC3.
    PutU32LE(out, static_cast<uint32_t>(EncodeBlocks(chain[0], format).size()));  // linear size of level 0
    PutU32LE(out, 0);                                        // depth
    PutU32LE(out, static_cast<uint32_t>(chain.size()));      // mipmap count
    for (int i = 0; i < 11; ++i) PutU32LE(out, 0);           // reserved
    PutU32LE(out, 32);                                       // pixel format size
    PutU32LE(out, 0x4);                                      // DDPF_FOURCC
    // Every format other than Bc1 is labelled DXT5 here, so callers must pass Bc1 or Bc3.
    out.insert(out.end(), {'D', 'X', 'T', static_cast<uint8_t>(format == BlockFormat::Bc1 ? '1' : '5')});
    for (int i = 0; i < 5; ++i) PutU32LE(out, 0);            // bit count and masks
    const bool cube = faces.size() == 6;
    PutU32LE(out, 0x1000 | 0x400000 | 0x8);                  // texture, mipmap, complex
    PutU32LE(out, cube ? 0x200 | 0xFC00 : 0);                // cube map with all six faces
    for (int i = 0; i < 3; ++i) PutU32LE(out, 0);            // caps3, caps4, reserved
    // DDS keeps a face's whole chain together before the next face starts, so the face loop has to
    // be the outer one.
    for (const auto& face : faces)
        for (const auto& level : face) {
            const kx9peer::Bytes blocks = EncodeBlocks(level, format);
            out.insert(out.end(), blocks.begin(), blocks.end());
        }
    return out;
}

kx9peer::Bytes DdsContainer(const std::vector<std::vector<RgbaImage>>& faces, BlockFormat format) {
    const kx9peer::Bytes file = DdsFile(faces, format);
    // One leading zero byte, then the file's length. All faces share a single DDS file, unlike in
    // the KTX container.
    kx9peer::Bytes out{0};
    PutU32BE(out, static_cast<uint32_t>(file.size()));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

kx9peer::Bytes KtxFile(const std::vector<RgbaImage>& chain) {
    kx9peer::Bytes out{0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    // Readers compare this word to learn the byte order of the header, so it must be written in
    // the same order as the fields after it.
    PutU32LE(out, 0x04030201);  // endianness
    PutU32LE(out, 0);           // glType: compressed
    PutU32LE(out, 1);           // glTypeSize
    PutU32LE(out, 0);           // glFormat: compressed
    PutU32LE(out, 0x9278);      // GL_COMPRESSED_RGBA8_ETC2_EAC
    PutU32LE(out, 0x1908);      // GL_RGBA
    PutU32LE(out, chain[0].width);
    PutU32LE(out, chain[0].height);
    PutU32LE(out, 0);  // depth
    PutU32LE(out, 0);  // array elements
    PutU32LE(out, 1);  // faces: a cube is six files of one face each
    PutU32LE(out, static_cast<uint32_t>(chain.size()));
    // One key/value pair, padded to four bytes, so readers must skip it.
    const std::string pair("KTXorientation\0S=r,T=d", 23);
    kx9peer::Bytes kv;
    // The pair's own length leaves out the padding, while the total written to the header counts
    // it: 4 + 23 = 27 bytes are padded to 28.
    PutU32LE(kv, static_cast<uint32_t>(pair.size()));
    kv.insert(kv.end(), pair.begin(), pair.end());
    while (kv.size() % 4 != 0) kv.push_back(0);
    PutU32LE(out, static_cast<uint32_t>(kv.size()));
    out.insert(out.end(), kv.begin(), kv.end());
    for (const auto& level : chain) {
        const kx9peer::Bytes blocks = EncodeBlocks(level, BlockFormat::Etc2);
        // Each level is preceded by its size. The blocks are 16 bytes each, so the next size field
        // stays on a four-byte boundary without padding.
        PutU32LE(out, static_cast<uint32_t>(blocks.size()));
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    return out;
}

kx9peer::Bytes KtxContainer(const std::vector<std::vector<RgbaImage>>& faces) {
    // The leading byte is the number of faces, and each face follows as a length and a complete
    // KTX file with its own header and chain.
    kx9peer::Bytes out{static_cast<uint8_t>(faces.size())};
    for (const auto& face : faces) {
        const kx9peer::Bytes file = KtxFile(face);
        PutU32BE(out, static_cast<uint32_t>(file.size()));
        out.insert(out.end(), file.begin(), file.end());
    }
    return out;
}

namespace {

// One texture ready for encoding: a single chain when flat or six for a cube. The dds format
// applies to the DDS container only, as the other two have a fixed form.
struct ManifestTexture {
    uint32_t id = 0;
    std::vector<std::vector<RgbaImage>> faces;
    BlockFormat dds = BlockFormat::Bc1;
};

// The textures <dir>/textures/textures.json names, each read and its chain made.
std::vector<ManifestTexture> ReadTextureManifest(const std::string& dir) {
    const fs::path folder = fs::path(dir) / "textures";
    const fs::path manifest = folder / "textures.json";
    std::vector<ManifestTexture> out;
    // A set without textures is valid and gives an empty list, whereas a manifest that does not
    // parse throws.
    if (!fs::exists(manifest)) return out;
    std::ifstream in(manifest);
    Json::Value root;
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, in, &root, &errors)) throw SourceError(manifest.string() + ": " + errors);
    for (const Json::Value& t : root["textures"]) {
        ManifestTexture texture;
        texture.id = t["id"].asUInt();
        const std::string where = manifest.string() + ": texture " + std::to_string(texture.id);
        std::vector<std::string> names;
        if (t.isMember("cube"))
            for (const auto& n : t["cube"]) names.push_back(n.asString());
        else
            names.push_back(t["image"].asString());
        // From here on the number of names alone tells a flat texture from a cube.
        if (names.size() != 1 && names.size() != 6) throw SourceError(where + ": a cube map needs six images");
        for (const auto& name : names) {
            RgbaImage image;
            // Errors from reading the image are thrown again with the manifest and texture id in
            // front, since the inner message does not know which entry asked for the file.
            try {
                image = ReadManifestImage(folder.string(), name, t.get("alpha", "").asString(),
                                          t.get("scale", 1).asUInt());
            } catch (const SourceError& e) {
                throw SourceError(where + ": " + e.what());
            }
            // Checked after scaling, on the size that will be encoded. A power of two has one bit
            // set, so 64 & 63 is 0 while 48 & 47 is 32; zero cannot arrive here because
            // ReadPlainImage turns it down.
            if (image.width != image.height || (image.width & (image.width - 1)) != 0)
                throw SourceError(where + ": " + name + " must be square with a power-of-two side");
            std::vector<RgbaImage> chain = MipChain(image);
            // Without mips only the full-size level is kept, and the level counts in the
            // containers become 1.
            if (!t.get("mips", true).asBool()) chain.resize(1);
            texture.faces.push_back(std::move(chain));
        }
        // Any name other than bc3 selects BC1, which drops the alpha channel from the DDS version.
        texture.dds = t.get("dds", "bc1").asString() == "bc3" ? BlockFormat::Bc3 : BlockFormat::Bc1;
        out.push_back(std::move(texture));
    }
    return out;
}

void WriteSeedFile(const fs::path& path, const kx9peer::Bytes& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

RgbaImage ReadManifestImage(const std::string& folder, const std::string& name, const std::string& alphaName,
                            uint32_t scale) {
    const std::vector<uint8_t> bytes = ReadFileBytes(fs::path(folder) / name);
    RgbaImage image = ReadPlainImage(std::string(bytes.begin(), bytes.end()));
    if (!alphaName.empty()) {
        const std::vector<uint8_t> grey = ReadFileBytes(fs::path(folder) / alphaName);
        const RgbaImage alpha = ReadPlainImage(std::string(grey.begin(), grey.end()));
        if (alpha.width != image.width || alpha.height != image.height)
            throw SourceError(alphaName + " is not " + std::to_string(image.width) + " x " +
                              std::to_string(image.height) + " as " + name + " is");
        // i walks the alpha bytes, and i - 3 is the first channel of the same texel in the second
        // image. This relies on the two sizes being equal, as checked above.
        for (size_t i = 3; i < image.texels.size(); i += 4) image.texels[i] = alpha.texels[i - 3];
    }
    if (scale < 1 || scale > 16) throw SourceError("scale is 1 to 16, not " + std::to_string(scale));
    if (scale == 1) return image;
    RgbaImage out;
    out.width = image.width * scale;
    out.height = image.height * scale;
    out.texels.resize(size_t{out.width} * out.height * 4);
    // Integer division picks the source texel, so nothing is blended: at scale 4, output columns 4
    // to 7 all read source column 1, and a 16 x 16 source becomes 64 x 64.
    for (uint32_t y = 0; y < out.height; ++y)
        for (uint32_t x = 0; x < out.width; ++x)
            std::memcpy(&out.texels[(size_t{y} * out.width + x) * 4],
                        &image.texels[(size_t{y / scale} * image.width + x / scale) * 4], 4);
    return out;
}

void AddTextureGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    const std::vector<ManifestTexture> textures = ReadTextureManifest(dir);
    // Finds the archive or appends an empty one. Appending can move the vector's elements, so a
    // returned reference must not be held across another call.
    auto archiveOf = [&archives](uint32_t id) -> kx9peer::SourceArchive& {
        for (auto& a : archives)
            if (a.id == id) return a;
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = id;
        return archives.back();
    };
    for (const ManifestTexture& t : textures) {
        // The raw archive is served as an image set (a PNG a level), which the
        // update worker turns into the raw container; the other two as they are.
        kx9peer::SourceGroup raw;
        raw.id = t.id;
        for (const auto& face : t.faces) {
            std::vector<kx9peer::Bytes> levels;
            for (const auto& level : face) levels.push_back(EncodePng(level.width, level.height, level.texels, 6, 8));
            raw.images.push_back(std::move(levels));
        }
        kx9peer::SourceGroup dds, ktx;
        dds.id = ktx.id = t.id;
        dds.files[0] = DdsContainer(t.faces, t.dds);
        ktx.files[0] = KtxContainer(t.faces);
        // The list holds pointers because the elements of an initializer list are const: a group
        // stored by value could be copied out but not moved.
        for (auto [archive, group] : {std::pair<uint32_t, kx9peer::SourceGroup*>{54, &raw}, {52, &dds}, {55, &ktx}}) {
            kx9peer::SourceArchive& a = archiveOf(archive);
            // The check also covers groups that were in the archive before this call, so an id
            // clashes with those as well as with a repeated manifest entry. It must come before
            // the push_back, or the group would find itself.
            for (const auto& g : a.groups)
                if (g.id == t.id)
                    throw SourceError("texture " + std::to_string(t.id) + ": group of archive " +
                                      std::to_string(archive) + " is given twice");
            a.groups.push_back(std::move(*group));
        }
    }
    // Puts the groups in id order in every archive passed in, not just the three filled here, and
    // does so even when there are no textures.
    for (auto& a : archives)
        std::sort(a.groups.begin(), a.groups.end(),
                  [](const kx9peer::SourceGroup& x, const kx9peer::SourceGroup& y) { return x.id < y.id; });
}

void WriteTextureSeeds(const std::string& dir, const std::string& out) {
    const std::vector<ManifestTexture> textures = ReadTextureManifest(dir);
    // The folders are created even when the manifest gives no textures.
    for (const char* name : {"raw_texture", "dds_texture", "ktx_texture"}) fs::create_directories(fs::path(out) / name);
    for (const ManifestTexture& t : textures) {
        // The first byte chooses flat (0) or cube (1): each file is given as both.
        const std::pair<const char*, kx9peer::Bytes> files[] = {
            {"raw_texture", RawContainer(t.faces)}, {"dds_texture", DdsContainer(t.faces, t.dds)},
            {"ktx_texture", KtxContainer(t.faces)}};
        for (const auto& [name, bytes] : files)
            for (uint8_t cube = 0; cube < 2; ++cube) {
                // The bytes after the flag are the same in both files, so half the seeds pair a
                // container with the other shape. Texture 7 gives 7_flat and 7_cube in each
                // folder.
                kx9peer::Bytes seed{cube};
                seed.insert(seed.end(), bytes.begin(), bytes.end());
                WriteSeedFile(fs::path(out) / name / (std::to_string(t.id) + (cube ? "_cube" : "_flat")), seed);
            }
    }
}

}  // namespace kel::gamedata
