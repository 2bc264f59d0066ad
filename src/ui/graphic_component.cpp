// The graphic block, and the graphic component's draw: the picture comes from
// the object's icon, the texture manager's entry of the sprite key or the web
// picture record; flips swap texture edges and margins; a turned picture whose
// corners may leave the clip rectangle is cut by the GPU scissor instead.
#include "ui/graphic_component.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "gl/textures/texture.h"
#include "ui/component_canvas.h"
#include "ui/component_host.h"

namespace kel {

namespace {

// Decodes a graphic's stored settings, resolves them to a texture region and paints that region
// with its flips, turn, tiling or scaled margins. DecodeTypeBlock fills the fields from which
// VariantKey makes the texture key; ImageFrame and DrawGraphic look the entry up by that key and
// share it through graphicEntry. DrawGraphic prefers an object's icon, then a web picture, then
// the sprite, and lays an object's count text on top. The components share this one service
// pointer, which may be null, so its users test it before following it.
GraphicServices* gServices = nullptr;

// 65,536 angle units a turn, turned the way the canvas's y axis runs.
constexpr float kRadiansPerAngleUnit = 9.58738e-5f;

// A picture to draw: texture, rectangle, margins (left, top, right, bottom).
struct PictureSource {
    // A raw pointer that holds no reference of its own. The defaults below select the whole
    // texture without margins, which is what a web picture uses.
    const Texture* texture = nullptr;
    float s0 = 0.0f, t0 = 0.0f, s1 = 1.0f, t1 = 1.0f;
    int32_t margins[4] = {};
};

// Turns a texture page slot into texture edges and margins. It answers false and leaves `out`
// untouched when the entry is null, invalid or its page has no texture yet. The slot stores an
// origin and an extent, so u 0.25 with du 0.125 gives the edges 0.25 and 0.375.
bool FromEntry(const SharedRef<TextureEntry>& entry, PictureSource& out) {
    if (!entry || !entry->IsValid() || !entry->page->texture) return false;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    out.texture = entry->page->texture.Get();
    out.s0 = slot.u;
    out.t0 = slot.v;
    out.s1 = slot.u + slot.du;
    out.t1 = slot.v + slot.dv;
    for (int i = 0; i < 4; ++i) out.margins[i] = slot.margins[i];
    return true;
}

struct Suffixes {
    const char* millions;
    const char* thousands;
};
constexpr Suffixes kCountSuffixes[7] = {{"M", "K"}, {"M", "T"}, {"M", "K"}, {"M", "K"},
                                        {"", ""},   {"", ""},   {"M", "K"}};

}  // namespace

// The reads must keep this order and these widths, since each one advances the buffer: 19 bytes,
// or 20 when the version is above 2. A sprite id stored as 0xFFFFFFFF becomes -1, which the rest
// of the code takes as no sprite.
void GraphicComponentBase::DecodeTypeBlock(ByteBuffer& buffer, int32_t version) {
    spriteId = static_cast<int32_t>(buffer.ReadU32());
    angle = buffer.ReadU16();
    const uint8_t flags = buffer.ReadU8();
    tiled = flags & 1;
    variantFlag = (flags >> 1) & 1;
    // Stored inverted: a byte of 0 gives opacity 255, and a byte of 255 gives 0, which DrawGraphic
    // does not paint.
    opacity = static_cast<uint8_t>(255 - buffer.ReadU8());
    variantLevel = buffer.ReadU8();
    variantWord = buffer.ReadU32();
    verticalOrientation = buffer.ReadU8() == 1;
    horizontalOrientation = buffer.ReadU8() == 1;
    colour = buffer.ReadU32();
    if (version > 2) extraFlag = buffer.ReadU8() == 1;
}

// Packs the sprite and its variant settings into one number: the id in the low 17 bits, bit 17 for
// an object, bit 18 for the flag, the level from bit 19 and the word from bit 21. Sprite 5 without
// an object, with the flag set, level 2 and word 0, gives 0x140005. Callers rule out sprite -1
// first, because the mask would turn it into the ordinary id 0x1FFFF.
uint64_t GraphicComponentBase::VariantKey() const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(spriteId)) & 0x1FFFF) |
           (objectId != -1 ? uint64_t{1} << 17 : 0) | (uint64_t{variantFlag} << 18) |
           (uint64_t{variantLevel} << 19) | (uint64_t{variantWord} << 21);
}

void GraphicComponentBase::ImageFrame(int32_t out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }

void GraphicComponent::ImageFrame(int32_t out[4]) {
    // Zeroed first, so every early return below leaves an empty frame instead of stale numbers.
    GraphicComponentBase::ImageFrame(out);
    GraphicServices* services = gServices;
    if (spriteId == -1 || services == nullptr || services->textures == nullptr) return;
    const int64_t key = static_cast<int64_t>(VariantKey());
    // The entry is kept until the key changes, so changed variant fields take effect at the next
    // call and an unchanged key costs no new lookup.
    if (!graphicEntry || graphicEntry->key != key) graphicEntry = services->textures->Acquire(key);
    if (!graphicEntry || !graphicEntry->IsValid()) return;
    const TextureSlot& slot = graphicEntry->page->slots[static_cast<size_t>(graphicEntry->slot)];
    out[0] = slot.x;
    out[1] = slot.y;
    out[2] = slot.imageWidth;
    out[3] = slot.imageHeight;
}

GraphicServices* GraphicComponent::Services() { return gServices; }
void GraphicComponent::SetServices(GraphicServices* services) { gServices = services; }

// Drops both texture references, so the next draw acquires or renders them anew. The icon key, the
// web picture and the count text are kept.
void GraphicComponent::ReleaseCachedResources() {
    graphicEntry = SharedRef<TextureEntry>();
    iconSprite = SharedRef<TextureEntry>();
}

// Mode 1 shows any count but -1; mode 2 also hides a count of 1 on an item that does not stack.
// Division truncates: 99999 stays as it is, 100000 becomes "100K", 9999999 becomes "9999K" and
// 10000000 becomes "10M" with the first suffix row. The three ranges take colours 0, 1 and 2 in
// turn.
std::string GraphicCountText(int32_t n, uint8_t mode, bool stackable, const uint32_t colours[3], int32_t language) {
    if (n == -1 || !(mode == 1 || (mode == 2 && (stackable || n != 1)))) return std::string();
    // A language outside 0 to 6 falls back to row 0, so the table is not read past its ends.
    const Suffixes& suffixes = kCountSuffixes[language >= 0 && language < 7 ? language : 0];
    char text[96];
    if (n < 100000)
        std::snprintf(text, sizeof text, "<col=%08X>%i%s", colours[0], n, "</col>");
    else if (n > 9999999)
        std::snprintf(text, sizeof text, "<col=%08X>%i%s%s", colours[2], n / 1000000, suffixes.millions, "</col>");
    else
        std::snprintf(text, sizeof text, "<col=%08X>%i%s%s", colours[1], n / 1000, suffixes.thousands, "</col>");
    return text;
}

void GraphicComponent::BuildCountText() {
    // A nonzero countSet marks the text as stale. Code that changes the count, mode or object must
    // set it, or the old text goes on being drawn.
    if (countSet == 0) return;
    std::string name;
    bool stackable = false;
    // Only mode 2 depends on whether the item stacks, so the lookup is skipped otherwise.
    if (countMode == 2 && host_ != nullptr) host_->FindItem(objectId, name, stackable);
    static const uint32_t kDefaultColours[3] = {0xFFFF00, 0xFFFFFF, 0x00FF80};
    const uint32_t* colours = gServices != nullptr ? gServices->countColours : kDefaultColours;
    countText = GraphicCountText(objectCount, countMode, stackable, colours, host_ ? host_->LanguageIndex() : 0);
    countSet = 0;
}

LoadStatus GraphicComponent::ObjectIcon() {
    GraphicServices* services = gServices;
    if (services == nullptr || services->iconRenderer == nullptr) return LoadStatus::kFailed;
    EntityModelComposer* appearance =
        usePlayerAppearance != 0 && services->localAppearance ? services->localAppearance() : nullptr;
    // The qualified name is needed because the method of the same name hides the type here. The
    // renderer gets the current sprite and key, and whatever it leaves in them is stored back
    // whatever the status.
    kel::ObjectIcon icon{iconSprite, iconKey};
    bool newIcon = false;
    ObjectIconRequest request;
    request.objectId = objectId;
    request.objectCount = objectCount;
    request.outlineMode = variantLevel;
    request.shadowColour = variantWord;
    request.appearance = appearance;
    const LoadStatus status = services->iconRenderer->Render(request, icon, newIcon);
    iconSprite = std::move(icon.sprite);
    iconKey = icon.key;
    // Icons in the player's own appearance are not worth keeping across runs.
    if (!newIcon || usePlayerAppearance != 0 || services->iconList == nullptr || services->textures == nullptr)
        return status;
    // Reached only for an icon the renderer reported as new, so redrawing an existing one does not
    // record it again.
    services->iconList->Record(iconKey, *services->textures);
    return status;
}

LoadStatus GraphicComponent::PrepareObjectIcon() {
    // Renders only while no sprite is held, unlike DrawGraphic, which asks the renderer at each
    // draw. Without an object there is nothing to wait for, hence kReady.
    if (objectId != -1 && !iconSprite) return ObjectIcon();
    return LoadStatus::kReady;
}

LoadStatus GraphicComponent::DrawGraphic(int32_t x, int32_t y) {
    GraphicServices* services = gServices;
    LoadStatus status = LoadStatus::kNotYet;
    PictureSource picture;
    bool drawable = false;
    const bool objectShown = objectId != -1;
    if (objectShown) {
        status = ObjectIcon();
        // Judged by the sprite and not by the status, so a sprite still held is drawn even when
        // the renderer does not report kReady.
        drawable = FromEntry(iconSprite, picture);
    } else if (webImageId == -1) {
        if (spriteId == -1 || services == nullptr || services->textures == nullptr) {
            status = LoadStatus::kFailed;
        } else {
            const int64_t key = static_cast<int64_t>(VariantKey());
            if (!graphicEntry || graphicEntry->key != key) graphicEntry = services->textures->Acquire(key);
            drawable = FromEntry(graphicEntry, picture);
            // A sprite the archive does not hold never loads: say so.
            status = drawable ? LoadStatus::kReady
                              : (graphicEntry && graphicEntry->failed ? LoadStatus::kFailed : LoadStatus::kNotYet);
        }
    } else {
        // A record belongs to one image id; a different id replaces it and starts over.
        if (!webImage || webImage->imageId != webImageId) webImage = std::make_unique<WebImageRecord>(webImageId);
        WebImageSource source;
        // A source is asked for only while the picture has no texture, has not failed and has no
        // request under way. Otherwise Poll gets an empty one.
        if (!webImage->texture && webImage->failed == 0 && !webImage->request && services != nullptr &&
            services->webImageSource)
            source = services->webImageSource();
        status = webImage->Poll(source);
        if (status == LoadStatus::kReady) {
            picture.texture = webImage->texture.Get();
            drawable = true;
        }
    }
    ComponentCanvas* canvas = host_ != nullptr ? host_->Canvas() : nullptr;
    // Tested after the lookups above, so loading moves on and its status is reported even without
    // a canvas.
    if (!drawable || canvas == nullptr) return status;

    // A colour whose low 24 bits are zero means untinted, so it becomes white. The word holds the
    // tint above the opacity: 0xFF8000 at opacity 255 gives 0xFF8000FF.
    const uint32_t tint = (colour & 0xFFFFFF) == 0 ? 0xFFFFFFu : (colour & 0xFFFFFF);
    uint32_t word = tint << 8 | opacity;
    // A picture being dragged in the plain mode turns white and half clear.
    if (services != nullptr && services->dragged == this && dragRenderMode == 0)
        word |= static_cast<uint32_t>(static_cast<int32_t>(float(opacity) * -0.5f));
    // A fully clear picture ends here, which also leaves out an object's count text.
    if ((word & 0xFF) == 0) return status;

    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    int32_t left = picture.margins[0], top = picture.margins[1];
    int32_t right = picture.margins[2], bottom = picture.margins[3];
    const uint32_t pictureWidth =
        uint32_t(float(picture.texture->desc.width) * std::fabs(picture.s1 - picture.s0));
    const uint32_t pictureHeight =
        uint32_t(float(picture.texture->desc.height) * std::fabs(picture.t1 - picture.t0));
    // Margins are signed: a damaged sprite's canvas can be smaller than its
    // picture. A canvas with no extent on an axis is no canvas there.
    if (int64_t(left) + right + pictureWidth <= 0) left = right = 0;
    if (int64_t(top) + bottom + pictureHeight <= 0) top = bottom = 0;
    PictureQuad quad;
    quad.texture = picture.texture;
    quad.colour = word;
    quad.s0 = picture.s0;
    quad.s1 = picture.s1;
    quad.t0 = picture.t0;
    quad.t1 = picture.t1;
    // An orientation byte that is clear mirrors the picture.
    if (horizontalOrientation == 0) {
        std::swap(quad.s0, quad.s1);
        // The margins change sides with the texture edges, so the blank border stays with the side
        // of the picture it belongs to.
        std::swap(left, right);
    }
    if (verticalOrientation == 0) {
        std::swap(quad.t0, quad.t1);
        std::swap(top, bottom);
    }
    // Insets the component's rectangle by the margins: x 10, width 40, left 3 and right 5 give 13
    // to 45. The tiled branch and the scaled one below replace these edges.
    quad.x0 = x + left;
    quad.x1 = x + width - right;
    quad.y0 = y + top;
    quad.y1 = y + height - bottom;

    if (angle != 0) {
        const float radians = -float(angle) * kRadiansPerAngleUnit;
        // Half the component's diagonal, the reach of a corner from the centre at any angle: 30 by
        // 40 gives 25.
        const int32_t r = static_cast<int32_t>(std::sqrt(float(width) * float(width) * 0.25f +
                                                         float(height) * float(height) * 0.25f));
        const int32_t cx = (quad.x0 + quad.x1) / 2;
        const int32_t cy = (quad.y0 + quad.y1) / 2;
        const CanvasClip clip = canvas->GetClipRect();
        const bool fits = clip.left == -1 || (cx - r >= clip.left && cy - r >= clip.top && cx + r <= clip.right &&
                                              cy + r <= clip.bottom);
        // The scissor is skipped for a half turn, for a quarter turn either way (0x4000 or 0xC000)
        // of a square component, and when the circle of radius r lies inside the clip. A clip
        // whose left is -1 counts as no clip.
        const bool direct = angle == 0x8000 || ((angle & 0x7FFF) == 0x4000 && width == height) || fits;
        canvas->DrawPictureRotated(quad, radians, !direct);
    } else if (tiled != 0) {
        // The clip is changed for the tiles alone and must be put back, or later drawing would be
        // cut by it.
        const CanvasClip saved = canvas->GetClipRect();
        canvas->SetClipRect(x, y + top, width, height, false);
        quad.x0 = x;
        quad.y0 = y;
        quad.x1 = x + width;
        quad.y1 = y + height;
        canvas->DrawPictureTiled(quad);
        canvas->RestoreClipRect(saved);
    } else {
        const bool margined = left != 0 || top != 0 || right != 0 || bottom != 0;
        const int64_t canvasWidth = int64_t(pictureWidth) + left + right;
        const int64_t canvasHeight = int64_t(pictureHeight) + top + bottom;
        // A picture on a canvas of another size keeps its margins in
        // proportion to the component's size. Both canvas sides are positive
        // here, and 64-bit sums keep negative margins from wrapping.
        if (margined && pictureWidth != 0 && pictureHeight != 0 &&
            (canvasWidth != width || canvasHeight != height)) {
            // A picture 32 wide with margins 2 and 6 has a canvas of 40. In a component 80 wide it
            // is drawn 64 wide, starting 2 * 64 / 32 = 4 pixels in, which leaves 12 on the right.
            // The zero checks above protect the divisions by the picture's size.
            const int64_t drawnWidth = int64_t(width) * pictureWidth / canvasWidth;
            const int64_t drawnHeight = int64_t(height) * pictureHeight / canvasHeight;
            quad.x0 = x + int32_t(int64_t(left) * drawnWidth / pictureWidth);
            quad.x1 = quad.x0 + int32_t(drawnWidth);
            quad.y0 = y + int32_t(int64_t(top) * drawnHeight / pictureHeight);
            quad.y1 = quad.y0 + int32_t(drawnHeight);
        }
        canvas->DrawPicture(quad);
    }

    if (objectShown && iconSprite) {
        // Built after the picture is drawn so that the text lies over it. While the font is not
        // ready the text is kept and tried again at the next draw, without changing the returned
        // status.
        BuildCountText();
        const int32_t fontId = services != nullptr ? services->countFontId : -1;
        if (!countText.empty() && canvas->FontReady(fontId))
            canvas->DrawTextBox(countText, x, y, fontId, width, height, 0, 0, 0, 0, 0xFFFFFF00u | opacity, nullptr,
                                0);
    }
    return status;
}

}  // namespace kel
