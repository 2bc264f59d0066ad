// How the components' calls map onto the canvas and the text box: a line
// limit of 0 is no limit, a shadow colour pointer becomes the drawer's; the
// pictures' clip rectangle is the renderer's.
#include "ui/text/interface_canvas.h"

#include "gl/device/gl_context.h"
#include "render/renderer.h"
#include "ui/text/text_layout.h"

namespace kel {

// Forwards the components' shape, text and picture calls to the 2D canvas and the text layout.
// Text calls look their font id up in the map filled here and draw nothing for an unknown id;
// picture calls drop a quad without a texture. The clip rectangle is kept by the canvas's
// renderer, not here, so setting or restoring it also changes the box a later scissored picture is
// cut to. That scissored path is the one place where batched drawing has to be flushed in a fixed
// order.
void InterfaceCanvas::AddFont(int32_t fontId, std::unique_ptr<Font> font) {
    fonts_[fontId] = std::move(font);
}

// The map keeps ownership. The pointer dies when AddFont puts another font under the same id, so
// look it up again rather than hold it.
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

void InterfaceCanvas::DrawLine(uint32_t colour, uint8_t opaque, uint8_t thin, float x0, float y0, float x1,
                               float y1, float width) {
    canvas.DrawLine(colour, opaque, thin, x0, y0, x1, y1, width);
}

// Asking moves the loading on: GlyphTexture requests the sheet on the first call and builds the
// glyph rectangles on the call that finds it ready. An unknown id stays not ready.
bool InterfaceCanvas::FontReady(int32_t fontId) {
    Font* font = FindFont(fontId);
    return font != nullptr && font->GlyphTexture() != nullptr;
}

void InterfaceCanvas::DrawTextBox(std::string_view text, int32_t x, int32_t y, int32_t fontId, int32_t width,
                                  int32_t height, int32_t horizontalAlignment, int32_t verticalAlignment,
                                  int32_t lineHeight, int32_t maxLines, uint32_t colour,
                                  const uint32_t* shadowColour, uint8_t plain) {
    Font* font = FindFont(fontId);
    if (font == nullptr) return;
    // A null pointer means no shadow, which is not the same as colour 0. A colour of 0xFFFFFFFF
    // becomes -1 here, which the layout's set-up turns into 0.
    const int32_t shadow = shadowColour != nullptr ? int32_t(*shadowColour) : 0;
    // With maxLines at 0 or below the layout gets null and takes its row limit from the box height
    // instead.
    kel::DrawTextBox(drawer, text.data(), int32_t(text.size()), x, y, *font, width, height,
                     uint8_t(horizontalAlignment), uint8_t(verticalAlignment), lineHeight,
                     maxLines > 0 ? &maxLines : nullptr, colour, shadowColour != nullptr ? &shadow : nullptr,
                     plain);
}

void InterfaceCanvas::DrawTextLine(std::string_view text, int32_t x, int32_t y, int32_t fontId,
                                   uint32_t colour) {
    Font* font = FindFont(fontId);
    if (font == nullptr) return;
    // The box width of 0 is harmless because left alignment doesn't read it. Markup is on and
    // there is no shadow.
    kel::DrawTextIfNotEmpty(drawer, text.data(), int32_t(text.size()), x, y, *font, 0, kAlignLeft, colour,
                            nullptr, 0);
}

void InterfaceCanvas::DrawPicture(const PictureQuad& q) {
    if (q.texture == nullptr) return;
    canvas.DrawQuadClipped(q.x0, q.y0, q.x1, q.y1, q.colour, q.s0, q.t0, q.s1, q.t1, q.texture, 0);
}

void InterfaceCanvas::DrawPictureRotated(const PictureQuad& q, float angle, bool scissored) {
    if (q.texture == nullptr) return;
    auto draw = [&] {
        canvas.DrawSpriteRotated(q.x0, q.y0, q.x1, q.y1, q.colour, q.s0, q.t0, q.s1, q.t1, angle, q.texture,
                                 0, kPivotCentre, 0);
    };
    const Renderer::ClipRect& clip = canvas.renderer.clipRect;
    if (!scissored || context == nullptr || clip.left == -1) {
        draw();
        return;
    }
    // The conversion works on a copy, so the renderer's clip stays in canvas units.
    int32_t rect[4] = {clip.left, clip.top, clip.width, clip.height};
    CanvasToWindowRect(canvas.viewport, rect);
    // GL counts the scissor box's y from the bottom of the window.
    const int32_t windowWidth = canvas.viewport.windowWidth;
    const int32_t windowHeight = canvas.viewport.windowHeight;
    // In a window 600 high, a box with its top at 100 and a height of 50 gets 600 - 150 = 450.
    const int32_t bottomY = windowHeight - (rect[1] + rect[3]);
    // An empty box, or one wholly outside the window, would show nothing, so the picture is
    // skipped before any flush.
    if (rect[2] <= 0 || rect[3] <= 0 || rect[0] >= windowWidth || rect[0] + rect[2] <= 0 ||
        bottomY >= windowHeight || bottomY + rect[3] <= 0)
        return;
    // What is batched so far was clipped on the CPU and must not be cut.
    canvas.Flush();
    context->SetScissor(true, rect[0], bottomY, rect[2], rect[3]);
    draw();
    // The picture must leave the batch while the scissor is still on; flushed later, it would be
    // drawn uncut.
    canvas.Flush();
    context->SetScissor(false, 0, 0, 0, 0);
}

void InterfaceCanvas::DrawPictureTiled(const PictureQuad& q) {
    if (q.texture == nullptr) return;
    canvas.DrawTiledSprite(q.x0, q.y0, q.x1, q.y1, q.colour, q.s0, q.t0, q.s1, q.t1, q.texture, 0, 0, 0, 0);
}

CanvasClip InterfaceCanvas::GetClipRect() const {
    const Renderer::ClipRect& c = canvas.renderer.clipRect;
    return CanvasClip{c.left, c.top, c.right, c.bottom, c.width, c.height};
}

void InterfaceCanvas::SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) {
    canvas.renderer.SetClipRect(x, y, width, height, replace);
}

void InterfaceCanvas::RestoreClipRect(const CanvasClip& c) {
    // Writes the saved fields straight back instead of going through SetClipRect, so the result
    // doesn't depend on the clip in force now.
    canvas.renderer.clipRect = Renderer::ClipRect{c.left, c.top, c.right, c.bottom, c.width, c.height};
}

}  // namespace kel
