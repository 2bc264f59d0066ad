// Line splitting, alignment and text boxes. Wrapping works from token widths
// as it goes, never by measuring whole prefixes. A line height of 0 stands
// for the font's ascent, and a font whose ascent is 0 as well is treated as
// one unit high wherever a line count or row is divided out of it.
#include "ui/text/text_layout.h"

#include <algorithm>
#include <cstring>

#include "core/text/text_conversion.h"
#include "ui/text/font.h"
#include "ui/text/markup_text_helpers.h"

namespace kel {

namespace {

// The end of the token at `position`: one UTF-8 character, or (with markup)
// a whole tag; a '<' with no '>' after it is a character of its own.
size_t TokenEnd(const char* text, size_t position, size_t limit, uint8_t plain) {
    // Needs position below limit. The search starts behind the '<' and covers what is left, which
    // is zero bytes when the '<' is the last one.
    if (plain == 0 && text[position] == '<') {
        const void* close = std::memchr(text + position + 1, '>', limit - position - 1);
        if (close != nullptr) return size_t(static_cast<const char*>(close) - text) + 1;
        return position + 1;
    }
    size_t next = position;
    DecodeUtf8CodePoint(text, next, limit);
    // Moves on by at least one byte even if the decoder doesn't, so the loops that step by tokens
    // come to an end.
    return next > position ? next : position + 1;
}

// Matches these four bytes exactly; "<BR>" or "<br/>" is not a line break.
bool IsBreakTag(const char* token, size_t length) { return length == 4 && std::memcmp(token, "<br>", 4) == 0; }

int32_t LineStepOf(int32_t lineHeight, const FontMetrics& m) { return lineHeight != 0 ? lineHeight : FontAscent(m); }

// Counts the spaces that justified text is stretched at; those inside a tag are not drawn and must
// take no share. "a <b c> d" gives 2 with markup and 3 when plain. Looking at single bytes is
// enough, since no byte of a longer UTF-8 character equals a space or a bracket.
int32_t SpaceBytesOutsideTags(const std::string& line, uint8_t plain) {
    int32_t spaces = 0;
    bool inTag = false;
    for (char c : line) {
        if (plain == 0 && !inTag && c == '<') inTag = true;
        else if (inTag && c == '>') inTag = false;
        else if (!inTag && c == ' ') ++spaces;
    }
    return spaces;
}

// The drawer is reused from text to text, so decorations, extra spacing and colours left by the
// last one are reset before each draw. The base colours get the same values as the current ones.
void SetUpDrawer(TextDrawer& drawer, uint32_t colour, const int32_t* shadowColour, uint8_t shadowOn) {
    drawer.strikeColour = -1;
    drawer.underlineColour = -1;
    drawer.spaceExtra = 0;
    drawer.colour = colour;
    drawer.baseColour = colour;
    drawer.shadowOn = shadowOn;
    // Both a null pointer and -1 give shadow colour 0; whether a shadow is drawn is decided by
    // shadowOn alone.
    const int32_t shadow = shadowColour != nullptr && *shadowColour != -1 ? *shadowColour : 0;
    drawer.shadowColour = uint32_t(shadow);
    drawer.baseShadowColour = shadow;
}

}  // namespace

int32_t CountCodePoints(const char* text, size_t length) {
    int32_t n = 0;
    size_t position = 0;
    while (position < length) {
        const size_t before = position;
        DecodeUtf8CodePoint(text, position, length);
        // A decoder that doesn't move would loop here for ever.
        if (position == before) break;
        ++n;
    }
    return n;
}

// Splits in one pass, remembering the last space or hyphen as the place to break. Lines are
// appended and the return value is the size of the whole list, so it counts lines the caller
// already had there. With 10 units a character and a maximum of 50, "abc def" reaches 60 at the
// 'e', breaks at the space and gives "abc" and "def". A null or non-positive maxWidth turns
// wrapping off, but break tags still split.
int32_t SplitTextLines(TextLines& lines, const char* text, int32_t length, const FontMetrics& m,
                       const int32_t* maxWidth, uint8_t breakSpace, uint8_t plain) {
    if (text == nullptr || length <= 0) return int32_t(lines.size());
    const size_t limit = size_t(length);
    const bool wrap = maxWidth != nullptr && *maxWidth > 0;
    size_t lineStart = 0;
    int32_t width = 0;
    bool haveCandidate = false;
    size_t candidate = 0;
    int32_t candidateWidth = 0;
    uint8_t dropCount = 0;
    int32_t previous = -1;
    size_t position = 0;
    while (position < limit) {
        const size_t end = TokenEnd(text, position, limit, plain);
        const char* token = text + position;
        const size_t tokenLength = end - position;
        const int32_t w = ReadMarkupEntity(token, int32_t(tokenLength), previous, m);
        if (plain == 0 && IsBreakTag(token, tokenLength)) {
            // The line ends before the tag, and the tag becomes the head of the next line:
            // "ab<br>cd" gives "ab" and "<br>cd". No bytes are lost, which the caret functions
            // count on.
            lines.emplace_back(text + lineStart, position - lineStart);
            width = 0;
            haveCandidate = false;
            lineStart = position;
            // A new line has no previous glyph, so no kerning is carried across the break.
            previous = -1;
        } else if (w != 0) {
            width += w;
            if (wrap) {
                const bool space = tokenLength == 1 && token[0] == ' ';
                // Recorded before the overflow test, so a space that overflows by itself can still
                // end the line. The candidate width includes the space.
                if (space) {
                    haveCandidate = true;
                    candidate = position;
                    candidateWidth = width;
                    dropCount = breakSpace;
                }
                if (width > *maxWidth) {
                    if (!haveCandidate) {
                        // With no place to break, the line is cut in front of this token, which
                        // opens the next line with its own width.
                        lines.emplace_back(text + lineStart, position - lineStart);
                        width = w;
                        lineStart = position;
                    } else {
                        // The break character is kept unless it is a space and breakSpace is set.
                        // A hyphen therefore stays at the end of its line.
                        lines.emplace_back(text + lineStart, candidate - lineStart + (dropCount == 0 ? 1 : 0));
                        // Leaves the width of what follows the break: in "abc def", 60 - 40 = 20
                        // for "de".
                        width -= candidateWidth;
                        lineStart = candidate + 1;
                    }
                    // The old candidate now lies before the new line's start and must not be used
                    // again.
                    haveCandidate = false;
                    previous = -1;
                }
                // Recorded after the overflow test, unlike a space, because a hyphen stays visible
                // and has to fit on the line it ends.
                if (tokenLength == 1 && token[0] == '-') {
                    haveCandidate = true;
                    candidate = position;
                    candidateWidth = width;
                    dropCount = 0;
                }
            }
        }
        position = end;
    }
    // A text that ends at a wrapping space leaves nothing here, so no empty line is added. The
    // length cap applies to this last piece only.
    if (lineStart < limit) lines.emplace_back(text + lineStart, std::min(limit - lineStart, kMaxLineBytes));
    return int32_t(lines.size());
}

// What x means depends on the alignment: the left edge for left and justified text, the middle for
// centred and the right edge for right-aligned. boxWidth is read only when justifying. Left
// alignment returns what the drawing returns, the others the width measured beforehand.
int32_t DrawTextAligned(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t topY, Font& font,
                        uint32_t boxWidth, uint8_t alignment, uint32_t colour, const int32_t* shadowColour,
                        uint8_t plain) {
    SetUpDrawer(drawer, colour, shadowColour, shadowColour != nullptr ? 1 : 0);
    const FontMetrics& m = font.metrics;
    const int32_t baseline = topY + FontAscent(m);
    if (alignment == kAlignLeft) return DrawMarkupText(drawer, text, length, x, baseline, font, nullptr, plain);
    // An unknown alignment draws nothing, though the drawer has been set up by then.
    if (alignment > kAlignJustify) return 0;
    const int32_t w = MeasureMarkupText(text, length, m, -1, plain);
    if (alignment == kAlignCentre) {
        x -= w / 2;
    } else if (alignment == kAlignRight) {
        x -= w;
    } else {
        const int32_t spaces = SpaceBytesOutsideTags(std::string(text, size_t(length)), plain);
        // The division drops the remainder: a box of 100, a width of 83 and 4 spaces give 4 each,
        // 1 unit short of the edge. The cast to signed lets a text wider than the box get a
        // negative share; in unsigned arithmetic it would wrap to a huge one.
        drawer.spaceExtra = spaces > 0 ? (int32_t(boxWidth) - w) / spaces : 0;
    }
    DrawMarkupText(drawer, text, length, x, baseline, font, nullptr, plain);
    return w;
}

int32_t DrawTextIfNotEmpty(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t topY, Font& font,
                           uint32_t boxWidth, uint8_t alignment, uint32_t colour, const int32_t* shadowColour,
                           uint8_t plain) {
    if (text == nullptr || length <= 0 || text[0] == '\0') return 0;
    return DrawTextAligned(drawer, text, length, x, topY, font, boxWidth, alignment, colour, shadowColour, plain);
}

void DrawTextBox(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t y, Font& font,
                 int32_t boxWidth, int32_t boxHeight, uint8_t horizontal, uint8_t vertical, int32_t lineHeight,
                 const int32_t* maxLines, uint32_t colour, const int32_t* shadowColour, uint8_t plain) {
    if (text == nullptr || length <= 0 || text[0] == '\0') return;
    SetUpDrawer(drawer, colour, shadowColour, shadowColour != nullptr ? 1 : 0);
    const FontMetrics& m = font.metrics;
    const int32_t A = FontMaxAscent(m);
    const int32_t D = FontMaxDescent(m);
    int32_t lh = LineStepOf(lineHeight, m);
    // Wrapping is worth it only if a second line fits, by glyph box or by line step. With ascent
    // 12, descent 4 and step 14, a box 28 high wraps since 2 * 14 fits, while one 20 high stays on
    // one line except at break tags.
    const bool wraps = A + D + lh <= boxHeight || 2 * lh <= boxHeight;
    TextLines lines;
    SplitTextLines(lines, text, length, m, wraps ? &boxWidth : nullptr, 1, plain);
    // A font of no ascent gives no line step to divide the box by.
    int32_t limit = maxLines != nullptr ? *maxLines : (lh > 0 ? boxHeight / lh : 1);
    // A box lower than one line still shows one. A caller's own limit below 1 isn't raised and
    // means no limit in the next test.
    if (maxLines == nullptr && limit < 1) limit = 1;
    // Equality counts too, because a single unwrapped line can fill the limit and still be too
    // wide. Dropping rows adds no dots by itself; they come only when the last kept line is wider
    // than the box.
    if (limit >= 1 && size_t(limit) <= lines.size()) {
        lines.resize(size_t(limit));
        std::string& last = lines.back();
        if (!last.empty() && MeasureTextWithImages(last.data(), int32_t(last.size()), m) > boxWidth) {
            const int32_t dots = MeasureMarkupText("...", 3, m, -1, 1);
            // In a box too narrow for the dots themselves the line is left whole.
            if (boxWidth >= dots) {
                int32_t sum = 0;
                int32_t previous = -1;
                size_t position = 0;
                while (position < last.size()) {
                    const size_t end = TokenEnd(last.data(), position, last.size(), 0);
                    sum += ReadMarkupEntity(last.data() + position, int32_t(end - position), previous, m);
                    // Steps by whole tokens, so neither a tag nor a multi-byte character is cut in
                    // half. With 10 units a character, dots of 15 and a box of 60, the limit is
                    // 45: the fifth character reaches 50, so "abcdefgh" becomes "abcd...", 55
                    // wide.
                    if (sum > boxWidth - dots) {
                        last = last.substr(0, position) + "...";
                        break;
                    }
                    position = end;
                }
            }
        }
    }
    const int32_t n = int32_t(lines.size());
    int32_t b0 = y + A;
    if (vertical == kAlignMiddle || (vertical == kAlignSpread && n == 1)) {
        // The block is A + D + (n - 1) * lh high and half the space left goes above it. For a box
        // of 100, A 12, D 4, step 14 and 3 lines, the block is 44 and the first baseline is y + 12
        // + 28.
        b0 = y + A + (boxHeight - A - D - (n - 1) * lh) / 2;
    } else if (vertical == kAlignBottom) {
        // Puts the last baseline D above the bottom edge, so the lowest descent just touches it.
        b0 = y + boxHeight - D - (n - 1) * lh;
    } else if (vertical == kAlignSpread) {
        // Shares the free space over n + 1 gaps: above, below and between the lines. The same box
        // of 100 has 56 free, so each gap is 14 and the baselines are at y + 26, 54 and 82. The
        // floor of 0 keeps a text that is too high from being squeezed below its line step.
        const int32_t g = std::max(0, (boxHeight - A - D - (n - 1) * lh) / (n + 1));
        lh += g;
        b0 = y + A + g;
    }
    for (int32_t i = 0; i < n; ++i) {
        const std::string& line = lines[size_t(i)];
        const int32_t baseline = b0 + i * lh;
        const int32_t len = int32_t(line.size());
        int32_t lx = x;
        if (horizontal == kAlignCentre) {
            lx = x + (boxWidth - MeasureMarkupText(line.data(), len, m, -1, plain)) / 2;
        } else if (horizontal == kAlignRight) {
            lx = x + boxWidth - MeasureMarkupText(line.data(), len, m, -1, plain);
        } else if (horizontal == kAlignJustify) {
            if (i == n - 1) {
                // The last line isn't stretched, and the spacing set for the line before it has to
                // be cleared.
                drawer.spaceExtra = 0;
            } else {
                const int32_t w = MeasureTextWithImages(line.data(), len, m);
                const int32_t spaces = SpaceBytesOutsideTags(line, plain);
                // The split dropped the space at each wrap, so no share goes to an invisible one
                // at the line's end.
                drawer.spaceExtra = spaces > 0 ? (boxWidth - w) / spaces : 0;
            }
        }
        // The drawer isn't set up again between lines, so what one line's markup leaves in it
        // carries over to the next.
        DrawMarkupText(drawer, line.data(), len, lx, baseline, font, nullptr, plain);
    }
}

// Takes the baseline itself, not the top as DrawTextAligned does. The shadow is on even with a
// null colour, which then gives colour 0.
int32_t DrawTextCentredWithOffsets(TextDrawer& drawer, const char* text, int32_t length, int32_t centreX,
                                   int32_t baselineY, Font& font, uint32_t colour, const int32_t* shadowColour,
                                   const std::vector<int32_t>* offsets) {
    if (text == nullptr || length <= 0 || text[0] == '\0') return 0;
    SetUpDrawer(drawer, colour, shadowColour, 1);
    const int32_t w = MeasureTextWithImages(text, length, font.metrics);
    return DrawMarkupText(drawer, text, length, centreX - w / 2, baselineY, font, offsets, 0);
}

TextLabelDrawer::TextLabelDrawer(Canvas2D& target, Font& labelFont)
    : canvas(target),
      drawer(target),
      font(labelFont),
      labelHeight(FontMaxAscent(labelFont.metrics) + FontMaxDescent(labelFont.metrics)),
      lineStep(FontAscent(labelFont.metrics)),
      bottomMargin(FontMaxDescent(labelFont.metrics)) {}

void DrawMarkupTextBlock(TextLabelDrawer& label, const float point[2], const char* text, uint32_t colour) {
    if (text == nullptr) return;
    Canvas2D& canvas = label.canvas;
    // Maps -1..1 onto the canvas, with y pointing up in the input and down in the result. On a
    // canvas of 800 by 600 the point (0.5, 0.5) lands at 600, 150.
    const float cx = (point[0] + 1.0f) * float(canvas.width) * 0.5f;
    const float cy = float(canvas.height) - (1.0f + point[1]) * float(canvas.height) * 0.5f;
    const int32_t shadow = 0x000000FF;
    const FontMetrics& m = label.font.metrics;
    const std::string all(text);
    if (all.find('\n') == std::string::npos) {
        const int32_t w = MeasureTextWithImages(all.data(), int32_t(all.size()), m);
        const int32_t left = int32_t(cx) - w / 2;
        const int32_t top = int32_t(cy) - label.labelHeight / 2;
        canvas.FillRect(left, top, w + 1, label.labelHeight, 0x00000060u);
        DrawTextIfNotEmpty(label.drawer, all.data(), int32_t(all.size()), left, top, label.font, 0, kAlignLeft,
                           colour, &shadow, 0);
        return;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    // A newline at the very end leaves start equal to the size; that last round finds nothing and
    // stops.
    while (start <= all.size()) {
        const size_t cut = all.find('\n', start);
        const size_t end = cut == std::string::npos ? all.size() : cut;
        // Empty pieces are left out, so "a\n\nb" takes two rows, not three.
        if (end > start) pieces.push_back(all.substr(start, end - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    int32_t w = 0;
    for (const std::string& piece : pieces)
        w = std::max(w, MeasureTextWithImages(piece.data(), int32_t(piece.size()), m));
    // The widest piece is centred on the point and the others share its left edge.
    const int32_t left = int32_t(cx) - w / 2;
    // Uses the height of a single label, so the first row is centred on the point and the others
    // hang below it.
    const int32_t top = int32_t(cy) - label.labelHeight / 2;
    canvas.FillRect(left, top, w + 1, int32_t(pieces.size()) * label.lineStep + label.bottomMargin - 1, 0x00000060u);
    for (size_t i = 0; i < pieces.size(); ++i)
        DrawTextIfNotEmpty(label.drawer, pieces[i].data(), int32_t(pieces[i].size()), left,
                           top + int32_t(i) * label.lineStep, label.font, 0, kAlignLeft, colour, &shadow, 0);
}

// The result can be well below maxWidth, since it is the widest line left after wrapping.
int32_t MeasureWrappedTextWidth(const char* text, int32_t length, int32_t maxWidth, const FontMetrics& m) {
    TextLines lines;
    SplitTextLines(lines, text, length, m, &maxWidth, 1, 0);
    int32_t widest = 0;
    for (const std::string& line : lines)
        widest = std::max(widest, MeasureMarkupText(line.data(), int32_t(line.size()), m, -1, 0));
    return widest;
}

int32_t MeasureWrappedTextHeightAndLineCount(int32_t& lineCount, const char* text, int32_t length, int32_t maxWidth,
                                             int32_t lineHeight, const FontMetrics& m, uint8_t plain) {
    TextLines lines;
    lineCount = SplitTextLines(lines, text, length, m, &maxWidth, 1, plain);
    // The first line takes its full glyph box and each further one adds a step: 3 lines with A 12,
    // D 4 and step 14 are 28 + 16 = 44 high.
    return LineStepOf(lineHeight, m) * (lineCount - 1) + FontMaxAscent(m) + FontMaxDescent(m);
}

int32_t MeasureWrappedTextHeight(const char* text, int32_t length, int32_t maxWidth, int32_t lineHeight,
                                 const FontMetrics& m, uint8_t plain) {
    int32_t count = 0;
    return MeasureWrappedTextHeightAndLineCount(count, text, length, maxWidth, lineHeight, m, plain);
}

int32_t CountWrappedLines(const std::string& text, int32_t maxWidth, const FontMetrics& m) {
    TextLines lines;
    return SplitTextLines(lines, text.data(), int32_t(text.size()), m, &maxWidth, 1, 0);
}

// Splits the whole text on each call, so the width and metrics must be those given to
// CountWrappedLines for the indices to agree.
std::string GetWrappedLine(const std::string& text, int32_t maxWidth, const FontMetrics& m, uint32_t index) {
    TextLines lines;
    SplitTextLines(lines, text.data(), int32_t(text.size()), m, &maxWidth, 1, 0);
    return index < lines.size() ? lines[index] : std::string();
}

int32_t TextIndexAtPoint(const char* text, int32_t length, const int32_t* maxWidth, int32_t lineHeight,
                         const FontMetrics& m, int32_t x, int32_t y, uint8_t plain) {
    const int32_t lh = LineStepOf(lineHeight, m);
    TextLines lines;
    // The spaces at the wraps are kept, so the code points of the rows add up to positions in the
    // whole text.
    SplitTextLines(lines, text, length, m, maxWidth, 0, plain);
    if (lines.empty()) return 0;
    // A line step of 0 leaves every point on the first row.
    int32_t row = lh > 0 ? std::max(y, 0) / lh : 0;
    // A point below the text counts as on the last row.
    row = std::min(row, int32_t(lines.size()) - 1);
    const std::string& line = lines[size_t(row)];
    const int32_t k = CountCodePoints(line.data(), line.size());
    int32_t c = 0;
    if (x >= 1 && k > 0) {
        int32_t f = 0, g = 0;
        // Finds the shortest prefix that reaches x: f is the width of c characters and g that of
        // one fewer, so x lies between the two.
        for (c = 1; c <= k; ++c) {
            g = f;
            f = MeasureMarkupText(line.data(), int32_t(line.size()), m, c, plain);
            if (f >= x) break;
        }
        // Beyond the line's end the loop finishes at k + 1.
        if (c > k) c = k;
        if (c == k && line.size() >= 4 && line.compare(line.size() - 4, 4, "<br>") == 0) c -= 4;
        // Picks the nearer edge of the character hit. At 10 units each, x = 23 stops at c = 3 with
        // 20 and 30 around it and goes back to 2, while x = 26 stays at 3.
        if (x - g < f - x) c -= 1;
    }
    for (int32_t r = 0; r < row; ++r) c += CountCodePoints(lines[size_t(r)].data(), lines[size_t(r)].size());
    // Counted line by line, a malformed byte sequence cut by a line end
    // counts more code points than the whole text reads as; the caret
    // never goes past the text's end.
    return std::min(c, CountCodePoints(text, size_t(std::max(length, 0))));
}

// The inverse of TextIndexAtPoint for marked-up text. It gives the x of the caret and, as y, the
// row's step offset plus the maximum ascent.
void TextPointAtIndex(int32_t out[2], const char* text, int32_t length, int32_t maxWidth, int32_t lineHeight,
                      const FontMetrics& m, int32_t index) {
    if (index < 1) {
        out[0] = 0;
        out[1] = FontMaxAscent(m);
        return;
    }
    const int32_t total = CountCodePoints(text, size_t(length));
    const int32_t i = std::min(index, total);
    const int32_t lh = LineStepOf(lineHeight, m);
    TextLines lines;
    // Must keep the wrapping spaces, as TextIndexAtPoint does, or the indices of the two would
    // drift apart at each wrap.
    SplitTextLines(lines, text, length, m, &maxWidth, 0, 0);
    out[0] = 0;
    out[1] = 0;
    int32_t before = 0;
    for (size_t j = 0; j < lines.size(); ++j) {
        const int32_t n = CountCodePoints(lines[j].data(), lines[j].size());
        // An index at a row's end belongs to the start of the next: with rows "abc " and "def",
        // index 4 is on the second row at x 0. The last row has no next one and takes whatever is
        // left.
        if (before + n > i || j + 1 == lines.size()) {
            out[0] = MeasureMarkupText(lines[j].data(), int32_t(lines[j].size()), m, i - before, 0);
            out[1] = int32_t(j) * lh + FontMaxAscent(m);
            return;
        }
        before += n;
    }
}

}  // namespace kel
