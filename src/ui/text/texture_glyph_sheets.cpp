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

void TextureGlyphSheets::Update() {
    for (auto& [id, sheet] : sheets_) {
        if (!sheet->entry) continue;
        const bool valid = sheet->entry->IsValid();
        if (sheet->placed) {
            if (valid && sheet->entry->page->serial == sheet->placedPage) continue;
            // Its page went: no font may draw with that texture any more.
            sheet->placed = false;
            sheet->placedPage = 0;
            sheet->sheet.pageTexture = nullptr;
            sheet->sheet.becameReady = false;
        }
        if (!valid) continue;
        const TexturePage& page = *sheet->entry->page;
        if (sheet->entry->slot < 0 || size_t(sheet->entry->slot) >= page.slots.size()) continue;
        const TextureSlot& slot = page.slots[size_t(sheet->entry->slot)];
        sheet->sheet.pageTexture = page.texture.Get();
        sheet->sheet.slot[0] = slot.u;
        sheet->sheet.slot[1] = slot.v;
        sheet->sheet.slot[2] = slot.du;
        sheet->sheet.slot[3] = slot.dv;
        sheet->sheet.sheetWidth = slot.imageWidth;
        sheet->sheet.sheetHeight = slot.imageHeight;
        sheet->sheet.becameReady = true;
        sheet->placed = true;
        sheet->placedPage = page.serial;
    }
}

}  // namespace kel
