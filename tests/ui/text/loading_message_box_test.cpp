// The loading screen's message box: its size around the wrapped text, its
// place by alignment inside the insets, and its frame and text on a real GL
// canvas, read back.
#include <gtest/gtest.h>

#include "ui/loading_screen.h"
#include "ui/text/text_test_font.h"

namespace kel::test {
namespace {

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

using LoadingMessageBoxDraw = TextGlFixture;

TEST_F(LoadingMessageBoxDraw, FrameBackgroundAndTextAreDrawnOnceTheImagesAreReady) {
    LoadingScreen screen;
    LoadingMessageBox& box = screen.messageBox;
    const int32_t values[11] = {0, 0, 5, 5, 40, 30, 1, 2, 3, 0xFFFFFF, 0};
    box.Configure(values);
    box.text = "a";
    box.font = font_.get();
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

    // Not before the loading images are ready, nor without text.
    screen.DrawMessageBox(*canvas_, insets);
    canvas_->Flush();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));
    screen.imagesReady = true;
    box.text.clear();
    screen.DrawMessageBox(*canvas_, insets);
    canvas_->Flush();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));

    box.text = "a";
    screen.DrawMessageBox(*canvas_, insets);
    canvas_->Flush();
    EXPECT_EQ(Pixel(5, 5), (Rgba{255, 0, 0, 255})) << "top-left corner " << Show(Pixel(5, 5));
    EXPECT_EQ(Pixel(44, 34), (Rgba{255, 0, 0, 255})) << "bottom-right corner " << Show(Pixel(44, 34));
    EXPECT_EQ(Pixel(25, 5), (Rgba{0, 255, 0, 255})) << "top edge " << Show(Pixel(25, 5));
    EXPECT_EQ(Pixel(5, 20), (Rgba{0, 255, 0, 255})) << "left edge " << Show(Pixel(5, 20));
    EXPECT_EQ(Pixel(44, 20), (Rgba{0, 255, 0, 255})) << "right edge " << Show(Pixel(44, 20));
    EXPECT_EQ(Pixel(10, 12), (Rgba{0, 0, 255, 255})) << "background " << Show(Pixel(10, 12));
    EXPECT_EQ(Pixel(46, 20), (Rgba{0, 0, 0, 255})) << "outside";
    // The text is centred in the box: some white glyph pixel in its middle.
    int white = 0;
    for (int y = 12; y < 28; ++y)
        for (int x = 18; x < 32; ++x) white += Pixel(x, y) == Rgba{255, 255, 255, 255};
    EXPECT_GT(white, 0);
}

}  // namespace
}  // namespace kel::test
