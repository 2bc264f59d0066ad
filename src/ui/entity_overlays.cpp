// Overlays over players and NPCs: the anchor over the head, the overhead
// text's placement among the frame's texts, its colours and motions, the
// health bars, head icons and hitmarks.
#include "ui/entity_overlays.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/text/font.h"
#include "ui/text/markup_text_helpers.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_markup.h"

namespace kel {

namespace {

// Draws one entity's overlays in screen space each frame and, in a separate pass, places and draws
// NPC head markers. BeginFrame must come first: it stores the view, times and frame number and
// empties the text rectangles. DrawEntityOverlays then runs the text, health bars and head icons
// in turn, and these share AnchorX and AnchorY, each part raising AnchorY so that the next one
// stacks above it. Hitmarks project their own point lower on the entity and ignore that stack.
// Sprites, fonts and definitions are asked for at each draw, and a part whose resource is not
// ready is left out for that frame.
constexpr uint32_t kYellow = 0xFFFF00FFu;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// Packs an opaque 0xRRGGBBAA colour. The clamp matters because the colour ramps can run past their
// ends: at p = 151 a ramp of 750 - 5 * p gives -5, which as an unsigned value would spill into the
// other channels.
uint32_t Rgb(int32_t r, int32_t g, int32_t b) {
    const auto c = [](int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(r) << 24 | c(g) << 16 | c(b) << 8 | 0xFFu;
}

int32_t Upper(const Font& font) {
    return FontMaxAscent(font.metrics);
}
int32_t Lower(const Font& font) {
    return FontMaxDescent(font.metrics);
}

// Measures the marked-up text including its inline images, so centring and overlap tests use the
// width that is really drawn.
int32_t TextWidthOf(const std::string& text, const Font& font) {
    return MeasureTextWithImages(text.data(), static_cast<int32_t>(text.size()), font.metrics);
}

}  // namespace

// The offset is interpolated from 0 to the full scroll as `remaining` falls to 0, in 64 bits so
// the products can't overflow. With scrollY 30, duration 60 and 20 cycles remaining, y is 10 - 30
// - 12, which is 32 above the anchor.
HitmarkPlace PlaceHitmark(int32_t scrollX, int32_t scrollY, int32_t remaining, int32_t duration,
                          int32_t anchorX, int32_t anchorY, int32_t penWidth) {
    HitmarkPlace place;
    // A hitmark without a duration stands where it ends.
    const int64_t r = duration > 0 ? remaining : 0;
    const int64_t d = duration > 0 ? duration : 1;
    place.x = static_cast<int32_t>(scrollX - r * scrollX / d + anchorX - (penWidth >> 1));
    place.y = static_cast<int32_t>(r * scrollY / d - scrollY - 12 + anchorY);
    return place;
}

// The fade is linear over the last duration - fadeStart cycles. With duration 70 and fadeStart 50
// the span is 20, so 10 cycles remaining give 127, while 30 remaining give 382 and are clamped to
// 255.
int32_t HitmarkAlpha(int32_t remaining, int32_t duration, int32_t fadeStart) {
    if (fadeStart < 0) return 255;
    const int64_t span = int64_t{duration} - fadeStart;
    // A fade that starts at or after the end: opaque to the last cycle.
    if (span <= 0) return remaining > 0 ? 255 : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{remaining} * 255 / span, 0, 255));
}

// Has two phases: while the change runs, the width moves from the start fill to the end fill;
// after it, the width rests on the target and only the alpha changes. `now` must not lie before
// the start cycle, since the movement would then be extrapolated backwards; DrawHealthBars skips
// such updates.
HealthBarLook LookOfHealthBar(const HealthBarChange& change, const HealthBarTiming& timing, int32_t fillWidth,
                              int32_t now) {
    HealthBarLook look;
    const int64_t target = int64_t{change.endFill} * fillWidth / 255;
    int64_t d = int64_t{now} - change.startCycle;
    if (d < change.duration && change.duration > 0) {
        // Rounding the elapsed cycles down to a multiple of the step makes the bar move in jumps.
        // With a 30-wide fill going from 255 to 102 over 40 cycles and step 10, cycle 25 counts as
        // 20: 30 + 20 * (12 - 30) / 40 = 21.
        if (timing.step > 0) d -= d % timing.step;
        const int64_t w = int64_t{fillWidth} * change.startFill / 255;
        look.width = static_cast<int32_t>(w + d * (target - w) / change.duration);
    } else {
        look.width = static_cast<int32_t>(target);
        if (timing.fadeStart >= 0) {
            const int64_t span = int64_t{timing.stay} - timing.fadeStart;
            // Cycles left until the stay is over. With stay 50 and fadeStart 40 the span is 10, so
            // 5 cycles left give 5 * 256 / 10 = 128; values above 255 are cut, which keeps the bar
            // opaque before the fade.
            const int64_t left = int64_t{change.duration} + timing.stay - d;
            // A fade that starts at or after the stay ends: opaque until then.
            const int64_t a = span > 0 ? left * 256 / span : (left > 0 ? 255 : 0);
            look.alpha = a < 1 ? 0 : a < 255 ? static_cast<int32_t>(a) : 255;
        }
    }
    // A small but non-zero end fill could round to a width of 0 and look empty, so it keeps a
    // visible sliver. An end fill of 0 may shrink to nothing.
    if (change.endFill > 0 && look.width < 2) look.width = 2;
    return look;
}

uint32_t OverheadTextColour(int32_t kind, int32_t counter, float f) {
    // Flips every 10 counts, and the counter moves once per drawn frame, so the two-colour kinds
    // blink at a pace set by frames and not by milliseconds.
    const bool first = counter % 20 < 10;
    switch (kind) {
        case 0:
            return kYellow;
        case 1:
            return 0xFF0000FFu;
        case 2:
            return 0x00FF00FFu;
        case 3:
            return 0x00FFFFFFu;
        case 4:
            return 0xFF00FFFFu;
        case 5:
            return 0xFFFFFFFFu;
        case 6:
            return first ? 0xFF0000FFu : kYellow;
        case 7:
            return first ? 0x0000FFFFu : 0x00FFFFFFu;
        case 8:
            return first ? 0x00B000FFu : 0x80FF80FFu;
        // Kinds 9 to 11 take their colour from the text's progress instead of its counter, in the
        // three ramps below.
        case 9:
        case 10:
        case 11:
            break;
        default:
            return kYellow;
    }
    // Progress in 150 steps, 50 to each ramp. The caller doesn't cap f at 1, so p may pass 150.
    const int32_t p = static_cast<int32_t>(f * 150.0f);
    if (p <= 0) return kYellow;
    if (kind == 9) {
        // At p = 20 this is (0, 255, 150). The blue reaches 0 at p = 50, where the next ramp
        // begins to raise the red, so the colour changes without a visible jump.
        if (p <= 50) return Rgb(0, 255, 250 - 5 * p);
        if (p <= 100) return Rgb(5 * p - 245, 255, 0);
        return Rgb(255, 750 - 5 * p, 0);
    }
    if (kind == 10) {
        if (p <= 50) return Rgb(250 - 5 * p, 0, 5 * p + 5);
        if (p <= 100) return Rgb(5 * p - 245, 0, 255);
        return Rgb(255, 0, 750 - 5 * p);
    }
    // Kind 11 lifts red to white by p = 50, drops red and blue to pure green by p = 100, then
    // climbs back to white at p = 150.
    if (p <= 50) return Rgb(5 * p + 5, 255, 255);
    if (p <= 100) return Rgb(500 - 5 * p, 255, 500 - 5 * p);
    return Rgb(5 * p - 495, 255, 5 * p - 495);
}

void EntityOverlays::BeginFrame(const Matrix4& viewProjection, const Matrix4& view, int32_t x, int32_t y,
                                int32_t width, int32_t height, uint64_t nowMs, int32_t cycle, uint64_t frame,
                                bool effectsOn) {
    viewProjection_ = viewProjection;
    view_ = view;
    ViewX = x;
    ViewY = y;
    ViewWidth = width;
    ViewHeight = height;
    nowMs_ = nowMs;
    cycle_ = cycle;
    frame_ = frame;
    effectsOn_ = effectsOn;
    TextRects.clear();
    Active = Enabled;
    // While the default font isn't ready, the height from an earlier frame stays in use.
    if (Font* font = services_.OverlayFont(-1)) OverheadLineHeight = Upper(*font) + Lower(*font);
}

void EntityOverlays::DrawEntityOverlays(OverlayEntity& entity) {
    if (!Active || entity.slotId == -1) return;
    // The anchor members still hold the previous entity's values, so this forces a new projection.
    // The first part that needs the anchor projects it; the later ones reuse it as already raised.
    AnchorProjected = false;
    DrawOverheadText(entity);
    DrawHealthBars(entity, cycle_);
    if (!entity.hidden) DrawHeadIcons(entity);
    DrawHitmarks(entity, cycle_);
}

// Turns a world point into normalised coordinates from -1 to 1 with y growing downwards. False
// means the point must not be drawn at; nx and ny may be left unwritten then, so callers must not
// read them.
bool EntityOverlays::Project(const float p[3], bool hasView, float& nx, float& ny) const {
    if (!hasView) {
        nx = ny = -1.0f;
        return false;
    }
    const float* m = viewProjection_.m;
    float c[4];
    for (int col = 0; col < 4; ++col)
        c[col] = p[0] * m[col] + p[1] * m[4 + col] + p[2] * m[8 + col] + m[12 + col];
    // Rejects points at or behind the camera plane, before the divisions that would otherwise
    // divide by zero or mirror the point.
    if (c[3] < 0.0f || c[3] == 0.0f) return false;
    nx = c[0] / c[3];
    // Clip-space y grows upwards and screen y downwards, hence the sign.
    ny = -(c[1] / c[3]);
    if (nx < -1.0f || nx > 1.0f || ny < -1.0f || ny > 1.0f) return false;
    // Row vectors: the view-space z is the third column of the view matrix.
    const float* v = view_.m;
    const float depth = -(p[0] * v[2] + p[1] * v[6] + p[2] * v[10] + v[14]);
    return depth <= 0.0f;
}

// Maps the range -1 to 1 onto the view rectangle: with ViewX 10, ViewWidth 800 and nx 0.5, AnchorX
// is 1.5 * 400 + 10 = 610. On failure the anchor and its flag stay as they were, so a later part
// simply tries again.
bool EntityOverlays::ProjectOverheadAnchor(const OverlayEntity& entity) {
    const float p[3] = {entity.position[0], entity.position[1] + entity.overheadHeight, entity.position[2]};
    float nx = 0, ny = 0;
    if (!Project(p, entity.hasView, nx, ny)) return false;
    AnchorProjected = true;
    AnchorY =
        static_cast<int32_t>((ny + 1.0f) * static_cast<float>(ViewHeight) * 0.5f + static_cast<float>(ViewY));
    AnchorX =
        static_cast<int32_t>((nx + 1.0f) * static_cast<float>(ViewWidth) * 0.5f + static_cast<float>(ViewX));
    return true;
}

// Moves the text down below each rectangle it overlaps, then tests all of them again, because the
// new place may hit one already passed. Each move strictly increases y, so the loop ends. A
// refused text leaves no rectangle behind, but `y` may already have changed.
bool EntityOverlays::PlaceText(int32_t x, int32_t& y, int32_t tw, int32_t upper, int32_t lower) {
    // The box reaches a whole width left of the anchor the text is centred
    // on, so stacked texts step aside by their widths.
    TextRect candidate{x - tw, y - lower, tw, upper};
    bool moved = true;
    while (moved) {
        moved = false;
        // An empty box can't overlap anything. It is still recorded, and later texts skip it by
        // the size test below.
        if (tw < 1 || upper == 0) break;
        for (const TextRect& r : TextRects) {
            if (r.w < 1 || r.h < 1) continue;
            const bool apart = r.x + r.w <= candidate.x || r.y + r.h <= candidate.y ||
                               r.x >= candidate.x + candidate.w || r.y >= candidate.y + candidate.h;
            if (apart) continue;
            // Leaves a gap of 2 units. With lower 4 and a placed box at y 96 of height 12, the new
            // y is 96 + 12 + 4 + 2 = 114 and the candidate's top is 110.
            y = r.y + r.h + lower + 2;
            if (ViewY + ViewHeight < y) return false;
            candidate.y = y - lower;
            moved = true;
            break;
        }
    }
    TextRects.push_back(candidate);
    return true;
}

void EntityOverlays::DrawOverheadText(OverlayEntity& entity) {
    OverheadText* text = entity.text;
    // Both times at 0 mark a text that isn't running.
    if (entity.hideText || text == nullptr || text->text.empty() || (text->endMs == 0 && text->startMs == 0))
        return;
    if (!AnchorProjected && !ProjectOverheadAnchor(entity)) return;
    if (AnchorY < 1) return;
    // Raised before the font check and the placement, so the bars and icons leave room for the
    // text line even when the text itself isn't drawn.
    if (OverheadLineHeight != 0) AnchorY -= OverheadLineHeight + 2;
    Font* font = services_.OverlayFont(-1);
    if (font == nullptr) return;
    const int32_t upper = Upper(*font), lower = Lower(*font);
    const int32_t tw = TextWidthOf(text->text, *font);
    // Placement works on this copy and not on AnchorY: a text pushed down by its neighbours
    // doesn't take the entity's bars and icons with it.
    int32_t y = AnchorY + 4;
    if (!PlaceText(AnchorX, y, tw, upper, lower)) return;
    DrawOverheadTextAt(*text, AnchorX, y - lower, *font);
}

void EntityOverlays::DrawLine(const std::string& text, int32_t x, int32_t baselineY, Font& font,
                              uint32_t colour, const std::vector<int32_t>* offsets) {
    if (text_ == nullptr) return;
    // One drawer serves every line, so each call sets its colours and spacing again; otherwise the
    // settings of one line could carry over into the next.
    TextDrawer& drawer = *text_;
    drawer.strikeColour = -1;
    drawer.underlineColour = -1;
    drawer.spaceExtra = 0;
    drawer.colour = colour;
    drawer.baseColour = colour;
    drawer.shadowOn = 0;
    drawer.shadowColour = 0;
    drawer.baseShadowColour = -1;
    DrawMarkupText(drawer, text.data(), static_cast<int32_t>(text.size()), x, baselineY, font, offsets, 0);
}

void EntityOverlays::DrawOverheadTextAt(OverheadText& t, int32_t x, int32_t y, Font& font) {
    // A start time of 0 means not drawn yet: the text's clock starts with its first drawing.
    if (t.startMs == 0) t.startMs = nowMs_;
    const int32_t width = TextWidthOf(t.text, font);
    const int32_t upper = Upper(font), lower = Lower(font);
    const int32_t line = upper + lower;
    // The text is drawn on the baseline; y is the line's top.
    const int32_t ascent = FontAscent(font.metrics);
    const int32_t left = x - width / 2;
    // Both subtractions are unsigned, so they are made only when the result is positive; a text
    // with no time span stays at progress 0.
    const uint64_t span = t.endMs > t.startMs ? t.endMs - t.startMs : 0;
    const float f = span > 0 && nowMs_ > t.startMs
                        ? static_cast<float>(nowMs_ - t.startMs) / static_cast<float>(span)
                        : 0.0f;
    if (!effectsOn_) {
        DrawLine(t.text, left, y + ascent, font, kYellow, nullptr);
    } else {
        const uint32_t colour = OverheadTextColour(t.colourKind, t.counter, f);
        const int32_t n = CountCodePoints(t.text.data(), t.text.size());
        // Two entries per code point, x then y, so the array must be sized by code points and not
        // by bytes.
        std::vector<int32_t> offsets;
        const int32_t c = t.counter;
        switch (t.effectKind) {
            case 1:
            case 2:
            case 3: {
                offsets.assign(static_cast<size_t>(n) * 2, 0);
                // The amplitude of effect 3, which dies away: 7 at the start, 4 at f = 0.2, and 0
                // from f = 7/15 on.
                const float a = 15.0f * f < 7.0f ? 7.0f - 15.0f * f : 0.0f;
                for (int32_t i = 0; i < n; ++i) {
                    float dx = 0, dy = 0;
                    // The character index shifts the phase along the text and the counter shifts
                    // it over time, which makes the wave travel. Effect 1 moves characters
                    // vertically, effect 2 on both axes.
                    if (t.effectKind == 1) {
                        dy = std::sin(0.5f * i + 0.2f * c) * 5.0f;
                    } else if (t.effectKind == 2) {
                        dx = std::sin(0.2f * static_cast<float>(i + c)) * 5.0f;
                        dy = std::sin(static_cast<float>(i) / 3.0f + 0.2f * c) * 5.0f;
                    } else {
                        dy = std::sin(2.0f * i / 3.0f + static_cast<float>(c)) * a;
                    }
                    offsets[static_cast<size_t>(i) * 2] = static_cast<int32_t>(dx);
                    offsets[static_cast<size_t>(i) * 2 + 1] = static_cast<int32_t>(dy);
                }
                DrawLine(t.text, left, y + ascent, font, colour, &offsets);
                break;
            }
            case 4: {
                const CanvasClip saved = canvas_.GetClipRect();
                canvas_.SetClipRect(x - 50, y - lower, 100, upper + lower, false);
                // Runs the text from right to left through a window 100 wide. At width 60 its left
                // edge starts at x + 80, right of the window, and at f = 1 its right edge is at x
                // - 80, so it enters and leaves completely.
                const int32_t cx =
                    x + width - static_cast<int32_t>(f * static_cast<float>(width + 50) * 2.0f) + 50;
                DrawLine(t.text, cx - width / 2, y + ascent, font, colour, nullptr);
                canvas_.RestoreClipRect(saved);
                break;
            }
            case 5: {
                // The text slides in from one line below for the first 25 of 150 steps, rests, and
                // slides out upwards after step 125. With a line of 16, step 10 draws it 9 units
                // low and step 140 draws it 9 units high; the clip to the line's box hides the
                // rest.
                const int32_t q = static_cast<int32_t>(f * 150.0f);
                int32_t yy = y;
                if (150 - q > 125)
                    yy = y + static_cast<int32_t>(line * 0.04f * static_cast<float>(25 - q));
                else if (150 - q <= 24)
                    yy = y + static_cast<int32_t>(line * -0.04f * static_cast<float>(q - 125));
                const CanvasClip saved = canvas_.GetClipRect();
                canvas_.SetClipRect(x - width / 2, y, width, line, false);
                DrawLine(t.text, left, yy + ascent, font, colour, nullptr);
                // The canvas is shared with the other overlays, which would be cut to this text's
                // box if the clip weren't put back.
                canvas_.RestoreClipRect(saved);
                break;
            }
            default:
                DrawLine(t.text, left, y + ascent, font, colour, nullptr);
                break;
        }
    }
    // Keeps the effects at one step per frame even if the same text is drawn more than once in it.
    if (t.lastFrame != frame_) {
        t.lastFrame = frame_;
        ++t.counter;
    }
}

void EntityOverlays::DrawSpriteAt(const OverlaySprite& sprite, int32_t x, int32_t y, int32_t w, int32_t h,
                                  uint32_t colour) {
    // Works on a copy so that the caller's sprite can be drawn again elsewhere. The texture
    // rectangle is unchanged, so a width other than the sprite's own squeezes the picture instead
    // of cropping it.
    PictureQuad quad = sprite.quad;
    quad.x0 = x;
    quad.y0 = y;
    quad.x1 = x + w;
    quad.y1 = y + h;
    quad.colour = colour;
    canvas_.DrawPicture(quad);
}

// Works in two passes. The first prunes the entity's own lists, even when the entity turns out to
// be off screen; the second draws what has started, stacking the bars upwards in slot order.
void EntityOverlays::DrawHealthBars(OverlayEntity& entity, int32_t now) {
    if (entity.hidden || entity.bars == nullptr) return;
    std::vector<OverlayBarSlot>& slots = *entity.bars;
    bool started = false;
    // Goes backwards because slots are erased on the way; the indices still to be visited stay
    // valid.
    for (size_t k = slots.size(); k-- > 0;) {
        std::vector<OverlayBarUpdate>& updates = slots[k].updates;
        // The newest update that has started stands first; what it superseded goes.
        size_t newest = updates.size();
        for (size_t i = 0; i < updates.size(); ++i)
            if (updates[i].startCycle <= now) newest = i;
        if (newest != updates.size()) {
            // With starts at 10, 20 and 50 and now 30, the update at 10 is erased, 20 becomes the
            // front and 50 waits behind it.
            updates.erase(updates.begin(), updates.begin() + static_cast<std::ptrdiff_t>(newest));
            const HealthBarDefinition* d = services_.LoadHealthBarDefinition(updates.front().definition);
            const int32_t stay = d != nullptr ? d->stay : 0;
            const OverlayBarUpdate& u = updates.front();
            // An update lives through its duration and its stay: start 100, duration 40 and stay
            // 60 keep it up to cycle 200. Without a definition the stay counts as 0.
            if (now > u.startCycle + u.duration + stay)
                updates.erase(updates.begin());
            else
                started = true;
        }
        // The drawing pass calls front() on each slot, so no slot may remain without updates.
        if (updates.empty()) slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(k));
    }
    if (!started) return;
    if (!AnchorProjected && !ProjectOverheadAnchor(entity)) return;
    if (AnchorY < 1) return;
    for (OverlayBarSlot& slot : slots) {
        const OverlayBarUpdate& s = slot.updates.front();
        // The front can be an update still to come, when the one before it has just expired or
        // none has begun.
        if (s.startCycle > now) continue;
        const HealthBarDefinition* d = services_.LoadHealthBarDefinition(s.definition);
        if (d == nullptr || entity.barSize < 0 || entity.barSize > 2) continue;
        OverlaySprite fill, back;
        // Both sprites are needed. A bar missing one is skipped before AnchorY is raised, so it
        // leaves no gap in the stack.
        if (!services_.Sprite(d->fillSprite[entity.barSize], fill) ||
            !services_.Sprite(d->backSprite[entity.barSize], back))
            continue;
        const HealthBarLook look = LookOfHealthBar({s.startCycle, s.startFill, s.endFill, s.duration},
                                                   {d->fadeStart, d->step, d->stay}, fill.width, now);
        const uint32_t colour = 0xFFFFFF00u | static_cast<uint32_t>(look.alpha);
        // AnchorY is the bottom of the free space: it rises by the bar's height to give the top
        // edge to draw at, then by 2 more as the gap to the next part.
        AnchorY -= back.height;
        const int32_t x = AnchorX - back.width / 2;
        DrawSpriteAt(back, x, AnchorY, back.width, back.height, colour);
        DrawSpriteAt(fill, x, AnchorY, look.width, fill.height, colour);
        AnchorY -= 2;
    }
}

void EntityOverlays::DrawHeadIcons(OverlayEntity& entity) {
    if (entity.headIcons.empty()) return;
    if (!AnchorProjected && !ProjectOverheadAnchor(entity)) return;
    for (int32_t id : entity.headIcons) {
        OverlaySprite icon;
        if (id < 0 || !services_.Sprite(id, icon)) {
            // An icon without a picture, or one not ready yet, takes up only the gap.
            AnchorY -= 2;
            continue;
        }
        if (AnchorY < 1) return;
        DrawSpriteAt(icon, AnchorX - icon.width / 2, AnchorY - icon.height, icon.width, icon.height,
                     kOpaqueWhite);
        AnchorY -= icon.height + 2;
    }
}

// Lays the parts out from `pen` in the order left, right, middle run or bare text, icon, and
// leaves `pen` at the far end. The caller passes the same pen for a second definition, which
// therefore continues where the first stopped.
void EntityOverlays::LayoutHitmark(const HitmarkDefinition& d, int32_t value, int32_t& pen,
                                   HitmarkLayout& out) {
    out.hasLeft = services_.Sprite(d.leftSprite, out.left);
    out.hasMiddle = services_.Sprite(d.middleSprite, out.middle);
    out.hasRight = services_.Sprite(d.rightSprite, out.right);
    out.hasIcon = services_.Sprite(d.iconSprite, out.icon);
    out.font = services_.OverlayFont(d.fontId);
    // Scales in 64 bits and truncates: value 57 with multiplier 1 and divisor 10 shows 5. A
    // divisor of 0 shows the value unscaled.
    const int32_t number =
        d.divisor != 0 ? static_cast<int32_t>(int64_t{value} * d.multiplier / d.divisor) : value;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    // Every "%1" in the pattern is replaced, and the search goes on after the inserted digits.
    out.text = d.textPattern;
    for (size_t at = out.text.find("%1"); at != std::string::npos;
         at = out.text.find("%1", at + std::strlen(digits)))
        out.text.replace(at, 2, digits);
    out.textWidth = out.font != nullptr ? TextWidthOf(out.text, *out.font) : 0;
    const int32_t middleWidth = out.hasMiddle ? out.middle.width : 0;
    // One more copy than fits whole, so the run is always wider than the text. Text 20 wide over
    // an 8-wide sprite takes 3 copies, 24 in all, and starts 2 units in.
    out.count = middleWidth > 0 ? out.textWidth / middleWidth + 1 : 0;
    out.shift = 0;
    out.leftX = pen;
    if (out.hasLeft) pen += out.left.width;
    pen += 2;
    // The right sprite, the middle run and the icon stand back by their own
    // image offsets; the middle's vertical offset lifts the parts after the first.
    out.rightX = pen - (out.hasRight ? out.right.offsetX : 0);
    if (out.hasRight) pen += out.right.width;
    if (middleWidth > 0) {
        out.middleX = pen - out.middle.offsetX;
        out.shift -= out.middle.offsetY;
        const int32_t run = out.count * middleWidth;
        out.textX = pen + (run - out.textWidth) / 2;
        pen += run;
    } else {
        out.textX = pen;
        pen += out.textWidth;
    }
    out.iconX = pen - (out.hasIcon ? out.icon.offsetX : 0);
    if (out.hasIcon) pen += out.icon.width;
    // The definition's x offset moves the right, middle and icon sprites but not the left sprite
    // or the text. It is added after the pen has moved on, so it doesn't alter the width used for
    // centring.
    out.rightX += d.xOffset;
    out.middleX += d.xOffset;
    out.iconX += d.xOffset;
    out.shift += d.yOffset;
}

// The text comes last so that it lies over the sprites. The left sprite stands at the plain y,
// while the other sprites take the vertical shift.
void EntityOverlays::DrawHitmark(const HitmarkLayout& l, int32_t x, int32_t y, uint32_t colour,
                                 uint32_t textColour) {
    if (l.hasLeft) DrawSpriteAt(l.left, x + l.leftX, y, l.left.width, l.left.height, colour);
    if (l.hasRight) DrawSpriteAt(l.right, x + l.rightX, y + l.shift, l.right.width, l.right.height, colour);
    if (l.hasMiddle)
        for (int32_t i = 0; i < l.count; ++i)
            DrawSpriteAt(l.middle, x + l.middleX + i * l.middle.width, y + l.shift, l.middle.width,
                         l.middle.height, colour);
    if (l.hasIcon) DrawSpriteAt(l.icon, x + l.iconX, y + l.shift, l.icon.width, l.icon.height, colour);
    // The text's top is its y less the font's ascent: its baseline is the y.
    if (l.font != nullptr) DrawLine(l.text, x + l.textX, l.textY, *l.font, textColour, nullptr);
}

void EntityOverlays::DrawHitmarks(OverlayEntity& entity, int32_t now) {
    if (entity.hits == nullptr) return;
    for (size_t k = 0; k < entity.hits->size(); ++k) {
        const OverlayHit& hit = (*entity.hits)[k];
        // Hits are skipped here and not removed; the slot list belongs to the entity.
        if (hit.type == -1 || now >= hit.endCycle) continue;
        const HitmarkDefinition* first = services_.LoadHitmarkDefinition(hit.type);
        if (first == nullptr) continue;
        const HitmarkDefinition* second =
            hit.secondType != -1 ? services_.LoadHitmarkDefinition(hit.secondType) : nullptr;
        // The hit is known but its showing time has not begun.
        if (now < hit.endCycle - hit.duration) continue;
        // Aims at half the overhead height, and uses locals so that the shared anchor isn't
        // disturbed.
        const float p[3] = {entity.position[0], entity.position[1] + entity.overheadHeight * 0.5f,
                            entity.position[2]};
        float nx = 0, ny = 0;
        if (!Project(p, entity.hasView, nx, ny)) continue;
        int32_t ax = static_cast<int32_t>((nx + 1.0f) * static_cast<float>(ViewWidth) * 0.5f) + ViewX;
        int32_t ay = static_cast<int32_t>((ny + 1.0f) * static_cast<float>(ViewHeight) * 0.5f) + ViewY;
        ax += k < HitOffsetX.size() ? HitOffsetX[k] : 0;
        ay += k < HitOffsetY.size() ? HitOffsetY[k] : 0;
        HitmarkLayout a, b;
        // Both halves advance one pen, so they are centred as a single mark: widths of 30 and 20
        // give a pen of 50, and drawing starts 25 left of the anchor.
        int32_t pen = 0;
        LayoutHitmark(*first, hit.value, pen, a);
        if (second != nullptr) LayoutHitmark(*second, hit.secondValue, pen, b);
        const int32_t r = hit.endCycle - now;
        // The first definition's scroll and fade govern both halves, which keeps them moving and
        // fading together.
        const HitmarkPlace at = PlaceHitmark(first->scrollX, first->scrollY, r, hit.duration, ax, ay, pen);
        a.textY = at.y + 15 + first->textYOffset;
        if (second != nullptr) b.textY = at.y + 15 + second->textYOffset;
        const uint32_t alpha = static_cast<uint32_t>(HitmarkAlpha(r, hit.duration, first->fadeStart));
        const uint32_t colour = 0xFFFFFF00u | alpha;
        // Definition colours are 0xRRGGBB; the shift makes room for the alpha, so the text fades
        // with its sprites.
        DrawHitmark(a, at.x, at.y, colour, (first->textColour & 0xFFFFFF) << 8 | alpha);
        if (second != nullptr)
            DrawHitmark(b, at.x, at.y, colour, (second->textColour & 0xFFFFFF) << 8 | alpha);
    }
}

void EntityOverlays::BeginMarkerPass() {
    TileMarkerCounts.clear();
    Markers.clear();
}

// Overwrites the shared anchor members with the NPC's own projection, and relies on the view
// rectangle and matrices of the last BeginFrame. An NPC that can't be projected returns early and
// keeps its record as it was.
bool EntityOverlays::NpcMarkerCallback(MarkerEntity& npc, int32_t pointerX, int32_t pointerY) {
    AnchorProjected = false;
    // Before the game view's first frame there is no view to place them in.
    if (ViewWidth <= 0 || ViewHeight <= 0) return false;
    OverlayEntity anchor;
    std::copy(npc.position, npc.position + 3, anchor.position);
    anchor.overheadHeight = npc.overheadHeight;
    anchor.hasView = npc.hasView;
    if (!ProjectOverheadAnchor(anchor)) return false;
    if (npc.markerId == -1) {
        npc.hasRecord = false;
        return false;
    }
    if (npc.record == nullptr) return false;
    // A new marker id starts a fresh record, so no position of the old marker is carried over.
    if (!npc.hasRecord || npc.record->textureId != npc.markerId) {
        *npc.record = NpcMarker{};
        npc.record->textureId = npc.markerId;
        npc.hasRecord = true;
    }
    OverlaySprite sprite;
    if (!services_.Sprite(npc.markerId, sprite)) return false;
    // Counted only once the sprite is ready, so an unready marker leaves no hole. The map starts a
    // tile at 0; the sixth marker has h = 5 and stands 20 right and 20 down from its anchor.
    const int32_t h = TileMarkerCounts[npc.packedTile]++;
    npc.record->x = AnchorX + (h / 4) * 20;
    npc.record->y = AnchorY + (h % 4) * 20;
    // Stores a copy of the record, so the list doesn't depend on the NPC after the pass. A hidden
    // marker still takes its place in the column.
    Markers.push_back({*npc.record, npc.packedTile, static_cast<uint8_t>(npc.hidden ? 1 : 0)});
    // Both edges count, so the area is 19 units wide and high, one less than the spacing:
    // neighbouring markers that share an anchor never both answer.
    return pointerX >= npc.record->x && pointerX <= npc.record->x + 18 && pointerY >= npc.record->y &&
           pointerY <= npc.record->y + 18;
}

// Draws at the positions stored by the last pass, so it can run for several frames between two
// passes. The sprite is asked for again here, and a marker whose sprite isn't available is
// skipped.
void EntityOverlays::DrawMarkers() {
    for (const PlacedMarker& placed : Markers) {
        if (placed.hidden) continue;
        OverlaySprite sprite;
        if (!services_.Sprite(placed.marker.textureId, sprite)) continue;
        DrawSpriteAt(sprite, placed.marker.x, placed.marker.y, sprite.width, sprite.height, 0xFFFFFFFFu);
    }
}

}  // namespace kel
