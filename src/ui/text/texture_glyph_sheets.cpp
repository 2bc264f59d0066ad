// The atlas side of the fonts: requests by image key and the hand-over of
// the page texture and slot once the manager has placed a sheet.
#include "ui/text/texture_glyph_sheets.h"

#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"

namespace kel {

GlyphSheetEntry* TextureGlyphSheets::Acquire(int32_t imageId, uint32_t) {
    std::unique_ptr<Sheet>& sheet = sheets_[imageId];
    if (!sheet) {
        sheet = std::make_unique<Sheet>();
        sheet->entry = textures_.Acquire(MakeImageKey(uint32_t(imageId), false, 0, 0));
    }
    Update();
    return &sheet->sheet;
}

namespace {

// Where the entry's image lies now, or null while it is not placed.
const TextureSlot* PlacedSlot(const TextureEntry& entry) {
    if (!entry.IsValid() || !entry.page) return nullptr;
    const TexturePage& page = *entry.page;
    if (entry.slot < 0 || size_t(entry.slot) >= page.slots.size()) return nullptr;
    return &page.slots[size_t(entry.slot)];
}

}  // namespace

void TextureGlyphSheets::Update() {
    for (auto& [id, sheet] : sheets_) {
        if (!sheet->entry) continue;
        const TextureSlot* slot = PlacedSlot(*sheet->entry);
        if (sheet->placed) {
            // The page must be the one it was placed in (a new page may take
            // the old one's address, so by serial) and hold the sheet where
            // the fonts were told it is.
            const GlyphSheetEntry& given = sheet->sheet;
            if (slot != nullptr && sheet->entry->page->serial == sheet->placedPage &&
                sheet->entry->page->texture.Get() == given.pageTexture && slot->u == given.slot[0] &&
                slot->v == given.slot[1] && slot->du == given.slot[2] && slot->dv == given.slot[3] &&
                slot->imageWidth == given.sheetWidth && slot->imageHeight == given.sheetHeight)
                continue;
            // Its page went: no font may draw with that texture any more.
            sheet->placed = false;
            sheet->placedPage = 0;
            sheet->sheet.pageTexture = nullptr;
            sheet->sheet.becameReady = false;
        }
        if (slot == nullptr) continue;
        const TexturePage& page = *sheet->entry->page;
        sheet->sheet.pageTexture = page.texture.Get();
        sheet->sheet.slot[0] = slot->u;
        sheet->sheet.slot[1] = slot->v;
        sheet->sheet.slot[2] = slot->du;
        sheet->sheet.slot[3] = slot->dv;
        sheet->sheet.sheetWidth = slot->imageWidth;
        sheet->sheet.sheetHeight = slot->imageHeight;
        sheet->sheet.becameReady = true;
        sheet->placed = true;
        sheet->placedPage = page.serial;
    }
}

}  // namespace kel
