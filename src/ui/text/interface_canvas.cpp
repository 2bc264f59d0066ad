// How the components' calls map onto the canvas and the text box: a line
// limit of 0 is no limit, a shadow colour pointer becomes the drawer's.
#include "ui/text/interface_canvas.h"

#include "ui/text/text_layout.h"

namespace kel {

void InterfaceCanvas::AddFont(int32_t fontId, std::unique_ptr<Font> font) { fonts_[fontId] = std::move(font); }

Font* InterfaceCanvas::FindFont(int32_t fontId) {
    auto found = fonts_.find(fontId);
    return found == fonts_.end() ? nullptr : found->second.get();
}

void InterfaceCanvas::FillRectAlpha(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                                    uint8_t opaque) {
    canvas.FillRectAlpha(x, y, width, height, colour, opaque);
}

void InterfaceCanvas::DrawRectOutline(int32_t x, int32_t y, int32_t width, int32_t height, int32_t thickness,
                                      uint32_t colour, uint8_t opaque) {
    canvas.DrawRectOutline(x, y, width, height, thickness, colour, opaque);
}

void InterfaceCanvas::DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1, float y1,
                               float width) {
    canvas.DrawLine(colour, opaque, thin, x0, y0, x1, y1, width);
}

bool InterfaceCanvas::FontReady(int32_t fontId) {
    Font* font = FindFont(fontId);
    return font != nullptr && font->GlyphTexture() != nullptr;
}

void InterfaceCanvas::DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t width,
                                  int32_t height, int32_t horizontalAlignment, int32_t verticalAlignment,
                                  int32_t lineHeight, int32_t maxLines, uint32_t colour, const uint32_t* shadowColour,
                                  uint8_t plain) {
    Font* font = FindFont(fontId);
    if (font == nullptr) return;
    const int32_t shadow = shadowColour != nullptr ? int32_t(*shadowColour) : 0;
    kel::DrawTextBox(drawer, text.data(), int32_t(text.size()), x, y, *font, width, height,
                     uint8_t(horizontalAlignment), uint8_t(verticalAlignment), lineHeight,
                     maxLines > 0 ? &maxLines : nullptr, colour, shadowColour != nullptr ? &shadow : nullptr, plain);
}

}  // namespace kel
