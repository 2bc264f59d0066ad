// Drawing and measuring one line of marked-up text. Drawing and measuring
// walk the text the same way and add the same advances and kerning, so a
// measured width is the drawn width.
#include "ui/text/text_markup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "asset/image/sprite_store.h"
#include "asset/texture/texture_page.h"
#include "core/text/text_conversion.h"
#include "ui/text/font.h"

namespace kel {

namespace {

MarkupSpriteResolver gSpriteResolver = nullptr;

bool Exact(const std::string& tag, const char* name) {
    return tag == name;
}
bool Prefix(const std::string& tag, const char* name) {
    return tag.compare(0, std::strlen(name), name) == 0;
}

// strtoul in base 16 of what follows the prefix: a 0x prefix is taken, and
// reading stops at the first character that is not a hex digit.
uint32_t HexAfter(const std::string& tag, size_t prefix) {
    return static_cast<uint32_t>(std::strtoul(tag.c_str() + prefix, nullptr, 16));
}
int32_t DecimalAfter(const std::string& tag, size_t prefix) {
    return static_cast<int32_t>(std::strtol(tag.c_str() + prefix, nullptr, 10));
}

// Sprite id and frame of "sprite=%d,%d"; false when no number is there.
bool ParseSpriteTag(const std::string& tag, int32_t& id, int32_t& frame) {
    frame = 0;
    const int n = std::sscanf(tag.c_str() + 7, "%d,%d", &id, &frame);
    if (n < 1) return false;
    if (n < 2) frame = 0;
    return true;
}

// Scaled down to the glyph box (never up), keeping the sprite's aspect.
void SpriteSize(const AtlasSpriteHandle& sprite, const FontMetrics& m, int32_t& w, int32_t& h) {
    const int32_t box = FontMaxAscent(m) + FontMaxDescent(m);
    h = sprite.height < box ? sprite.height : box;
    if (sprite.width == sprite.height)
        w = h;
    else
        w = sprite.height != 0 ? int32_t(float(sprite.width) / float(sprite.height) * float(h) + 0.5f) : 0;
}

uint32_t CurrentAlpha(uint32_t colour) {
    return colour & 0xFFu;
}

}  // namespace

bool MarkupIcon(int32_t n, AtlasSpriteHandle& out) {
    const SharedRef<MarkupImageTable>& table = MarkupImageTable::Current();
    if (!table || n < 0 || size_t(n) >= table->entries.size()) return false;
    const SpriteFrame& frame = table->entries[size_t(n)];
    const TextureEntry* entry = frame.texture.Get();
    if (entry == nullptr || !entry->IsValid() || size_t(entry->slot) >= entry->page->slots.size())
        return false;
    const TextureSlot& slot = entry->page->slots[size_t(entry->slot)];
    out.texture = entry->page->texture.Get();
    out.u = slot.u;
    out.v = slot.v;
    out.du = slot.du;
    out.dv = slot.dv;
    out.width = frame.width;
    out.height = frame.height;
    return out.texture != nullptr;
}

void SetMarkupSpriteResolver(MarkupSpriteResolver resolver) {
    gSpriteResolver = resolver;
}

int32_t CharEntityValue(const char* name, int32_t length) {
    static const struct {
        const char* name;
        int32_t glyph;
    } kEntities[] = {{"lt", 60},     {"gt", 62},    {"nbsp", 160}, {"shy", 173},
                     {"times", 215}, {"euro", 128}, {"copy", 169}, {"reg", 174}};
    for (const auto& e : kEntities)
        if (std::strlen(e.name) == size_t(length) && std::memcmp(e.name, name, size_t(length)) == 0)
            return e.glyph;
    return -1;
}

int32_t CodepointToCp1252(uint32_t codePoint) {
    return Cp1252FromCodePoint(codePoint);
}

int32_t GlyphOfCodePoint(uint32_t c) {
    if ((c >= 1 && c <= 127) || (c >= 160 && c <= 255)) return int32_t(c);
    return CodepointToCp1252(c);
}

// Collects the "<tag>"s of a markup run, fed one code point at a time.
struct MarkupTagReader {
    // True when `c` is markup: it opens a tag, goes into the open one or, with
    // `closed` set, is the '>' that ends it, the tag's text then in `tag`.
    bool Take(uint32_t c, uint8_t plain, bool& closed) {
        closed = false;
        if (open) {
            if (c != '>') {
                tag.push_back(char(c < 0x80 ? c : '?'));
                return true;
            }
            open = false;
            closed = true;
            return true;
        }
        if (plain != 0 || c != '<') return false;
        open = true;
        tag.clear();
        return true;
    }

    bool open = false;
    std::string tag;
};

void TextDrawer::DrawGlyph(int32_t g, int32_t x, int32_t top, uint32_t glyphColour, Font& font,
                           const Texture* texture) {
    const FontMetrics& m = font.metrics;
    const GlyphTexRect r = font.GlyphRect(g);
    const int32_t offset = g >= 0 && g < m.tops.count ? m.tops[g] : 0;
    const int32_t height = g >= 0 && g < m.heights.count ? m.heights[g] : 0;
    canvas.DrawQuadClipped(x, top + offset, x + GlyphAdvance(m, g), top + offset + height, glyphColour, r.u,
                           r.v, r.u + r.width, r.v + r.height, texture, 0);
}

int32_t DrawMarkupText(TextDrawer& drawer, const char* text, int32_t length, int32_t x, int32_t baselineY,
                       Font& font, const std::vector<int32_t>* offsets, uint8_t plain) {
    const Texture* texture = font.GlyphTexture();
    if (texture == nullptr || text == nullptr) return 0;
    const FontMetrics& m = font.metrics;
    Canvas2D& canvas = drawer.canvas;
    const int32_t ascent = FontAscent(m);
    const int32_t maxAscent = FontMaxAscent(m);
    const int32_t maxDescent = FontMaxDescent(m);
    const int32_t top = baselineY - ascent;
    const int32_t x0 = x;
    const int32_t tabWidth = 4 * GlyphAdvance(m, 'M');
    int32_t previous = -1;
    std::vector<uint32_t> colourStack;
    colourStack.reserve(10);
    MarkupTagReader reader;
    const std::string& tag = reader.tag;
    size_t position = 0;
    const size_t limit = size_t(length);
    for (int32_t i = 0; position < limit; ++i) {
        const uint32_t c = DecodeUtf8CodePoint(text, position, limit);
        int32_t g = -1;
        bool closed = false;
        if (reader.Take(c, plain, closed) && !closed) continue;
        if (closed) {
            const int32_t entity = CharEntityValue(tag.data(), int32_t(tag.size()));
            if (entity >= 0) {
                g = entity;
            } else {
                const uint32_t alpha = CurrentAlpha(drawer.colour);
                int32_t px = x, py = top;
                if (offsets != nullptr && size_t(2 * i + 1) < offsets->size()) {
                    px += (*offsets)[size_t(2 * i)];
                    py += (*offsets)[size_t(2 * i + 1)];
                }
                if (tag.compare(0, 7, "/colour") == 0) {
                    if (!colourStack.empty()) {
                        drawer.colour = colourStack.back();
                        colourStack.pop_back();
                    }
                } else if (Prefix(tag, "colour=")) {
                    colourStack.push_back(drawer.colour);
                    const uint32_t v = HexAfter(tag, 7);
                    drawer.colour = v < 0x1000000u ? v * 256u + 255u : v;
                } else if (Prefix(tag, "img=")) {
                    const int32_t n = DecimalAfter(tag, 4);
                    AtlasSpriteHandle icon;
                    if (MarkupIcon(n, icon)) {
                        const int32_t iy = py + (maxDescent + 2 * ascent - maxAscent - icon.height) / 2;
                        canvas.DrawQuadClipped(px, iy, px + icon.width, iy + icon.height, kCanvasWhite,
                                               icon.u, icon.v, icon.u + icon.du, icon.v + icon.dv,
                                               icon.texture, canvas.opaqueBatch);
                        x += icon.width;
                    }
                } else if (Prefix(tag, "sprite=")) {
                    int32_t id = 0, frame = 0;
                    AtlasSpriteHandle sprite;
                    if (ParseSpriteTag(tag, id, frame) && gSpriteResolver != nullptr &&
                        gSpriteResolver(id, frame, sprite) && sprite.texture != nullptr) {
                        int32_t w = 0, h = 0;
                        SpriteSize(sprite, m, w, h);
                        canvas.DrawRectTextured(px + sprite.offsetX, py + ascent + maxDescent - h, w, h,
                                                kCanvasWhite, sprite.u, sprite.v, sprite.u + sprite.du,
                                                sprite.v + sprite.dv, sprite.texture);
                        x += w;
                    }
                } else if (Prefix(tag, "col=")) {
                    drawer.colour = (HexAfter(tag, 4) << 8) | alpha;
                } else if (Exact(tag, "/col")) {
                    drawer.colour = (drawer.baseColour & 0xFFFFFF00u) | alpha;
                } else if (Prefix(tag, "argb=")) {
                    const uint32_t v = HexAfter(tag, 5);
                    drawer.colour = (v << 8) | ((v >> 24) & 0xFFu);
                } else if (Exact(tag, "/argb")) {
                    drawer.colour = drawer.baseColour;
                } else if (Prefix(tag, "str=")) {
                    drawer.strikeColour = int32_t((HexAfter(tag, 4) << 8) | alpha);
                } else if (Exact(tag, "str")) {
                    drawer.strikeColour = int32_t(0x80000000u | alpha);
                } else if (Exact(tag, "/str")) {
                    drawer.strikeColour = -1;
                } else if (Prefix(tag, "u=")) {
                    drawer.underlineColour = int32_t((HexAfter(tag, 2) << 8) | alpha);
                } else if (Exact(tag, "u")) {
                    drawer.underlineColour = int32_t(alpha);
                } else if (Exact(tag, "/u")) {
                    drawer.underlineColour = -1;
                } else if (Prefix(tag, "shad=")) {
                    drawer.shadowColour = DecimalAfter(tag, 5) == -1 ? 0u : (HexAfter(tag, 5) << 8) | alpha;
                } else if (Exact(tag, "shad")) {
                    drawer.shadowColour = alpha;
                } else if (Exact(tag, "/shad")) {
                    drawer.shadowColour = uint32_t(drawer.baseShadowColour);
                } else if (Exact(tag, "br")) {
                    drawer.strikeColour = -1;
                    drawer.underlineColour = -1;
                    drawer.spaceExtra = 0;
                    drawer.shadowOn = 1;
                    drawer.colour = drawer.baseColour;
                    if (drawer.baseShadowColour == -1) {
                        drawer.shadowColour = 0;
                        drawer.baseShadowColour = 0;
                    } else {
                        drawer.shadowColour = uint32_t(drawer.baseShadowColour);
                    }
                }
                continue;
            }
        } else if (c == 9) {
            if (tabWidth > 0) x = x0 + tabWidth * ((x - x0) / tabWidth + 1);
            continue;
        } else {
            g = GlyphOfCodePoint(c);
        }
        x += GlyphKerning(m, previous, g);
        int32_t px = x, py = top;
        if (offsets != nullptr && size_t(2 * i + 1) < offsets->size()) {
            px += (*offsets)[size_t(2 * i)];
            py += (*offsets)[size_t(2 * i + 1)];
        }
        const int32_t w = GlyphAdvance(m, g);
        if (g == 32) {
            if (drawer.spaceExtra >= 1) x += drawer.spaceExtra;
        } else {
            if (drawer.shadowOn != 0) drawer.DrawGlyph(g, px + 1, py + 1, drawer.shadowColour, font, texture);
            drawer.DrawGlyph(g, px, py, drawer.colour, font, texture);
        }
        if (drawer.strikeColour != -1) {
            const uint8_t s = uint8_t(maxAscent + maxDescent);
            const uint32_t sc = uint32_t(drawer.strikeColour);
            canvas.FillRectAlpha(px, py + ascent + maxDescent - int32_t(float(s) * 0.5f), w, 1, sc,
                                 (sc & 0xFF) == 0xFF ? 1 : 0);
        }
        if (drawer.underlineColour != -1) {
            const uint32_t uc = uint32_t(drawer.underlineColour);
            canvas.FillRectAlpha(px, py + ascent + 1, w, 1, uc, (uc & 0xFF) == 0xFF ? 1 : 0);
        }
        previous = g;
        x += w;
    }
    return x - x0;
}

int32_t MeasureMarkupText(const char* text, int32_t length, const FontMetrics& m, int32_t maxCodePoints,
                          uint8_t plain) {
    if (text == nullptr) return 0;
    const int32_t tabWidth = 4 * GlyphAdvance(m, 'M');
    int32_t width = 0;
    int32_t previous = -1;
    MarkupTagReader reader;
    const std::string& tag = reader.tag;
    size_t position = 0;
    const size_t limit = size_t(length);
    for (int32_t i = 0; position < limit; ++i) {
        if (maxCodePoints >= 0 && i >= maxCodePoints) break;
        const uint32_t c = DecodeUtf8CodePoint(text, position, limit);
        int32_t g = -1;
        bool closed = false;
        if (reader.Take(c, plain, closed) && !closed) continue;
        if (closed) {
            const int32_t entity = CharEntityValue(tag.data(), int32_t(tag.size()));
            if (entity < 0) {
                if (Prefix(tag, "img=")) {
                    const int32_t n = DecimalAfter(tag, 4);
                    AtlasSpriteHandle icon;
                    if (MarkupIcon(n, icon)) width += icon.width;
                    previous = -1;
                } else if (Prefix(tag, "sprite=")) {
                    int32_t id = 0, frame = 0;
                    AtlasSpriteHandle sprite;
                    if (ParseSpriteTag(tag, id, frame) && gSpriteResolver != nullptr &&
                        gSpriteResolver(id, frame, sprite) && sprite.texture != nullptr) {
                        int32_t w = 0, h = 0;
                        SpriteSize(sprite, m, w, h);
                        width += w;
                    }
                    previous = -1;
                }
                continue;
            }
            g = entity;
        } else if (c == 9) {
            if (tabWidth > 0) width = tabWidth * (width / tabWidth + 1);
            continue;
        } else {
            g = GlyphOfCodePoint(c);
        }
        width += GlyphAdvance(m, g) + GlyphKerning(m, previous, g);
        previous = g;
    }
    return width;
}

int32_t ReadMarkupEntity(const char* token, int32_t length, int32_t& glyph, const FontMetrics& m) {
    if (length <= 2 || token[0] != '<') {
        if (length == 2 && token[0] == '<' && token[1] == '>') {
            glyph = -1;
            return 0;
        }
        size_t position = 0;
        const int32_t g = GlyphOfCodePoint(DecodeUtf8CodePoint(token, position, size_t(length)));
        const int32_t w = GlyphAdvance(m, g) + GlyphKerning(m, glyph, g);
        glyph = g;
        return w;
    }
    const std::string tag(token + 1, size_t(length - 2));
    if (tag == "br") {
        glyph = -1;
        return 0;
    }
    const int32_t entity = CharEntityValue(tag.data(), int32_t(tag.size()));
    if (entity >= 0) {
        const int32_t w = GlyphAdvance(m, entity) + GlyphKerning(m, glyph, entity);
        glyph = entity;
        return w;
    }
    if (Prefix(tag, "img=")) {
        glyph = -1;
        const int32_t n = DecimalAfter(tag, 4);
        AtlasSpriteHandle icon;
        return MarkupIcon(n, icon) ? icon.width : 0;
    }
    if (tag.size() > 7 && Prefix(tag, "sprite=")) {
        glyph = -1;
        int32_t id = 0, frame = 0;
        AtlasSpriteHandle sprite;
        if (!ParseSpriteTag(tag, id, frame) || gSpriteResolver == nullptr ||
            !gSpriteResolver(id, frame, sprite) || sprite.texture == nullptr)
            return 0;
        int32_t w = 0, h = 0;
        SpriteSize(sprite, m, w, h);
        return w;
    }
    return 0;
}

}  // namespace kel
