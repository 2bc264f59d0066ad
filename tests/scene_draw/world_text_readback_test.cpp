// World texts on the real 2D canvas: a text placed above the middle of the
// view must show in the upper half of the window, read back from GL. The
// canvas counts rows from the top while clip space grows upwards.
#include <gtest/gtest.h>

#include "render/canvas/canvas_gl_fixture.h"
#include "scene_draw/world_frame.h"

namespace kel {
namespace {

class WorldTextReadback : public test::CanvasGlFixture {};

TEST_F(WorldTextReadback, ATextAboveTheViewsMiddleShowsInTheUpperHalf) {
    // The identity view-projection: clip coordinates are world coordinates.
    int32_t x = 0, y = 0;
    ASSERT_TRUE(WorldFrameDriver::PlaceWorldText(Matrix4::Identity, {0.0f, 0.5f, 0.0f}, 64, 48, x, y));
    canvas_->FillRect(x, y, 2, 2, 0xFF0000FFu);
    canvas_->Flush();
    EXPECT_EQ(Pixel(x, y), (test::Rgba{255, 0, 0, 255})) << test::Show(Pixel(x, y));
    EXPECT_LT(y, 24) << "above the middle of the view";
    // Where the unflipped placement would have put it stays empty.
    EXPECT_EQ(Pixel(x, 48 - 1 - y), (test::Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace kel
