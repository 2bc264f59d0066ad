// Glyph sheets from the texture manager: a font's sheet is the image of the
// sprite group with the font's id, requested as an ordinary atlas image. The
// manager places images on its own schedule, so once a frame `Update` looks
// for newly placed sheets and raises their ready flags for the fonts.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "asset/texture/texture_entry.h"
#include "core/memory/shared_ref.h"
#include "ui/text/font.h"

namespace kel {

class TextureManager;

class TextureGlyphSheets final : public GlyphSheetSource {
public:
    explicit TextureGlyphSheets(TextureManager& textures) : textures_(textures) {}

    GlyphSheetEntry* Acquire(int32_t imageId, uint32_t requestOptions) override;
    // Raises the ready flag of every sheet placed since the last call; a
    // sheet whose page went (the pages were reset) loses its texture until
    // it is placed again.
    void Update();

private:
    struct Sheet {
        SharedRef<TextureEntry> entry;
        GlyphSheetEntry sheet;
        bool placed = false;
        // The serial of the page it was placed in, to notice when that page
        // is gone (a new page can take the old one's address).
        uint64_t placedPage = 0;
    };
    TextureManager& textures_;
    std::map<int32_t, std::unique_ptr<Sheet>> sheets_;
};

}  // namespace kel
