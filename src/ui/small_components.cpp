// The target text, the hotspots, the compass and the colour picker fields.
#include "ui/small_components.h"

#include <algorithm>
#include <cstdio>

#include "asset/texture/texture_manager.h"
#include "core/math/colour_palette.h"
#include "ui/component_canvas.h"
#include "ui/component_host.h"
#include "ui/debug_overlay_column.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/shape_components.h"

namespace kel {

namespace {

// Borrowed: Set stores the pointer without taking ownership, so the services must outlive their
// use here. Null until Set is called, which is why the components test it each time.
SmallComponentServices* gSmallServices = nullptr;

// The palette's colour of a 16-bit HSV index, the table made on first use.
uint32_t PaletteRgb(uint32_t index) {
    // Index 0x3FF is hue 0 with saturation 7 and value 127, in the layout hue << 10 | saturation
    // << 7 | value. A zero there is taken to mean that the table is not built yet.
    if (HsvToRgb(0x3FF) == 0) BuildHsvPalette();
    return HsvToRgb(index) & 0xFFFFFFu;
}

}  // namespace

SmallComponentServices* SmallComponentServices::Get() {
    return gSmallServices;
}
void SmallComponentServices::Set(SmallComponentServices* services) {
    gSmallServices = services;
}

// ---------------------------------------------------------------- target text

std::string BuildTargetText(const MiniMenu& menu, const TargetModeState* targetMode,
                            const std::string& joinText, const std::string& countSuffixText) {
    const size_t n = menu.entries.size();
    std::string text;
    // The target mode's own line shows while the menu has at most one entry; with more, the top
    // entry is shown instead.
    if (targetMode != nullptr && targetMode->active && n <= 1) {
        text = targetMode->verb + joinText + targetMode->name + " ->";
    } else if (menu.topEntry) {
        text = menu.FullText(*menu.topEntry);
        for (const int32_t sprite : menu.topEntry->iconIds)
            text += joinText + "<sprite=" + std::to_string(sprite) + ">";
    }
    // The count leaves out two entries: five entries with the default suffix end in " / 3 more
    // options". With one or two nothing is added.
    if (n >= 3) text += "<col=ffffff> / " + std::to_string(n - 2) + countSuffixText;
    return text;
}

// Rebuilds the line that Draw later shows, so input has to run before drawing for the text to be
// current. Without a menu the text is cleared, so no stale line stays on screen.
void TargetTextComponent::HandleInput(int32_t, int32_t, bool, bool, bool, bool) {
    const SmallComponentServices* services = SmallComponentServices::Get();
    if (services == nullptr || services->menu == nullptr) {
        text.clear();
        return;
    }
    text =
        BuildTargetText(*services->menu, services->targetMode, services->joinText, services->countSuffixText);
}

void TargetTextComponent::Draw(int32_t x, int32_t y) {
    const SmallComponentServices* services = SmallComponentServices::Get();
    // The open box says it all; a script-drawn menu leaves the line shown.
    if (services != nullptr && services->menu != nullptr && services->menu->isOpen &&
        !services->menu->scriptDrawn)
        return;
    ComponentCanvas* canvas = host_ != nullptr ? host_->Canvas() : nullptr;
    if (canvas == nullptr || !canvas->FontReady(fontId) || opacity == 0 || text.empty()) return;
    // Opacity alone in the low byte, with the colour bytes zero, is a black shadow that fades
    // along with the text.
    const uint32_t shadowColour = opacity;
    canvas->DrawTextBox(text, x, y, fontId, computedWidth, computedHeight, horizontalAlignment,
                        verticalAlignment, lineHeight, maxLines, ComponentRgba(*this),
                        shadow ? &shadowColour : nullptr, 0);
}

// ---------------------------------------------------------------- hotspots

void AnchorDebugColumn(int32_t x, int32_t y, int32_t width) {
    const SmallComponentServices* services = SmallComponentServices::Get();
    if (services == nullptr || services->overlays == nullptr) return;
    // A hotspot at x 500, y 40 with width 120 puts the column's origin at (620, 28).
    services->overlays->columnX = x + width;
    services->overlays->columnY = y - 12;
}

void HotspotComponent::HandleInput(int32_t x, int32_t y, bool, bool, bool, bool) {
    AnchorDebugColumn(x, y, computedWidth);
}
void TextHotspotComponent::HandleInput(int32_t x, int32_t y, bool, bool, bool, bool) {
    AnchorDebugColumn(x, y, computedWidth);
}

// ---------------------------------------------------------------- compass

RotatingGraphicComponent::~RotatingGraphicComponent() {
    compass = SharedRef<TextureEntry>();
}

// Draw does not load anything itself and shows what was acquired here. A changed sprite id fails
// the key test and fetches the new sprite.
void RotatingGraphicComponent::HandleInput(int32_t, int32_t, bool, bool, bool, bool) {
    const SmallComponentServices* services = SmallComponentServices::Get();
    GraphicServices* graphics = GraphicComponent::Services();
    if (services == nullptr || services->compassSpriteId < 0 || graphics == nullptr ||
        graphics->textures == nullptr)
        return;
    // Asked for again each frame until it is there, then kept.
    if (!compass || !compass->IsValid() || compass->key != services->compassSpriteId)
        compass = graphics->textures->Acquire(services->compassSpriteId);
}

void RotatingGraphicComponent::Draw(int32_t x, int32_t y) {
    const SmallComponentServices* services = SmallComponentServices::Get();
    ComponentCanvas* canvas = host_ != nullptr ? host_->Canvas() : nullptr;
    if (services == nullptr || canvas == nullptr || !compass || !compass->IsValid() ||
        !compass->page->texture)
        return;
    float yaw = 0;
    // The callback both fills yaw and tells whether there is a heading, so an unset callback and a
    // false answer alike draw nothing.
    if (!services->cameraYaw || !services->cameraYaw(yaw)) return;
    // The sprite is one slot of a texture page, so its own u, v, du and dv pick it out of the
    // page.
    const TextureSlot& slot = compass->page->slots[static_cast<size_t>(compass->slot)];
    const int32_t sw = slot.imageWidth, sh = slot.imageHeight;
    PictureQuad quad;
    quad.texture = compass->page->texture.Get();
    // Centres the sprite on the component at its own size, without scaling: a sprite 51 wide in a
    // box of 33 starts 9 pixels left of x.
    quad.x0 = x - (sw - widthValue) / 2;
    quad.y0 = y - (sh - heightValue) / 2;
    quad.x1 = quad.x0 + sw;
    quad.y1 = quad.y0 + sh;
    quad.s0 = slot.u;
    quad.t0 = slot.v;
    quad.s1 = slot.u + slot.du;
    quad.t1 = slot.v + slot.dv;
    canvas->DrawPictureRotated(quad, yaw, false);
}

// ---------------------------------------------------------------- colour picker

void FillPickerRect(ComponentCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    const CanvasClip clip = canvas.GetClipRect();
    // A left edge of -1 is read as no clip being set, and the rectangle is then drawn whole.
    if (clip.left != -1) {
        if (x >= clip.right || y >= clip.bottom || x + w <= clip.left || y + h <= clip.top) return;
        if (w > 0) {
            // Both edges are worked out before x changes, since the right one needs the old x.
            // With x 10, w 20 and a clip from 15 to 25, x becomes 15 and w 10.
            const int32_t x0 = std::max(x, clip.left), x1 = std::min(x + w, clip.right);
            x = x0;
            w = x1 - x0;
        }
        if (h > 0) {
            const int32_t y0 = std::max(y, clip.top), y1 = std::min(y + h, clip.bottom);
            y = y0;
            h = y1 - y0;
        }
    }
    // Moves 0xRRGGBB up a byte and puts full opacity in the lowest, the layout ComponentRgba uses.
    canvas.FillRectAlpha(x, y, w, h, rgb << 8 | 0xFFu, 1);
}

void HueBarComponent::Draw(int32_t x, int32_t y) {
    ComponentCanvas* canvas = host_ != nullptr ? host_->Canvas() : nullptr;
    if (canvas == nullptr) return;
    const int32_t w = computedWidth, h = computedHeight;
    // Multiplying before the shift spreads the rounding over the bar: at height 100 the bands
    // start at 0, 1, 3, 4 and so on. The extra pixel of height closes the gaps this leaves. Index
    // i * 1024 + 1023 is hue i at full saturation and value.
    for (int32_t i = 63; i >= 0; --i)
        FillPickerRect(*canvas, x, y + ((63 - i) * h >> 6), w, (h >> 6) + 1,
                       PaletteRgb(static_cast<uint32_t>(i) * 1024 + 1023));
}

void ShadeFieldComponent::Draw(int32_t x, int32_t y) {
    ComponentCanvas* canvas = host_ != nullptr ? host_->Canvas() : nullptr;
    if (canvas == nullptr) return;
    const int32_t w = computedWidth, h = computedHeight;
    // Keeps the hue within 0 to 63, so that shifted by 10 it stays inside the 16-bit palette
    // index.
    const uint32_t hue = colour & 63;
    // Row r is the saturation and column c the value. For hue 5, the top right cell has index 5120
    // + 896 + 127 = 6143, the same colour as that hue's band in the hue bar. As there, cells are
    // one pixel larger to cover rounding gaps.
    for (int32_t r = 7; r >= 0; --r)
        for (int32_t c = 127; c >= 0; --c)
            FillPickerRect(*canvas, x + (c * w >> 7), y + (h * (7 - r) >> 3), (w >> 7) + 1, (h >> 3) + 1,
                           PaletteRgb(hue << 10 | static_cast<uint32_t>(r) << 7 | static_cast<uint32_t>(c)));
}

}  // namespace kel
