// Glyph sheet requests and the glyph rectangles in atlas space. The pixel
// rectangles are the decoder's: signed, and in the sheet's own pixels (never
// divided by the font's scale divisor, unlike the advances and heights).
#include "ui/text/font.h"

namespace kel {

Font::Font(GlyphSheetSource& source, const FontMetrics& fontMetrics, uint32_t options)
    : textureManager(source), metrics(fontMetrics), requestOptions(options) {}

const Texture* Font::GlyphTexture() {
    // The sheet's texture is gone (its page was reset) or it was placed
    // again: the cached texture and rectangles no longer hold.
    if (glyphTexture != nullptr && sheetEntry != nullptr &&
        (sheetEntry->pageTexture != glyphTexture || sheetEntry->becameReady))
        glyphTexture = nullptr;
    if (glyphTexture != nullptr) return glyphTexture;
    if (sheetEntry == nullptr) sheetEntry = textureManager.Acquire(metrics.id, requestOptions);
    if (sheetEntry == nullptr || !sheetEntry->becameReady) return nullptr;
    sheetEntry->becameReady = false;
    if (sheetEntry->pageTexture == nullptr) return nullptr;
    glyphTexture = sheetEntry->pageTexture;
    const float u0 = sheetEntry->slot[0], v0 = sheetEntry->slot[1];
    // A sheet size of 0 would divide by zero: such a font keeps empty rectangles.
    const float sheetW = float(sheetEntry->sheetWidth);
    const float sheetH = float(sheetEntry->sheetHeight);
    const float fu = sheetW > 0.0f ? 1.0f / sheetW * sheetEntry->slot[2] : 0.0f;
    const float fv = sheetH > 0.0f ? 1.0f / sheetH * sheetEntry->slot[3] : 0.0f;
    glyphTextureRects.assign(256, GlyphTexRect{});
    for (int32_t g = 0; g < metrics.glyphs.count && g < 256; ++g) {
        const kel::GlyphRect& r = metrics.glyphs[g];
        if (r.count < 4) continue;
        glyphTextureRects[size_t(g)] = {u0 + float(r[0]) * fu, v0 + float(r[1]) * fv, float(r[2]) * fu,
                                        float(r[3]) * fv};
    }
    return glyphTexture;
}

GlyphTexRect Font::GlyphRect(int32_t g) const {
    if (g < 0 || size_t(g) >= glyphTextureRects.size()) return GlyphTexRect{};
    return glyphTextureRects[size_t(g)];
}

}  // namespace kel
