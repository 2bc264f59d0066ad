// Text layout: lines split at a box width and at "<br>", single lines aligned
// left, centred, right or justified, boxes with vertical alignment, a line
// limit and an ellipsis, the measures scripts ask for and the two caret
// operations. Lines keep their markup so each can be drawn on its own.
// Main thread only; nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/text/text_markup.h"

namespace kel {

// A line is a copy of a byte range of the source text, markup included.
using TextLines = std::vector<std::string>;

// The longest last line kept, in bytes.
constexpr size_t kMaxLineBytes = 511;

// Horizontal alignment codes.
constexpr uint8_t kAlignLeft = 0;
constexpr uint8_t kAlignCentre = 1;
constexpr uint8_t kAlignRight = 2;
constexpr uint8_t kAlignJustify = 3;
// Vertical alignment codes of text boxes.
constexpr uint8_t kAlignTop = 0;
constexpr uint8_t kAlignMiddle = 1;
constexpr uint8_t kAlignBottom = 2;
constexpr uint8_t kAlignSpread = 3;

// Appends the lines of the text; maxWidth null or below 1 breaks only at
// "<br>". breakSpace 1 drops the space a line is broken at. Returns the count.
int32_t SplitTextLines(TextLines& lines, const char* text, int32_t length, const FontMetrics& metrics,
                       const int32_t* maxWidth, uint8_t breakSpace, uint8_t plain);

// One line at (x, top); for left alignment the advance drawn, else the
// measured width; 0 and nothing drawn for an unknown alignment.
int32_t DrawTextAligned(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t topY, Font& font,
                        uint32_t boxWidth, uint8_t alignment, uint32_t colour, const int32_t* shadowColour,
                        uint8_t plain);
int32_t DrawTextIfNotEmpty(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t topY, Font& font,
                           uint32_t boxWidth, uint8_t alignment, uint32_t colour, const int32_t* shadowColour,
                           uint8_t plain);
void DrawTextBox(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t y, Font& font,
                 int32_t boxWidth, int32_t boxHeight, uint8_t horizontal, uint8_t vertical, int32_t lineHeight,
                 const int32_t* maxLines, uint32_t colour, const int32_t* shadowColour, uint8_t plain);
int32_t DrawTextCentredWithOffsets(TextDrawer& drawer, const char* text, int32_t length, int32_t centreX,
                                   int32_t baselineY, Font& font, uint32_t colour, const int32_t* shadowColour,
                                   const std::vector<int32_t>* characterOffsets);

// Draws text labels at points given in normalised device coordinates.
struct TextLabelDrawer {
    TextLabelDrawer(Canvas2D& target, Font& labelFont);

    Canvas2D& canvas;
    TextDrawer drawer;
    Font& font;
    int32_t labelHeight;
    int32_t lineStep;
    int32_t bottomMargin;
};
void DrawMarkupTextBlock(TextLabelDrawer& label, const float point[2], const char* text, uint32_t colour);

int32_t MeasureWrappedTextWidth(const char* text, int32_t length, int32_t maxWidth, const FontMetrics& metrics);
int32_t MeasureWrappedTextHeight(const char* text, int32_t length, int32_t maxWidth, int32_t lineHeight,
                                 const FontMetrics& metrics, uint8_t plain);
int32_t MeasureWrappedTextHeightAndLineCount(int32_t& lineCount, const char* text, int32_t length, int32_t maxWidth,
                                             int32_t lineHeight, const FontMetrics& metrics, uint8_t plain);
int32_t CountWrappedLines(const std::string& text, int32_t maxWidth, const FontMetrics& metrics);
std::string GetWrappedLine(const std::string& text, int32_t maxWidth, const FontMetrics& metrics, uint32_t index);

// The code-point index of the caret position nearest to (x, y).
int32_t TextIndexAtPoint(const char* text, int32_t length, const int32_t* maxWidth, int32_t lineHeight,
                         const FontMetrics& metrics, int32_t x, int32_t y, uint8_t plain);
// The caret position (x, baseline y) of a code-point index.
void TextPointAtIndex(int32_t out[2], const char* text, int32_t length, int32_t maxWidth, int32_t lineHeight,
                      const FontMetrics& metrics, int32_t index);

// Code points of a byte range, markup included.
int32_t CountCodePoints(const char* text, size_t length);

}  // namespace kel
