// Glyph sheets through the texture manager's atlas: a font waits while its
// sheet image is pending, and draws real glyphs once the manager has placed
// the image in a page.
#include <gtest/gtest.h>

#include <new>

#include "cache/image/image.h"
#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "asset/texture/texture_page.h"
#include "core/memory/shared_block.h"
#include "ui/text/text_markup.h"
#include "ui/text/text_test_font.h"
#include "ui/text/texture_glyph_sheets.h"

namespace kel::test {
namespace {

using AtlasSheetTest = TextGlFixture;

TEST_F(AtlasSheetTest, FontDrawsOnceTheAtlasPlacesItsSheet) {
    TextureManager textures(nullptr);
    TextureGlyphSheets sheets(textures);
    Font font(sheets, *metrics_);
    EXPECT_EQ(font.GlyphTexture(), nullptr);
    sheets.Update();
    EXPECT_EQ(font.GlyphTexture(), nullptr);

    Image image;
    ASSERT_TRUE(image.Create(kSheetWidth, kSheetHeight));
    for (int y = 0; y < kSheetHeight; ++y)
        for (int x = 0; x < kSheetWidth; ++x)
            if (GlyphLit(x / 8, x % 8, y))
                for (int c = 0; c < 4; ++c) image.Pixel(x, y)[c] = 0xFF;
    SharedRef<TextureEntry> entry = textures.Acquire(MakeImageKey(uint32_t(metrics_->id), false, 0, 0));
    ASSERT_TRUE(entry);
    ASSERT_TRUE(textures.Register(entry, image, 0, kSheetWidth, kSheetHeight, SharedRef<TexturePage>()));
    sheets.Update();
    ASSERT_NE(font.GlyphTexture(), nullptr);

    TextDrawer drawer(*canvas_);
    DrawMarkupText(drawer, "Ab", 2, 4, 10, font, nullptr, 0);
    canvas_->Flush();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 18; ++x) {
            const bool lit = GlyphCovers('A', 4, 0, x, y) || GlyphCovers('b', 10, 0, x, y);
            EXPECT_EQ(Pixel(x, y), lit ? (Rgba{255, 255, 255, 255}) : (Rgba{0, 0, 0, 255}))
                << x << "," << y << " " << Show(Pixel(x, y));
        }
}

TEST_F(AtlasSheetTest, ASheetPlacedElsewhereInTheSamePageObjectGivesTheFontItsNewPlace) {
    // After a page reset the sheet can be placed again within one frame, in
    // a new page that took the old page's memory: the page pointer alone
    // does not show the move, the slot does.
    TextureManager textures(nullptr);
    TextureGlyphSheets sheets(textures);
    Font font(sheets, *metrics_);
    Image image;
    ASSERT_TRUE(image.Create(kSheetWidth, kSheetHeight));
    SharedRef<TextureEntry> entry = textures.Acquire(MakeImageKey(uint32_t(metrics_->id), false, 0, 0));
    ASSERT_TRUE(textures.Register(entry, image, 0, kSheetWidth, kSheetHeight, SharedRef<TexturePage>()));
    sheets.Update();
    ASSERT_NE(font.GlyphTexture(), nullptr);
    const GlyphTexRect before = font.GlyphRect('A');
    TextureSlot& slot = entry->page->slots[size_t(entry->slot)];
    slot.u += 0.25f;
    slot.v += 0.125f;
    sheets.Update();
    ASSERT_NE(font.GlyphTexture(), nullptr);
    const GlyphTexRect after = font.GlyphRect('A');
    EXPECT_FLOAT_EQ(after.u, before.u + 0.25f);
    EXPECT_FLOAT_EQ(after.v, before.v + 0.125f);
    // Unmoved, nothing is handed out again.
    sheets.Update();
    EXPECT_FALSE(font.sheetEntry->becameReady);
}

TEST_F(AtlasSheetTest, ImgTagDrawsTheMarkupTablesIcon) {
    TextureManager textures(nullptr);
    std::vector<uint8_t> green(4 * 4 * 4, 0);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 0xFF;
    const int32_t margins[4] = {0, 0, 0, 0};
    SpriteFrame icon;
    icon.width = 4;
    icon.height = 4;
    icon.texture = textures.CreateFromPixels(green.data(), 4, 4, 0, margins);
    ASSERT_TRUE(icon.texture);
    SharedRef<MarkupImageTable> table = MakeShared<MarkupImageTable>();
    table->entries.push_back(icon);
    MarkupImageTable::Current() = table;
    EXPECT_EQ(MeasureMarkupText("a<img=0>b", 9, *metrics_, -1, 0), 16);
    EXPECT_EQ(MeasureMarkupText("a<img=1>b", 9, *metrics_, -1, 0), 12);
    TextDrawer drawer(*canvas_);
    EXPECT_EQ(DrawMarkupText(drawer, "<img=0>", 7, 2, 10, *font_, nullptr, 0), 4);
    canvas_->Flush();
    // Centred on the glyph box: top + (D + 2 x ascent - A - 4) / 2 = 0 + 5.
    EXPECT_EQ(Pixel(2, 5), (Rgba{0, 255, 0, 255})) << Show(Pixel(2, 5));
    EXPECT_EQ(Pixel(5, 8), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(6, 5), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(Pixel(2, 4), (Rgba{0, 0, 0, 255}));
    MarkupImageTable::Current().Reset();
}

// After a page reset the allocator may build the new page where the old one
// stood; the sheets must still see a new page and take its slot, or fonts
// draw from the old page's layout.
TEST_F(AtlasSheetTest, APageBuiltWhereAnOldOneStoodIsANewPage) {
    alignas(TexturePage) unsigned char storage[sizeof(TexturePage)];
    auto* first = new (storage) TexturePage(nullptr, 0, 64, 0, 0);
    const uint64_t firstSerial = first->serial;
    first->~TexturePage();
    auto* second = new (storage) TexturePage(nullptr, 0, 64, 0, 0);
    EXPECT_NE(second->serial, firstSerial);
    second->~TexturePage();
}

}  // namespace
}  // namespace kel::test
