// The shared readers of the definition decoders and the HSL palette.
#include "defs/types/records/record_utilities.h"

#include <cmath>
#include <memory>

#include "core/diag/kel_exception.h"
#include "core/text/string.h"

namespace kel {
namespace {

int32_t Nearest(double x) {
    return static_cast<int32_t>(std::lround(x));
}

double HueChannel(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

std::unique_ptr<uint32_t[]> BuildPalette() {
    auto table = std::make_unique<uint32_t[]>(65536);
    for (uint32_t i = 0; i < 65536; ++i) {
        // Each field is taken at the middle of its step.
        const double h = ((i >> 10) & 63) / 64.0 + 1.0 / 128;
        const double s = ((i >> 7) & 7) / 8.0 + 1.0 / 16;
        const double l = (i & 127) / 128.0;
        double r = l, g = l, b = l;
        if (s != 0) {
            const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
            const double p = 2 * l - q;
            r = HueChannel(p, q, h + 1.0 / 3);
            g = HueChannel(p, q, h);
            b = HueChannel(p, q, h - 1.0 / 3);
        }
        auto channel = [](double c) { return static_cast<uint32_t>(std::min(255.0, std::max(0.0, c * 256))); };
        table[i] = channel(r) << 16 | channel(g) << 8 | channel(b);
    }
    return table;
}

}  // namespace

void RequireEntries(const ByteBuffer& in, uint64_t count, uint64_t minBytes, const char* what) {
    if (minBytes != 0 && in.Remaining() / minBytes < count)
        KEL_THROW("%s: %llu entries of at least %llu bytes at offset %llu, %llu bytes left", what,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(minBytes),
                  static_cast<unsigned long long>(in.Position()), static_cast<unsigned long long>(in.Remaining()));
}

uint32_t ReadCountU8(ByteBuffer& in, uint64_t minBytes, const char* what) {
    const uint32_t n = in.ReadU8();
    RequireEntries(in, n, minBytes, what);
    return n;
}

uint32_t ReadCountU16(ByteBuffer& in, uint64_t minBytes, const char* what) {
    const uint32_t n = in.ReadU16();
    RequireEntries(in, n, minBytes, what);
    return n;
}

uint32_t ReadCountSmart(ByteBuffer& in, uint64_t minBytes, const char* what) {
    const uint32_t n = in.ReadSmart();
    RequireEntries(in, n, minBytes, what);
    return n;
}

std::string ReadText(ByteBuffer& in) {
    String s;
    in.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

std::string ReadFlaggedText(ByteBuffer& in) {
    if (in.ReadU8() != 0) return std::string();
    return ReadText(in);
}

size_t ReadStringBytes(ByteBuffer& in, InlineStringBase& out) {
    return in.ReadInlineStringUtf8(out);
}

uint32_t ReadRgb(ByteBuffer& in) {
    const uint32_t r = in.ReadU8();
    const uint32_t g = in.ReadU8();
    return r << 16 | g << 8 | in.ReadU8();
}

void ReadSubstitutions(ByteBuffer& in, std::vector<uint16_t>& find, std::vector<uint16_t>& replace) {
    const uint32_t n = ReadCountU8(in, 4, "substitution list");
    find.assign(n, 0);
    replace.assign(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        find[i] = in.ReadU16();
        replace[i] = in.ReadU16();
    }
}

AnyValue IntValue(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}

AnyValue TextValue(const std::string& text) {
    AnyValue value;
    value.FromStringRange(text.data(), text.data() + text.size());
    // Scripts and lookups compare values by descriptor, text included.
    value.SetDescriptor(&ValueTypeDescriptor::Text());
    return value;
}

const uint32_t* HslPalette() {
    static const std::unique_ptr<uint32_t[]> palette = BuildPalette();
    return palette.get();
}

uint32_t QuantizeRgbToHslPalette(uint32_t rgb) {
    const float r = static_cast<float>((rgb >> 16) & 0xFF) / 256.0f;
    const float g = static_cast<float>((rgb >> 8) & 0xFF) / 256.0f;
    const float b = static_cast<float>(rgb & 0xFF) / 256.0f;
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    const float l = (mx + mn) / 2;
    float s = 0;
    int32_t huePart = 0;
    if (mx != mn) {
        const float d = mx - mn;
        s = l < 0.5f ? std::floor(d / (mx + mn) * 256) : std::floor(d / (2 - (mx + mn)) * 256);
        float h;
        if (r == mx)
            h = (g - b) / d;
        else if (g == mx)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h = std::floor(h * 42.666668f);
        huePart = (Nearest(h) >> 2) * 1024;
    }
    int32_t sat = std::min(255, std::max(0, Nearest(s)));
    const int32_t L = Nearest(std::floor(l * 256));
    int32_t part = huePart;
    if (L >= 0 && L <= 255) {
        part += L >> 1;
        if (L >= 244)
            sat >>= 4;
        else if (L >= 218)
            sat >>= 3;
        else if (L >= 193)
            sat >>= 2;
        else if (L >= 180)
            sat >>= 1;
    } else {
        part += 127;
        sat >>= 4;
    }
    const int32_t hsl = (sat >> 5) << 7 | part;
    const uint32_t* palette = HslPalette();
    if (!palette) return 255;
    const int32_t lightness7 = hsl & 0x7F;
    const uint32_t index = static_cast<uint32_t>((hsl & ~0x7F) | (lightness7 * 74 / 127)) & 0xFFFF;
    return palette[index] << 8 | 0xFF;
}

BlockAllocation AllocateIdBlock(BlockPool& pool) {
    if (pool.blockSize < kIdBlockBytes) return BlockAllocation{0, nullptr, 0, nullptr};
    return pool.LockedAllocate();
}

}  // namespace kel
