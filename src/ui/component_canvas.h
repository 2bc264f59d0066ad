// What a component draws through: the 2D canvas calls the ordinary components
// make, the textured pictures of graphic components with the 2D clip
// rectangle, and the text box with its font. The renderer's `Canvas2D` (with
// the text drawer) implements it; colours are 0xRRGGBBAA, alpha in the low
// byte.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel {

class Texture;

// One textured quad of a picture: corners in canvas units and the texture
// rectangle; s1 < s0 or t1 < t0 mirrors it.
struct PictureQuad {
    const Texture* texture = nullptr;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
};

// The 2D clip rectangle; left -1 means none is set.
struct CanvasClip {
    int32_t left = -1, top = -1, right = -1, bottom = -1, width = -1, height = -1;
};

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
    virtual void DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1,
                          float y1, float width) = 0;

    // Whether the font of a font definition id is loaded and can draw.
    virtual bool FontReady(int32_t fontId) = 0;
    // Lays `text` (with markup) out in the box and draws it in the font of
    // `fontId`; a line height of 0 is the font's own, `maxLines` 0 no limit,
    // a null `shadowColour` no shadow.
    virtual void DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t width,
                             int32_t height, int32_t horizontalAlignment, int32_t verticalAlignment,
                             int32_t lineHeight, int32_t maxLines, uint32_t colour,
                             const uint32_t* shadowColour, uint8_t plain) = 0;
    // One left-aligned line with markup whose top is at (x, y): its baseline
    // lies the font's ascent below. No box, so nothing wraps or is cut.
    virtual void DrawTextLine(std::string_view /*text*/, int32_t /*x*/, int32_t /*y*/, int32_t /*fontId*/,
                              uint32_t /*colour*/) {}

    // The pictures of graphic components. A canvas that cannot draw textures
    // draws nothing for them.
    virtual void DrawPicture(const PictureQuad&) {}
    // Turned by `angle` radians about the quad's centre; `scissored` limits
    // it to the clip rectangle on the GPU, for corners the CPU cannot clip,
    // and draws nothing when that rectangle lies outside the window.
    virtual void DrawPictureRotated(const PictureQuad&, float /*angle*/, bool /*scissored*/) {}
    // The picture repeated at its own texel size across the quad.
    virtual void DrawPictureTiled(const PictureQuad&) {}
    virtual CanvasClip GetClipRect() const { return CanvasClip{}; }
    // Replaces the clip rectangle, or narrows it to the overlap.
    virtual void SetClipRect(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                             bool /*replace*/) {}
    virtual void RestoreClipRect(const CanvasClip&) {}
};

}  // namespace kel
