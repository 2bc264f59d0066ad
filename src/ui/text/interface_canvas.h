// The canvas the interface components draw through: the 2D canvas for shapes
// and the text layout with the fonts of the font definitions for text.
// Main thread only, inside the interface frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "ui/component_canvas.h"
#include "ui/text/font.h"
#include "ui/text/text_markup.h"

namespace kel {

class GlContext;

class InterfaceCanvas final : public ComponentCanvas {
public:
    explicit InterfaceCanvas(Canvas2D& target) : canvas(target), drawer(target) {}

    // Makes `font` the one of definition id `fontId`.
    void AddFont(int32_t fontId, std::unique_ptr<Font> font);
    Font* FindFont(int32_t fontId);

    void FillRectAlpha(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       uint8_t opaque) override;
    void DrawRectOutline(int32_t x, int32_t y, int32_t width, int32_t height, int32_t thickness,
                         uint32_t colour, uint8_t opaque) override;
    void DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                  float width) override;
    bool FontReady(int32_t fontId) override;
    void DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t width,
                     int32_t height, int32_t horizontalAlignment, int32_t verticalAlignment,
                     int32_t lineHeight, int32_t maxLines, uint32_t colour, const uint32_t* shadowColour,
                     uint8_t plain) override;
    void DrawTextLine(std::string_view text, int32_t x, int32_t y, int32_t fontId, uint32_t colour) override;
    void DrawPicture(const PictureQuad& quad) override;
    void DrawPictureRotated(const PictureQuad& quad, float angle, bool scissored) override;
    void DrawPictureTiled(const PictureQuad& quad) override;
    CanvasClip GetClipRect() const override;
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) override;
    void RestoreClipRect(const CanvasClip& clip) override;

    Canvas2D& canvas;
    TextDrawer drawer;
    // The context the scissored draws set their scissor box on; without one
    // a scissored picture is drawn unscissored.
    GlContext* context = nullptr;

private:
    std::map<int32_t, std::unique_ptr<Font>> fonts_;
};

}  // namespace kel
