// The loading screen: its images' readiness through the real texture
// manager and sprite cache, and its message box (size around the wrapped
// text, place by alignment inside the insets) showing the world frame's
// loading text, drawn on a real GL canvas and read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "gamedata/image_encoders.h"
#include "ui/loading_screen.h"
#include "ui/text/text_test_font.h"

namespace kel::test {
namespace {

// Checks the loading screen's message box in three stages: its placement as plain arithmetic, the
// readiness of its images, and the pixels it draws. The fixture puts a real texture manager and
// sprite cache over an in-memory file table, so a test decides when each image arrives. A texture
// counts as placed only after files.Arrive and then a RunPendingStep on the manager. Drawing is
// queued on the canvas, so each pixel check follows a Flush.
TEST(LoadingMessageBoxPlace, SizeGrowsAroundTheTextAndAlignsInsideTheInsets) {
    LoadingMessageBox box;
    const int32_t values[11] = {0, 0, 7, 9, 50, 20, 1, 2, 3, 0xFFFFFF, 0};
    box.Configure(values);
    EXPECT_TRUE(box.visible);
    const int32_t none[4] = {0, 0, 0, 0};
    const int32_t insets[4] = {10, 20, 30, 40};
    struct Case {
        int32_t hAlign, vAlign, textWidth, textHeight;
        const int32_t* insets;
        int32_t x, y, w, h;
    };
    // Insets are left, top, right, bottom: 10, 20, 30, 40 leave 640 - 40 = 600 by 480 - 60 = 420
    // for the box. The offsets 7 and 9 count only at alignment 0; the centred and far cases leave
    // them out. In the first row 10 + 6 + 4 = 20 and 5 + 6 + 4 = 15 both fall below the minimum of
    // 50 x 20.
    const Case cases[] = {
        // The minimum size wins over small text; offsets place it.
        {0, 0, 10, 5, none, 7, 9, 50, 20},
        // Text 100 + 2 x edge 3 + 4 = 110 wide.
        {0, 0, 100, 30, none, 7, 9, 110, 40},
        {1, 1, 100, 30, none, (640 - 110) / 2, (480 - 40) / 2, 110, 40},
        {2, 2, 100, 30, none, 640 - 110, 480 - 40, 110, 40},
        {2, 2, 100, 30, insets, 10 + 600 - 110, 20 + 420 - 40, 110, 40},
        {0, 1, 100, 30, insets, 10 + 7, 20 + (420 - 40) / 2, 110, 40},
    };
    for (const Case& c : cases) {
        box.horizontalAlignment = c.hAlign;
        box.verticalAlignment = c.vAlign;
        int32_t x = 0, y = 0, w = 0, h = 0;
        box.Place(c.textWidth, c.textHeight, 3, 640, 480, c.insets, x, y, w, h);
        EXPECT_EQ(x, c.x) << c.hAlign << "/" << c.vAlign;
        EXPECT_EQ(y, c.y) << c.hAlign << "/" << c.vAlign;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// Builds a one-frame, one-colour sprite file. Every pixel holds index 1, which draws as the single
// palette entry, so palette colours count from 1.
std::vector<uint8_t> SolidSprite(uint32_t rgb, uint16_t w, uint16_t h) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = w;
    frame.height = h;
    frame.indices.assign(size_t(w) * size_t(h), 1);
    return gamedata::EncodePaletteSprite(w, h, {rgb}, {frame});
}

// The canvas and font of the text tests with the real image sources over a
// sprite archive table.
class LoadingScreenGl : public TextGlFixture {
protected:
    void SetUp() override {
        TextGlFixture::SetUp();
        // The sprite cache is given the texture manager's pointer, so the manager has to exist
        // first.
        textures = std::make_unique<TextureManager>(&files, 64);
        sprites = std::make_unique<SpriteCache>(textures.get(), &files);
    }
    void TearDown() override {
        // Reverse order of SetUp: the sprite cache goes before the manager it points to, and both
        // go before the base fixture takes the canvas down.
        sprites.reset();
        textures.reset();
        TextGlFixture::TearDown();
    }
    void Configure(LoadingScreen& screen, std::initializer_list<int32_t> words) {
        // Words that a test leaves out stay 0. The list may hold at most kWordCount words, because
        // the copy is bounded only by the list's own length.
        int32_t w[LoadingScreen::kWordCount] = {};
        std::copy(words.begin(), words.end(), w);
        screen.AttachImageSources(textures.get(), sprites.get());
        screen.Configure(w);
    }

    // Declared first and so destroyed last, since both objects below are built with a pointer to
    // it.
    testing::SpriteFileTable files;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<SpriteCache> sprites;
};

TEST_F(LoadingScreenGl, ImagesAreReadyOnlyWithEveryTexturePlacedAndTheSprite) {
    LoadingScreen screen;
    EXPECT_FALSE(screen.ImagesReady()) << "not configured";
    // Words 6 to 8 name the three textures and word 10 the sprite.
    Configure(screen, {0, 0, 0, 0, 0, 0, 11, 12, 13, 0, 40});
    EXPECT_FALSE(screen.ImagesReady()) << "nothing arrived yet";
    // Texture 13 has been requested although 11 is still missing, so one absent texture does not
    // hold back the requests for the others.
    EXPECT_EQ(files.requests[11], 1);
    EXPECT_EQ(files.requests[13], 1);
    files.Arrive(11, SolidSprite(0x808080, 1, 1));
    files.Arrive(12, SolidSprite(0x808080, 1, 1));
    files.Arrive(40, SolidSprite(0x808080, 1, 1));
    // This step can place only 11 and 12. The sprite's file is already there, so the third texture
    // alone keeps the screen from being ready.
    textures->RunPendingStep();
    EXPECT_FALSE(screen.ImagesReady()) << "the third texture is not placed";
    files.Arrive(13, SolidSprite(0x808080, 1, 1));
    textures->RunPendingStep();
    EXPECT_TRUE(screen.ImagesReady());
    // The count is taken once the screen is ready, so the next check would show up as a higher
    // number if it asked for the sprite again.
    const int sprite = files.ensures[40];
    EXPECT_TRUE(screen.ImagesReady());
    EXPECT_EQ(files.ensures[40], sprite) << "the sprite is asked for only while missing";

    // The files are still in the table, but their placements are gone. A remembered "ready" would
    // wrongly survive this.
    textures->ResetPages();
    EXPECT_FALSE(screen.ImagesReady()) << "the check is made afresh each time";
}

TEST_F(LoadingScreenGl, WithoutTheSpriteTheImagesAreNotReady) {
    LoadingScreen screen;
    Configure(screen, {0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 9});
    // All three textures arrive and sprite 9 never does, which leaves the sprite as the only
    // reason for a false result.
    for (uint32_t g : {1u, 2u, 3u}) files.Arrive(g, SolidSprite(0x808080, 1, 1));
    textures->RunPendingStep();
    EXPECT_FALSE(screen.ImagesReady());
    EXPECT_FALSE(screen.ImagesReady());
    EXPECT_GE(files.ensures[9], 2) << "asked for again while missing";
}

TEST_F(LoadingScreenGl, TheMessageBoxDrawsItsFrameBackgroundAndCentredText) {
    LoadingMessageBox box;
    const int32_t values[11] = {0, 0, 5, 5, 40, 30, 1, 2, 3, 0xFFFFFF, 0};
    box.Configure(values);
    box.text = "a";
    // Makes a texture filled with one colour. Colours are written red, green, blue, alpha from the
    // high byte down, so 0xFF0000FF is opaque red.
    auto solid = [this](uint32_t rgba, int32_t w, int32_t h) {
        LoadingBoxSprite s;
        s.texture = MakeTexture(w, h, std::vector<uint32_t>(size_t(w) * size_t(h), rgba));
        s.width = s.imageWidth = w;
        s.height = h;
        return s;
    };
    box.corner = solid(0xFF0000FFu, 4, 4);
    box.edge = solid(0x00FF00FFu, 2, 2);
    box.background = solid(0x0000FFFFu, 2, 2);
    const int32_t insets[4] = {0, 0, 0, 0};

    EXPECT_FALSE(box.Draw(*canvas_, insets)) << "no font";
    // Flushing before the read matters: without it a wrongly queued quad would go unnoticed and
    // the pixel would be black anyway.
    canvas_->Flush();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));
    box.font = font_.get();
    ASSERT_TRUE(box.Draw(*canvas_, insets));
    canvas_->Flush();
    // The box starts at (5, 5) and is 40 x 30, so its last column is 5 + 40 - 1 = 44 and its last
    // row 5 + 30 - 1 = 34.
    EXPECT_EQ(Pixel(5, 5), (Rgba{255, 0, 0, 255})) << "top-left corner " << Show(Pixel(5, 5));
    EXPECT_EQ(Pixel(44, 34), (Rgba{255, 0, 0, 255})) << "bottom-right corner " << Show(Pixel(44, 34));
    EXPECT_EQ(Pixel(25, 5), (Rgba{0, 255, 0, 255})) << "top edge " << Show(Pixel(25, 5));
    EXPECT_EQ(Pixel(5, 20), (Rgba{0, 255, 0, 255})) << "left edge " << Show(Pixel(5, 20));
    EXPECT_EQ(Pixel(44, 20), (Rgba{0, 255, 0, 255})) << "right edge " << Show(Pixel(44, 20));
    EXPECT_EQ(Pixel(10, 12), (Rgba{0, 0, 255, 255})) << "background " << Show(Pixel(10, 12));
    EXPECT_EQ(Pixel(46, 20), (Rgba{0, 0, 0, 255})) << "outside";
    // The text is centred in the box: some white glyph pixel in its middle.
    int white = 0;
    // The window surrounds the box's centre, (5 + 20, 5 + 15) = (25, 20). Counting white pixels
    // keeps the test free of the glyph's exact shape.
    for (int y = 12; y < 28; ++y)
        for (int x = 18; x < 32; ++x) white += Pixel(x, y) == Rgba{255, 255, 255, 255};
    EXPECT_GT(white, 0);
}

// The component takes the words as its settings: aligned to the far
// corner, at least 40 x 30, framed by textures 11 (corner), 12 (edge) and
// 13 (background), with the text in yellow.
TEST_F(LoadingScreenGl, TheComponentFramesTheLoadingTextInTheScreensTextures) {
    LoadingScreen screen;
    Configure(screen, {2, 2, 0, 0, 40, 30, 11, 12, 13, 0xFFFF00, 7});
    const int32_t insets[4] = {0, 0, 0, 0};
    EXPECT_FALSE(screen.DrawComponent(*canvas_, "a", insets, font_.get())) << "the images have not come";
    files.Arrive(11, SolidSprite(0xFF0000, 4, 4));
    files.Arrive(12, SolidSprite(0x00FF00, 2, 2));
    files.Arrive(13, SolidSprite(0x0000FF, 2, 2));
    // The sprite is not part of the frame, yet it must arrive too, because ImagesReady also waits
    // for it.
    files.Arrive(7, SolidSprite(0x808080, 1, 1));
    textures->RunPendingStep();
    ASSERT_TRUE(screen.ImagesReady());
    // With the images ready, each of these calls lacks just one thing, so each refusal is tested
    // by itself.
    EXPECT_FALSE(screen.DrawComponent(*canvas_, "", insets, font_.get())) << "no text";
    EXPECT_FALSE(screen.DrawComponent(*canvas_, "a", insets, nullptr)) << "no font";
    canvas_->Flush();
    // This point lies inside the area the box will cover, columns 24 to 63 and rows 18 to 47, so
    // anything drawn by the refused calls would show here.
    EXPECT_EQ(Pixel(40, 30), (Rgba{0, 0, 0, 255})) << "nothing drawn yet";

    ASSERT_TRUE(screen.DrawComponent(*canvas_, "a", insets, font_.get()));
    canvas_->Flush();
    // The box is 40 x 30 in the bottom-right corner of the 64 x 48 canvas.
    const int x = 64 - 40, y = 48 - 30;
    EXPECT_EQ(Pixel(x + 1, y + 1), (Rgba{255, 0, 0, 255})) << "corner " << Show(Pixel(x + 1, y + 1));
    EXPECT_EQ(Pixel(x + 20, y), (Rgba{0, 255, 0, 255})) << "top edge " << Show(Pixel(x + 20, y));
    EXPECT_EQ(Pixel(x + 5, y + 8), (Rgba{0, 0, 255, 255})) << "background " << Show(Pixel(x + 5, y + 8));
    EXPECT_EQ(Pixel(x - 2, y + 10), (Rgba{0, 0, 0, 255})) << "left of the box";
    int yellow = 0;
    // Columns 34 to 53 and rows 24 to 41 surround the box's middle and stay clear of its frame.
    for (int py = y + 6; py < y + 24; ++py)
        for (int px = x + 10; px < x + 30; ++px) yellow += Pixel(px, py) == Rgba{255, 255, 0, 255};
    EXPECT_GT(yellow, 0) << "the text in the word's colour";
}

}  // namespace
}  // namespace kel::test
