// The markup of server and cache texts with any bytes, measured and laid out
// as the interface does before it draws: one line's width, the lines a box
// splits the text into, the wrapped measures, the caret operations and the
// sprite tokens. Input: [flags][box width][text]; flag bit 0 reads the text
// plain, bit 1 gives the font a kerning table. Whatever the text holds, every
// line is a piece of the text, the wrapped measures agree on the line count
// and a caret index stays inside the text (but for the plain case noted
// below).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "defs/registry/records/font_metrics.h"
#include "ui/text/font.h"
#include "ui/text/markup_text_helpers.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_markup.h"

namespace {

// A font of 256 glyphs of widths 1 to 13, an ascent of 11 and a glyph box of
// 12 + 3, as the interface's small fonts are.
const kel::FontMetrics& Metrics(bool kerned) {
    static const auto make = [](bool withKerning) {
        auto m = std::make_unique<kel::FontMetrics>();
        m->widths.Resize(kel::FontMetrics::kGlyphs);
        m->heights.Resize(kel::FontMetrics::kGlyphs);
        m->tops.Resize(kel::FontMetrics::kGlyphs);
        for (int32_t g = 0; g < kel::FontMetrics::kGlyphs; ++g) {
            m->widths[g] = static_cast<uint8_t>(g % 13 + 1);
            m->heights[g] = 12;
        }
        m->baseline = 11;
        m->metrics[2] = 12;
        m->metrics[3] = 3;
        if (withKerning) {
            m->kerning = std::make_unique<kel::KerningTable>();
            for (int a = 0; a < 256; ++a)
                for (int b = 0; b < 256; ++b) m->kerning->values[a][b] = (a * 7 + b) % 5 - 2;
        }
        return m;
    };
    static const std::unique_ptr<kel::FontMetrics> plain = make(false), kerning = make(true);
    return kerned ? *kerning : *plain;
}

const kel::TextTokenTable& Tokens() {
    static const kel::TextTokenTable table = [] {
        kel::TextTokenTable t;
        t.entries = {{":(", 3, 1}, {":)", 3, 0}, {";)", 4, 0}};
        t.RebuildIndex();
        return t;
    }();
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t plain = data[0] & 1;
    const kel::FontMetrics& m = Metrics(data[0] & 2);
    const int32_t boxWidth = data[1];
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const char* t = text.c_str();
    const int32_t n = static_cast<int32_t>(text.size());

    (void)kel::MeasureMarkupText(t, n, m, -1, plain);
    (void)kel::MeasureMarkupText(t, n, m, boxWidth % 17, plain);
    (void)kel::MeasureTextWithImages(t, n, m);

    kel::TextLines lines;
    const int32_t count = kel::SplitTextLines(lines, t, n, m, &boxWidth, data[0] >> 2 & 1, plain);
    if (count != static_cast<int32_t>(lines.size())) __builtin_trap();
    for (const std::string& line : lines)
        if (text.find(line) == std::string::npos) __builtin_trap();

    if (!plain && boxWidth > 0) {
        int32_t wrapped = 0;
        const int32_t height = kel::MeasureWrappedTextHeightAndLineCount(wrapped, t, n, boxWidth, 15, m, 0);
        if (height != kel::MeasureWrappedTextHeight(t, n, boxWidth, 15, m, 0)) __builtin_trap();
        (void)kel::MeasureWrappedTextWidth(t, n, boxWidth, m);
        const int32_t shown = kel::CountWrappedLines(text, boxWidth, m);
        for (int32_t i = 0; i < shown && i < 64; ++i) {
            const std::string line = kel::GetWrappedLine(text, boxWidth, m, static_cast<uint32_t>(i));
            if (text.find(line) == std::string::npos) __builtin_trap();
        }
    }

    const int32_t codePoints = kel::CountCodePoints(t, text.size());
    const int32_t width = boxWidth > 0 ? boxWidth : 1;
    for (int32_t y : {-5, 0, 7, 40}) {
        const int32_t index = kel::TextIndexAtPoint(t, n, &width, 15, m, boxWidth / 2, y, plain);
        // Read plain, a line of just "<br>" loses its four code points and
        // then one more for the nearer boundary: -1, which the caret
        // operation's steps give as they stand.
        if (index < (plain ? -1 : 0) || index > codePoints) __builtin_trap();
    }
    int32_t point[2] = {0, 0};
    kel::TextPointAtIndex(point, t, n, width, 15, m, codePoints / 2);

    std::string tokens;
    kel::AppendSpriteTags(Tokens(), tokens, text);
    (void)kel::MeasureMarkupText(tokens.c_str(), static_cast<int32_t>(tokens.size()), m, -1, 0);
    std::string escaped;
    kel::EscapeMarkup(escaped, t);
    (void)kel::MeasureMarkupText(escaped.c_str(), static_cast<int32_t>(escaped.size()), m, -1, 0);
    return 0;
}
