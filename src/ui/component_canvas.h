// What a component draws through: the 2D canvas calls the ordinary components
// make, and the text box with its font. The renderer's `Canvas2D` (with the
// text drawer) implements it; colours are 0xRRGGBBAA, alpha in the low byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel {

// Main thread only, inside the interface frame.
class ComponentCanvas {
public:
    virtual ~ComponentCanvas() = default;

    // An untextured rectangle; `opaque` counts only for a translucent colour.
    virtual void FillRectAlpha(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                               uint8_t opaque) = 0;
    // Four edge strips `thickness` units wide inside the rectangle.
    virtual void DrawRectOutline(int32_t x, int32_t y, int32_t width, int32_t height, int32_t thickness,
                                 uint32_t colour, uint8_t opaque) = 0;
    virtual void DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                          float width) = 0;

    // Whether the font of a font definition id is loaded and can draw.
    virtual bool FontReady(int32_t fontId) = 0;
    // Lays `text` (with markup) out in the box and draws it in the font of
    // `fontId`; a line height of 0 is the font's own, `maxLines` 0 no limit,
    // a null `shadowColour` no shadow.
    virtual void DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t width,
                             int32_t height, int32_t horizontalAlignment, int32_t verticalAlignment,
                             int32_t lineHeight, int32_t maxLines, uint32_t colour, const uint32_t* shadowColour,
                             uint8_t plain) = 0;
};

}  // namespace kel
