// The palette builds. Every intensity the formulas produce stays below 1, so
// floor(256 x c^g) is always a byte.
#include "core/math/colour_palette.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace kel {

namespace {

// Published whole: a reader that sees the pointer sees every entry.
std::atomic<uint32_t*> gHsl{nullptr};
// Consumed by the first lookup that finds no table, even if that build fails for lack of memory;
// after that only an explicit BuildHslPalette can supply one.
std::once_flag gHslFirstUse;
// A plain pointer without a guard: BuildHsvPalette has to finish before other threads look colours
// up.
uint32_t* gHsv = nullptr;
float gHslGamma = 0.0f;
float gHsvGamma = 0.0f;

float DrawGamma() {
    float scale;
    const uint32_t bits = 0x2D75C28Fu;  // 0.03 / 2^31 as a float
    std::memcpy(&scale, &bits, sizeof scale);
    // With a RAND_MAX of 2^31 - 1, as in glibc, the gamma lies between 0.685 and 0.715. It takes
    // one value from the shared std::rand sequence.
    return float(std::rand()) * scale + 0.685f;
}

uint32_t Quantise(float c, float gamma) {
    // Truncation is the floor here because c is not negative. For c = 0.5 and gamma 0.7 the power
    // is about 0.6156, which gives 157. A c of 1 would give 256 and spill into the next channel.
    return uint32_t(int32_t(256.0f * powf(c, gamma)));
}

// One channel over the hue circle, t in 0 to 1: it climbs from p to q in the first sixth, holds q
// up to one half, falls back by two thirds and then stays at p.
float HslChannel(float t, float p, float q) {
    if (6.0f * t < 1.0f) return p + (q - p) * 6.0f * t;
    if (2.0f * t < 1.0f) return q;
    if (3.0f * t < 2.0f) return p + (q - p) * 6.0f * (0.6666667f - t);
    return p;
}

}  // namespace

uint32_t HslEntry(uint32_t i, float gamma) {
    const uint32_t H = (i >> 10) & 63, S = (i >> 7) & 7, L = i & 127;
    // Saturation is taken at the middle of its step, (S + 0.5) / 8, so S = 0 is still faintly
    // coloured. Lightness is L / 128 without the half step, so L = 0 is exactly black.
    const float s = float(S) * 0.125f + 0.0625f;
    const float l = float(L) * 0.0078125f;
    const float h0 = float(H) * 0.015625f;
    const float q = l < 0.5f ? l * (s + 1.0f) : l + s - l * s;
    const float p = 2.0f * l - q;
    const float tG = h0 + 0.0078125f;
    // Red and blue sit a third of the circle either side of green, and the half hue step of 1/128
    // is folded into the constants. The branches wrap the sum back into 0 to 1. H = 0 gives red
    // 0.341, green 0.008 and blue 0.674, a red hue.
    const float tR = h0 > 0.6588541f ? h0 - 0.6588541f : h0 + 0.34114584f;
    const float tB = h0 < 0.32552084f ? h0 + 0.6744791f : h0 - 0.32552084f;
    const uint32_t r = Quantise(HslChannel(tR, p, q), gamma);
    const uint32_t g = Quantise(HslChannel(tG, p, q), gamma);
    const uint32_t b = Quantise(HslChannel(tB, p, q), gamma);
    return ((r << 16) + (g << 8) + b) & 0xFFFFFFu;
}

uint32_t HsvEntry(uint32_t index, float gamma) {
    const uint32_t k = (index >> 7) & 511, j = index & 127;
    const uint32_t H = k >> 3, S = k & 7;
    float six;
    const uint32_t sixBits = 0x40C00001u;  // the float just above 6
    std::memcpy(&six, &sixBits, sizeof six);
    // Places the middle of the hue step on a circle of six sectors. H = 63 gives about 5.95, so
    // the sector stays within 0 to 5 and the default case below is sector 5.
    const float x = (float(H) * 0.015625f + 0.0078125f) * six;
    const float fl = std::floor(x);
    const int32_t sector = int32_t(fl) % 6;
    const float f = x - fl;
    const float s = float(S) * 0.125f + 0.0625f;
    const float v = float(j) * 0.0078125f;
    const float p = (1.0f - s) * v;
    const float q = (1.0f - s * f) * v;
    const float t = ((f - 1.0f) * s + 1.0f) * v;
    float rgb[3];
    switch (sector) {
        case 0:
            rgb[0] = v, rgb[1] = t, rgb[2] = p;
            break;
        case 1:
            rgb[0] = q, rgb[1] = v, rgb[2] = p;
            break;
        case 2:
            rgb[0] = p, rgb[1] = v, rgb[2] = t;
            break;
        case 3:
            rgb[0] = p, rgb[1] = q, rgb[2] = v;
            break;
        case 4:
            rgb[0] = t, rgb[1] = p, rgb[2] = v;
            break;
        default:
            rgb[0] = v, rgb[1] = p, rgb[2] = q;
            break;
    }
    // The set top byte keeps a black entry (0xFF000000) distinct from the 0 that HsvToRgb returns
    // without a table.
    return 0xFF000000u + (Quantise(rgb[0], gamma) << 16) + (Quantise(rgb[1], gamma) << 8) +
           Quantise(rgb[2], gamma);
}

void BuildHslPalette() {
    uint32_t* table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 65536));
    if (table == nullptr) return;
    const float gamma = DrawGamma();
    for (uint32_t i = 0; i < 65536; ++i) table[i] = HslEntry(i, gamma);
    // Written before the release store, so a thread that has loaded this table's pointer also sees
    // its gamma.
    gHslGamma = gamma;
    gHsl.store(table, std::memory_order_release);
}

const uint32_t* HslPaletteTable() {
    if (const uint32_t* table = gHsl.load(std::memory_order_acquire)) return table;
    // Decoders on several threads may be the first to ask; one builds.
    std::call_once(gHslFirstUse, [] {
        // An explicit build may already have published a table, and a second one would replace it
        // with a different gamma.
        if (gHsl.load(std::memory_order_acquire) == nullptr) BuildHslPalette();
    });
    return gHsl.load(std::memory_order_acquire);
}

void BuildHsvPalette() {
    uint32_t* table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 65536));
    if (table == nullptr) return;
    gHsvGamma = DrawGamma();
    for (uint32_t i = 0; i < 65536; ++i) table[i] = HsvEntry(i, gHsvGamma);
    gHsv = table;
}

uint32_t HslToRgb(uint32_t colour) {
    const uint32_t* table = HslPaletteTable();
    return table != nullptr ? table[colour & 0xFFFF] : 0;
}

uint32_t HsvToRgb(uint32_t colour) {
    return gHsv != nullptr ? gHsv[colour & 0xFFFF] : 0;
}

float HslPaletteGamma() {
    return gHslGamma;
}
float HsvPaletteGamma() {
    return gHsvGamma;
}

uint8_t* ColourRamp::GreenToRed(uint8_t* out, int32_t value, int32_t low, int32_t high) {
    if (high <= low) {
        if (low == 0 && high == 0) return out;
        // A descending scale is mirrored into an ascending one: value 3 on 10 to 0 becomes 7 on 0
        // to 10, equally far from the red end.
        return GreenToRed(out, low + high - value, high, low);
    }
    const int32_t range = high - low;
    int32_t red, green, blue;
    if (value > high) {
        // Starts from the colour at high (red 0, green 255, blue 64), so there is no jump. On 0 to
        // 100, value 150 gives a = 127: red 127, green 128, blue 255. Further out it settles at
        // 128, 128, 255.
        const int32_t a = (value - high) * 255 / range;
        red = a < 128 ? a : 128;
        green = 255 - 2 * a > 128 ? 255 - 2 * a : 128;
        blue = 3 * a + 64 < 255 ? 3 * a + 64 : 255;
    } else {
        // On 0 to 100, value 50 gives a = 127, so red 255 and green 254. Values below low stay at
        // full red.
        const int32_t a = (value - low) * 255 / range;
        blue = 64;
        if (a <= 0) {
            red = 255;
            green = 0;
        } else if (a <= 127) {
            red = 255;
            green = 2 * a;
        } else {
            red = 510 - 2 * a;
            green = 255;
        }
    }
    out[0] = 255;
    out[1] = uint8_t(blue);
    out[2] = uint8_t(green);
    out[3] = uint8_t(red);
    return out;
}

float RandomState30::NextFloat(RandomState30& state, float range) {
    const uint32_t a = uint32_t(state.value), m = uint32_t(state.multiplier);
    const uint32_t aL = a & 0x7FFF, aH = a >> 15, mL = m & 0x7FFF, mH = m >> 15;
    // Computes state x multiplier + 1 modulo 2^30 from 15-bit halves. The product of the high
    // halves is a multiple of 2^30 and drops out. State 0 steps to 1 for any multiplier.
    const uint32_t v = (((aL * mH + aH * mL) << 15) + aL * mL + 1) & 0x3FFFFFFF;
    state.value = int32_t(v);
    // The float conversion rounds states close to 2^30 up to it, so the result can equal range
    // itself.
    return range * 9.31322574615478515625e-10f * float(v);
}

}  // namespace kel
