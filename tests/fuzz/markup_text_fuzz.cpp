// Marked-up text from outside (scripts, server packets, the cache): line
// splitting at a width, measuring, the caret operations and the markup
// helpers, with a font whose advances come from the first bytes. The first
// byte is the wrap width, the second the line height; the rest is the text.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "defs/registry/records/font_metrics.h"
#include "ui/text/markup_text_helpers.h"
#include "ui/text/text_layout.h"

namespace {

kel::FontMetrics& FuzzFont() {
    static kel::FontMetrics font;
    if (font.widths.count == 0) {
        font.widths.Resize(256);
        font.heights.Resize(256);
        font.tops.Resize(256);
        for (int g = 0; g < 256; ++g) {
            font.widths[g] = uint8_t(g % 9);
            font.heights[g] = 8;
        }
        font.baseline = 0;  // no ascent: the line step falls back to nothing
        font.metrics[2] = 9;
        font.metrics[3] = 3;
    }
    return font;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const kel::FontMetrics& font = FuzzFont();
    const int32_t width = data[0];
    const int32_t lineHeight = data[1] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const int32_t length = int32_t(text.size());
    for (uint8_t plain = 0; plain < 2; ++plain) {
        kel::TextLines lines;
        const int32_t count = kel::SplitTextLines(lines, text.data(), length, font, &width, 1, plain);
        assert(size_t(count) == lines.size());
        for (const std::string& line : lines) {
            assert(line.size() <= text.size());
            kel::MeasureMarkupText(line.data(), int32_t(line.size()), font, -1, plain);
        }
        kel::TextIndexAtPoint(text.data(), length, &width, lineHeight, font, data[0] / 2, data[1], plain);
    }
    int32_t point[2];
    kel::TextPointAtIndex(point, text.data(), length, width, lineHeight, font, data[1]);
    kel::MeasureWrappedTextHeight(text.data(), length, width, lineHeight, font, 0);
    std::string escaped;
    kel::EscapeMarkup(escaped, text.c_str());
    std::string cut = text;
    kel::TruncateAtMarkup(cut);
    kel::TextTokenTable table;
    table.entries = {{":)", 1, 0}, {":(", 2, 3}};
    table.RebuildIndex();
    std::string tagged;
    kel::AppendSpriteTags(table, tagged, text);
    return 0;
}
