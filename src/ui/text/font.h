// A bitmap font of 256 glyphs: the decoded metrics and the glyph sheet, an
// image in the texture atlas. The sheet is asked for on first use; once the
// atlas says it is ready the glyphs' pixel rectangles become texture
// coordinates, and from then on the font never looks at the atlas again.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/registry/records/font_metrics.h"

namespace kel {

class Texture;

// The atlas's record of one requested image: the page it landed on and its
// slot there, and a flag the atlas raises once the image is uploaded.
struct GlyphSheetEntry {
    const Texture* pageTexture = nullptr;  // null: no page
    float slot[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // u, v, du, dv in the page
    // The sheet image's pixel size: what the glyph rectangles are measured in.
    int32_t sheetWidth = 0;
    int32_t sheetHeight = 0;
    bool becameReady = false;
};

// Where fonts ask for their sheets; the application gives the real one.
class GlyphSheetSource {
public:
    virtual ~GlyphSheetSource() = default;
    // The entry of the image, made on the first request; it lives as long as
    // the source. Null when no request can be made.
    virtual GlyphSheetEntry* Acquire(int32_t imageId, uint32_t requestOptions) = 0;
};

// A glyph's rectangle in the sheet texture's 0..1 space.
struct GlyphTexRect {
    float u = 0.0f;
    float v = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// What text measuring and drawing read of a font's metrics: ascent is the
// decoded baseline, the glyph box spans line metrics 2 (above) and 3 (below).
inline int32_t FontAscent(const FontMetrics& m) { return m.baseline; }
inline int32_t FontMaxAscent(const FontMetrics& m) { return m.metrics[2]; }
inline int32_t FontMaxDescent(const FontMetrics& m) { return m.metrics[3]; }
inline int32_t GlyphAdvance(const FontMetrics& m, int32_t g) {
    return g >= 0 && g < m.widths.count ? m.widths[g] : 0;
}
// kerning[previous][glyph]; 0 without a table or a previous glyph.
inline int32_t GlyphKerning(const FontMetrics& m, int32_t previous, int32_t g) {
    if (!m.kerning || previous < 0 || g < 0) return 0;
    return m.kerning->Get(uint8_t(previous), uint8_t(g));
}

class Font {
public:
    // The sheet is image `metrics.id` (the sprite group of the font's id).
    Font(GlyphSheetSource& source, const FontMetrics& metrics, uint32_t requestOptions = 0);

    // The sheet's page texture once it is ready; null until then.
    const Texture* GlyphTexture();
    // The glyph's rectangle; an empty one beyond the table.
    GlyphTexRect GlyphRect(int32_t g) const;

    GlyphSheetSource& textureManager;
    const FontMetrics& metrics;
    uint32_t requestOptions;
    std::vector<GlyphTexRect> glyphTextureRects;
    GlyphSheetEntry* sheetEntry = nullptr;
    const Texture* glyphTexture = nullptr;
};

}  // namespace kel
