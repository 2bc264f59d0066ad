// Font metrics: per-glyph widths, heights, tops and rectangles, a baseline,
// four line metrics and an optional kerning table, decoded from file 0 of a
// group of the font archive (the font id is the group id). Objects come from a
// 64-block pool behind shared handles and are read-only once published.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

// An array with inline room for exactly N values; it starts empty.
template <typename T, int N>
struct InlineFixedArray {
    T values[N] = {};
    int32_t count = 0;

    void Resize(int32_t n) {
        for (int32_t i = count; i < n; ++i) values[i] = T{};
        count = n;
    }
    T& operator[](int32_t i) { return values[i]; }
    const T& operator[](int32_t i) const { return values[i]; }
};

// x, y, width, height of a glyph's rectangle, unscaled.
using GlyphRect = InlineFixedArray<int16_t, 4>;

// The pen offset added when glyph `right` follows glyph `left`.
struct KerningTable {
    int32_t values[256][256] = {};
    int32_t Get(uint8_t left, uint8_t right) const { return values[left][right]; }
};

class FontMetrics {
public:
    static constexpr int kGlyphs = 256;
    // Bytes of a file without kerning profiles.
    static constexpr uint64_t kPlainFileSize = 1804;

    FontMetrics() = default;
    FontMetrics(const FontMetrics&) = delete;
    FontMetrics& operator=(const FontMetrics&) = delete;
    virtual ~FontMetrics() = default;

    // Fills the object from the file at its position. A format other than 0
    // leaves it empty but for the id. A file that ends early, a kerning
    // profile past its end or a scale divisor of 0 throws KelException naming
    // the font and the offset; the object is then back in its empty state.
    void Decode(ByteBuffer& file, int32_t fontId);
    // Back to the state of a new object (the id stays).
    void Clear();

    InlineFixedArray<uint8_t, kGlyphs> widths;
    std::unique_ptr<KerningTable> kerning;  // null unless the file has kerning profiles
    InlineFixedArray<uint8_t, kGlyphs> heights;
    InlineFixedArray<uint8_t, kGlyphs> tops;
    InlineFixedArray<GlyphRect, kGlyphs> glyphs;
    uint16_t headerValue0 = 0;
    uint16_t headerValue1 = 0;
    int32_t id = 0;
    int32_t baseline = 0;
    uint8_t metrics[4] = {};
};

// The 64 blocks fonts come from; past them a font takes a heap block.
using FontMetricsPool = SharedObjectPool<FontMetrics, 64>;

// A new, empty font from the pool.
SharedRef<FontMetrics> AcquireFontMetrics();

// A font decoded from `file` (read from its position). A damaged file is
// logged with the font's id and what was wrong, and gives the empty font of
// that id, so a font list still completes.
SharedRef<FontMetrics> DecodeFontMetricsFile(ByteBuffer& file, int32_t fontId);

// Builds the kerning table of `font` from the two profile sections at the
// buffer's position (left gaps, then right gaps, heights[g] signed bytes per
// glyph), from the unscaled widths, heights and tops; sets the baseline to the
// bottom of the space glyph and leaves the buffer after the right profiles.
void BuildFontKerning(FontMetrics& font, ByteBuffer& file);

}  // namespace kel
