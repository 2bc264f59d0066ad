// The inline markup of every text the interface shows: UTF-8 with tags in
// angle brackets for colours, underline, strike-through, shadows, icons,
// sprites and named characters. One line is drawn (or measured) in one pass,
// the tags parsed as they come; wrapping is the layout's business.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "render/canvas/canvas_2d.h"

namespace kel {

class Font;
class FontMetrics;

// The style of one text draw: set up by the caller, changed by the tags.
struct TextDrawer {
    explicit TextDrawer(Canvas2D& target) : canvas(target) {}

    int32_t strikeColour = -1;     // -1 = off
    int32_t underlineColour = -1;  // -1 = off
    uint32_t colour = kCanvasWhite;
    uint32_t baseColour = kCanvasWhite;
    int32_t spaceExtra = 0;  // added after every space; below 1 adds nothing
    uint8_t shadowOn = 0;
    uint32_t shadowColour = 0;
    int32_t baseShadowColour = -1;  // -1 = none
    Canvas2D& canvas;

    // One glyph quad, its top at `top` plus the glyph's top offset.
    void DrawGlyph(int32_t g, int32_t x, int32_t top, uint32_t glyphColour, Font& font, const Texture* texture);
};

// The icons of the "img=" tag are the sprite store's markup image table
// (one per frame of its markup sprite); an icon is drawn once its texture is
// placed in a page.
bool MarkupIcon(int32_t n, AtlasSpriteHandle& out);

// Finds frame `frame` of sprite `id` for the "sprite=" tag; false when that
// sprite or frame is not loaded. Installed by the start-up; null draws nothing.
using MarkupSpriteResolver = bool (*)(int32_t id, int32_t frame, AtlasSpriteHandle& out);
void SetMarkupSpriteResolver(MarkupSpriteResolver resolver);

// The glyph of a named character ("lt", "euro", ...), -1 for any other name.
int32_t CharEntityValue(const char* name, int32_t length);
// The Windows-1252 byte of a code point of its 0x80..0x9F range, else '?'.
int32_t CodepointToCp1252(uint32_t codePoint);
// The glyph a decoded code point draws with.
int32_t GlyphOfCodePoint(uint32_t codePoint);

// Draws one line at (x, baseline y); returns the advance. Character offsets
// are (dx, dy) pairs by code-point position, null for none. Draws nothing and
// returns 0 while the font's sheet is not ready.
int32_t DrawMarkupText(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t baselineY, Font& font,
                       const std::vector<int32_t>* characterOffsets, uint8_t plain);
// The width of the text (its first `maxCodePoints`, -1 for all).
int32_t MeasureMarkupText(const char* text, int32_t length, const FontMetrics& metrics, int32_t maxCodePoints,
                          uint8_t plain);
// The width of one layout token (a character or a whole tag). `glyph` holds
// the previous glyph (-1 none) and receives the token's.
int32_t ReadMarkupEntity(const char* token, int32_t length, int32_t& glyph, const FontMetrics& metrics);

}  // namespace kel
