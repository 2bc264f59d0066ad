// The loading screen's message box: sized around its text wrapped to 250
// units, placed by its alignments, framed by corner, edge and background
// sprites.
#include "ui/loading_screen.h"

#include <algorithm>
#include <numbers>

#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "ui/text/font.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_markup.h"

namespace kel {

// Takes its eleven values by position, so their order is part of the contract with the caller. The
// three sprites and the font are cleared because they belong to the previous settings; with a null
// font Draw returns false, so the box draws nothing until a font and an edge sprite are set again.
// The text is left as it was.
void LoadingMessageBox::Configure(const int32_t values[11]) {
    horizontalAlignment = values[0];
    verticalAlignment = values[1];
    xOffset = values[2];
    yOffset = values[3];
    minimumWidth = values[4];
    minimumHeight = values[5];
    cornerSpriteId = values[6];
    edgeSpriteId = values[7];
    backgroundSpriteId = values[8];
    textColour = values[9];
    fontId = values[10];
    corner = edge = background = LoadingBoxSprite{};
    font = nullptr;
    visible = true;
}

namespace {

// Works along one axis. 2 puts the box against the far side and 1 centres it, and both ignore the
// offset; any other value uses the offset as it stands. With an area of 800 and a size of 300, 2
// gives 500 and 1 gives 250. A box larger than its area gets a negative result for 1 and 2.
int32_t Aligned(int32_t alignment, int32_t area, int32_t size, int32_t offset) {
    if (alignment == 2) return area - size;
    if (alignment == 1) return (area - size) / 2;
    return offset;
}

}  // namespace

void LoadingMessageBox::Place(int32_t textWidth, int32_t textHeight, int32_t edgeWidth, int32_t canvasWidth,
                              int32_t canvasHeight, const int32_t insets[4], int32_t& x, int32_t& y,
                              int32_t& width, int32_t& height) const {
    // The 4 is a gap of 2 units on either side between the edge and the text, which the text
    // origin in ComponentTextLayout relies on. Text 200 wide with an edge of 10 needs 224, unless
    // the minimum is larger.
    width = std::max(minimumWidth, textWidth + 2 * edgeWidth + 4);
    height = std::max(minimumHeight, textHeight + 2 * edgeWidth + 4);
    // Insets run left, top, right, bottom. The box is aligned within what they leave, then moved
    // by the left and top ones.
    const int32_t areaWidth = canvasWidth - insets[0] - insets[2];
    const int32_t areaHeight = canvasHeight - insets[1] - insets[3];
    x = insets[0] + Aligned(horizontalAlignment, areaWidth, width, xOffset);
    y = insets[1] + Aligned(verticalAlignment, areaHeight, height, yOffset);
}

bool LoadingMessageBox::Draw(Canvas2D& canvas, const int32_t insets[4]) const {
    ComponentTextBox box;
    return ComponentTextLayout(*this, canvas, insets, box);
}

// Returns false, with the output box untouched, while the edge texture or font is absent.
// Otherwise it fills the box and draws the text, even if a missing corner or background texture
// leaves out the frame.
bool ComponentTextLayout(const LoadingMessageBox& component, Canvas2D& canvas, const int32_t insets[4],
                         ComponentTextBox& out) {
    const LoadingMessageBox& b = component;
    if (b.edge.texture == nullptr || b.font == nullptr) return false;
    const int32_t e = b.edge.width;
    const char* chars = b.text.data();
    const auto length = static_cast<int32_t>(b.text.size());
    const FontMetrics& metrics = b.font->metrics;
    // The ascent serves as line height both for measuring and for drawing, so the box fits the
    // lines it gets.
    const int32_t lineHeight = FontAscent(metrics);
    const int32_t textWidth = MeasureWrappedTextWidth(chars, length, LoadingMessageBox::kWrapWidth, metrics);
    const int32_t textHeight =
        MeasureWrappedTextHeight(chars, length, LoadingMessageBox::kWrapWidth, lineHeight, metrics, 0);
    int32_t x = 0, y = 0, w = 0, h = 0;
    b.Place(textWidth, textHeight, e, canvas.width, canvas.height, insets, x, y, w, h);
    out = {x, y, w, h};

    if (b.corner.texture && b.background.texture) {
        const int32_t g = b.edge.imageWidth;
        const int32_t c = b.corner.width;
        Renderer& renderer = canvas.renderer;
        const Renderer::ClipRect saved = renderer.clipRect;
        // The background reaches one unit under the edges so that no gap shows, and the clip cuts
        // its tiles to that area. With x 100, w 224 and g 10 it spans 109 to 315, while the edges'
        // inner sides lie at 110 and 314.
        renderer.SetClipRect(x + g - 1, y + g - 1, w + 2 - 2 * g, h + 2 - 2 * g, false);
        const LoadingBoxSprite& bg = b.background;
        canvas.DrawTiledSprite(x + g - 1, y + g - 1, x + w - g + 1, y + h - g + 1, 0xFFFFFFFFu, bg.u0, bg.v0,
                               bg.u1, bg.v1, bg.texture, 0, 0, 0, 0);
        // Put back before the corners and edges, which lie largely outside the background's clip.
        renderer.clipRect = saved;
        const LoadingBoxSprite& k = b.corner;
        // Mirrored by swapping the texture coordinates.
        canvas.DrawRectTextured(x, y, c, c, 0xFFFFFFFFu, k.u0, k.v0, k.u1, k.v1, k.texture);
        canvas.DrawRectTextured(x + w - c, y, c, c, 0xFFFFFFFFu, k.u1, k.v0, k.u0, k.v1, k.texture);
        canvas.DrawRectTextured(x, y + h - c, c, c, 0xFFFFFFFFu, k.u0, k.v1, k.u1, k.v0, k.texture);
        canvas.DrawRectTextured(x + w - c, y + h - c, c, c, 0xFFFFFFFFu, k.u1, k.v1, k.u0, k.v0, k.texture);
        const LoadingBoxSprite& s = b.edge;
        const float pi = std::numbers::pi_v<float>;
        // The edge sprite is used unrotated on the left; the top, right and bottom strips are the
        // same image turned. Each strip runs between two corners, so it starts and ends a corner's
        // width in.
        canvas.DrawTiledSprite(x, y + c, x + g, y + h - c, 0xFFFFFFFFu, s.u0, s.v0, s.u1, s.v1, s.texture, 0,
                               0, 0, 0);
        canvas.FillRotatedSpriteTiles(x + c, y, x + w - c, y + g, s.texture, s.u0, s.v0, s.u1, s.v1,
                                      1.5f * pi);
        canvas.FillRotatedSpriteTiles(x + w - g, y + c, x + w, y + h - c, s.texture, s.u0, s.v0, s.u1, s.v1,
                                      pi);
        canvas.FillRotatedSpriteTiles(x + c, y + h - g, x + w - c, y + h, s.texture, s.u0, s.v0, s.u1, s.v1,
                                      0.5f * pi);
    }
    TextDrawer drawer(canvas);
    // The text area is the box less the edges and gaps: 224 - 20 - 4 gives back the 200 measured.
    // The colour moves up 8 bits to make room for a full alpha in the low byte, so 0x112233
    // becomes 0x112233FF.
    DrawTextBox(drawer, chars, length, x + e + 2, y + e + 2, *b.font, w - 2 * e - 4, h - 2 * e - 4, 1, 1,
                lineHeight, nullptr, uint32_t(b.textColour) << 8 | 0xFF, nullptr, 0);
    return true;
}

// An absent or not yet valid entry gives a default sprite. The slot stores a start and an extent,
// which become the two corner coordinates the draw calls take.
LoadingBoxSprite BoxSpriteOf(const TextureEntry* entry) {
    LoadingBoxSprite s;
    if (entry == nullptr || !entry->IsValid()) return s;
    const TextureSlot& slot = entry->page->slots[size_t(entry->slot)];
    s.texture = entry->page->texture.Get();
    s.u0 = slot.u;
    s.v0 = slot.v;
    s.u1 = slot.u + slot.du;
    s.v1 = slot.v + slot.dv;
    s.width = s.imageWidth = slot.imageWidth;
    s.height = slot.imageHeight;
    return s;
}

// Dropping the held images and clearing the request flag makes the next ImagesReady ask for the
// new ids.
void LoadingScreen::Configure(const int32_t values[kWordCount]) {
    for (int i = 0; i < kWordCount; ++i) words[i] = values[i];
    for (SharedRef<TextureEntry>& t : textures) t.Reset();
    sprite.Reset();
    requested_ = false;
    // The component takes the words as the message box takes its values;
    // the textures and the font come in when it is drawn.
    component.Configure(values);
    configured = true;
}

// Meant to be polled: the first call after Configure requests the textures, later ones only check
// whether they have become valid. A negative id means no image and holds nothing up.
bool LoadingScreen::ImagesReady() {
    if (!configured || textures_ == nullptr || sprites_ == nullptr) return false;
    if (!requested_) {
        requested_ = true;
        for (int i = 0; i < 3; ++i) {
            const int32_t id = words[kFirstTextureWord + i];
            if (id >= 0) textures[i] = textures_->Acquire(id);
        }
    }
    bool ready = true;
    for (int i = 0; i < 3; ++i)
        if (words[kFirstTextureWord + i] >= 0 && !(textures[i] && textures[i]->IsValid())) ready = false;
    // The sprite cache hands out the item once its group is held; until then
    // it is asked again each frame.
    if (words[kSpriteWord] >= 0 && !sprite) sprite = sprites_->Get(words[kSpriteWord]);
    // Tested after the attempt above, so a sprite obtained in this call counts at once.
    if (words[kSpriteWord] >= 0 && !sprite) ready = false;
    return ready;
}

// Empty text returns before ImagesReady, so it requests no images. The sprites are rebuilt from
// the held textures on every draw, in the order corner, edge, background.
bool LoadingScreen::DrawComponent(Canvas2D& canvas, const std::string& text, const int32_t insets[4],
                                  Font* font) {
    if (text.empty() || !ImagesReady()) return false;
    component.text = text;
    component.font = font;
    component.corner = BoxSpriteOf(textures[0].Get());
    component.edge = BoxSpriteOf(textures[1].Get());
    component.background = BoxSpriteOf(textures[2].Get());
    return component.Draw(canvas, insets);
}

}  // namespace kel
