// Decoding a font metrics file. The glyph rectangles keep their file values;
// everything else is divided by the file's scale divisor, kerning included.
#include "defs/registry/records/font_metrics.h"

#include <algorithm>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {
namespace {

// Decodes a font file into per-glyph widths, heights, tops and rectangles, with either a kerning
// table or a plain baseline. Decode reads the fields in file order and hands over to
// BuildFontKerning when the flag asks for it, which relies on the widths, heights and tops read
// before. The scale divisor comes last, so values are stored raw and divided at the end. A read
// that fails clears the font and throws, and DecodeFontMetricsFile turns that into a log line and
// an empty font.
constexpr int kSpaceGlyph = 32;

// Reads `count` signed row deltas into running sums.
void ReadProfile(ByteBuffer& file, int32_t count, int32_t* gaps) {
    // Deltas 2, 255 and 0 are read as 2, -1 and 0 and give gaps 2, 1 and 1.
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k) {
        sum += static_cast<int8_t>(file.ReadU8());
        gaps[k] = sum;
    }
}

}  // namespace

void FontMetrics::Clear() {
    widths.count = 0;
    heights.count = 0;
    tops.count = 0;
    glyphs.count = 0;
    kerning.reset();
    headerValue0 = 0;
    headerValue1 = 0;
    baseline = 0;
    for (auto& m : metrics) m = 0;
}

void BuildFontKerning(FontMetrics& font, ByteBuffer& file) {
    // A glyph has at most 255 rows.
    static thread_local int32_t leftGap[256][256];
    // Each table takes 256 KiB, so both are kept off the stack. Rows past a glyph's height may
    // hold an earlier font's values; the overlap loop below does not reach them.
    static thread_local int32_t rightGap[256][256];
    for (int g = 0; g < FontMetrics::kGlyphs; ++g) ReadProfile(file, font.heights[g], leftGap[g]);
    // The file holds the left profiles of all glyphs before the first right one, so the two passes
    // cannot be merged.
    for (int g = 0; g < FontMetrics::kGlyphs; ++g) ReadProfile(file, font.heights[g], rightGap[g]);
    auto table = std::make_unique<KerningTable>();
    for (int left = 0; left < FontMetrics::kGlyphs; ++left) {
        if (left == kSpaceGlyph) continue;
        const int32_t leftTop = font.tops[left];
        const int32_t leftEnd = leftTop + font.heights[left];
        for (int right = 0; right < FontMetrics::kGlyphs; ++right) {
            if (right == kSpaceGlyph) continue;
            const int32_t rightTop = font.tops[right];
            const int32_t y0 = std::max(leftTop, rightTop);
            // Rows that both glyphs cover: a left glyph on rows 2 to 6 and a right one on rows 4
            // to 9 give y0 = 4 and y1 = 7.
            const int32_t y1 = std::min(leftEnd, rightTop + font.heights[right]);
            // The narrower width caps the overlap, and is the result when no rows are shared.
            // Widths 8 and 6 with row gaps of 3 + 1 and 2 + 3 give min(6, 4, 5) = 4, stored as -4.
            int32_t v = std::min<int32_t>(font.widths[left], font.widths[right]);
            for (int32_t y = y0; y < y1; ++y) v = std::min(v, rightGap[left][y - leftTop] + leftGap[right][y - rightTop]);
            table->values[left][right] = -v;
        }
    }
    // The font gets the table once it is complete, so a profile read that throws leaves none half
    // filled.
    font.kerning = std::move(table);
    // The space glyph's bottom row serves as the baseline, which is why this form of the file has
    // no baseline byte.
    font.baseline = font.tops[kSpaceGlyph] + font.heights[kSpaceGlyph];
}

void FontMetrics::Decode(ByteBuffer& file, int32_t fontId) {
    id = fontId;
    // The buffer may not start at 0; offsets and sizes in the messages count from here.
    const uint64_t start = file.Position();
    // Starts at 1 so that the handler below can take 0 to mean a divisor that was read as 0.
    int32_t divisor = 1;
    try {
        // Another first byte ends the decode without an error, with just the id changed.
        if (file.ReadU8() != 0) return;
        const uint8_t flags = file.ReadU8();
        widths.Resize(kGlyphs);
        file.ReadBytes(widths.values, kGlyphs);
        heights.Resize(kGlyphs);
        file.ReadBytes(heights.values, kGlyphs);
        tops.Resize(kGlyphs);
        file.ReadBytes(tops.values, kGlyphs);
        headerValue0 = file.ReadU16();
        headerValue1 = file.ReadU16();
        glyphs.Resize(kGlyphs);
        for (int g = 0; g < kGlyphs; ++g) {
            glyphs[g].Resize(4);
            // Copied before the division below, so the rectangle keeps the undivided size.
            glyphs[g][2] = widths[g];
            glyphs[g][3] = heights[g];
        }
        // Stored as u16, kept as the signed 16-bit values the drawing code adds.
        for (int g = 0; g < kGlyphs; ++g) glyphs[g][0] = static_cast<int16_t>(file.ReadU16());
        for (int g = 0; g < kGlyphs; ++g) glyphs[g][1] = static_cast<int16_t>(file.ReadU16());
        baseline = 0;
        if (flags & 1)
            BuildFontKerning(*this, file);
        else
            baseline = file.ReadU8();
        for (auto& m : metrics) m = file.ReadU8();
        const uint64_t divisorAt = file.Position();
        divisor = file.ReadU8();
        if (divisor == 0) {
            Clear();
            KEL_THROW("font metrics of font %d: scale divisor 0 at offset %llu", fontId,
                      static_cast<unsigned long long>(divisorAt - start));
        }
        if (divisor != 1) {
            // Integer division drops the fraction towards zero: with divisor 4, a width of 13
            // becomes 3 and a kerning of -7 becomes -1.
            baseline /= divisor;
            for (auto& m : metrics) m = static_cast<uint8_t>(m / divisor);
            for (int g = 0; g < kGlyphs; ++g) {
                widths[g] = static_cast<uint8_t>(widths[g] / divisor);
                heights[g] = static_cast<uint8_t>(heights[g] / divisor);
                tops[g] = static_cast<uint8_t>(tops[g] / divisor);
            }
            if (kerning)
                for (auto& row : kerning->values)
                    for (auto& v : row) v /= divisor;
        }
    } catch (const KelException& e) {
        if (divisor == 0) throw;  // already names the font
        // Fields read before the failure are dropped, so no half-decoded font is left; Clear does
        // not touch the id.
        Clear();
        KEL_THROW("font metrics of font %d (%llu bytes): %s", fontId,
                  static_cast<unsigned long long>(file.Length() - start), e.Message());
    }
}

SharedRef<FontMetrics> AcquireFontMetrics() {
    return MakePooledShared<FontMetricsPool>();
}

SharedRef<FontMetrics> DecodeFontMetricsFile(ByteBuffer& file, int32_t fontId) {
    SharedRef<FontMetrics> font = AcquireFontMetrics();
    // No object could be had from the pool; the caller gets the empty handle and must test for it.
    if (!font) return font;
    try {
        font->Decode(file, fontId);
    } catch (const KelException& e) {
        // The error ends here: the caller still gets a valid handle, to a font that Decode has
        // already cleared.
        Logger::Instance().Log("%s; the font is left empty (rebuild or re-download archive 13 group %d)",
                               e.Message(), fontId);
    }
    return font;
}

}  // namespace kel
