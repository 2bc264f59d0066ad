// Layout inside the window's safe area, on a real GL canvas: a component with
// the safe-area flag is moved by the left and top insets and shrunk by both
// pairs, its unflagged twin is laid out as before, a window without a safe
// area leaves the flag without effect, and a change of the safe area (or a
// place kept under the insets) reaches the next relayout of a settled tree.
// Insets are worked by hand from the window size, the scale and the window's
// insets.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/canvas/interface_canvas_fixture.h"
#include "ui/component_factory.h"
#include "ui/shape_components.h"

namespace kel::test {
namespace {

class SafeAreaLayoutTest : public InterfaceCanvasFixture {
protected:
    void SetSafeArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        const int32_t area[4] = {left, top, right, bottom};
        std::copy(area, area + 4, canvas_->viewport.safeArea);
    }
    // A filled rectangle as wide as the canvas, 1 from its far edge, and as
    // high as it less 4, centred.
    ComponentRef Add(bool flagged) {
        ComponentRef c = CreateComponent(&interfaces_, nullptr, 3, 0);
        c->widthMode = 2;
        c->widthValue = 16384;
        c->heightMode = 1;
        c->heightValue = 4;
        c->xMode = 2;
        c->xValue = 1;
        c->yMode = 1;
        c->safeArea = flagged ? 1 : 0;
        c->colour = 0xFFFFFF;
        static_cast<RectangleComponent*>(c.get())->filled = 1;
        root_->roots.push_back(ComponentEntry{0, c});
        return c;
    }
    static std::string Box(const InterfaceComponent& c) {
        return std::to_string(c.computedX) + "," + std::to_string(c.computedY) + " " +
               std::to_string(c.computedWidth) + "x" + std::to_string(c.computedHeight);
    }
};

TEST_F(SafeAreaLayoutTest, AFlaggedComponentIsMovedAndShrunkByTheInsetsItsTwinIsNot) {
    // A 64 x 48 window at scale 2 is a 32 x 24 canvas; window insets
    // (5, 3, 7, 1) are canvas insets (3, 2, 3, 0): near 2.5 and 1.5 round
    // away from zero, the far edges 28.5 and 23.5 round to 29 and 24.
    ASSERT_NO_FATAL_FAILURE(OpenCanvas(64, 48, 2.0f));
    SetSafeArea(5, 3, 7, 1);
    const ComponentRef flagged = Add(true);
    const ComponentRef plain = Add(false);
    interfaces_.LayoutComponents(root_->roots, 32, 24, false);
    // Width 32 - (3 + 3), height 20 - (2 + 0); x 32 - 26 - 1 + 3; y (24 - 18) / 2 + 2.
    EXPECT_EQ(Box(*flagged), "8,5 26x18");
    EXPECT_EQ(Box(*plain), "-1,2 32x20");

    // One component laid out against the canvas takes the same steps.
    flagged->computedX = flagged->computedY = flagged->computedWidth = flagged->computedHeight = 0;
    interfaces_.LayoutComponent(*flagged, nullptr);
    EXPECT_EQ(Box(*flagged), "8,5 26x18");

    // Without a safe area the flag changes nothing.
    SetSafeArea(0, 0, 0, 0);
    interfaces_.LayoutComponents(root_->roots, 32, 24, false);
    EXPECT_EQ(Box(*flagged), "-1,2 32x20");
    EXPECT_EQ(Box(*plain), "-1,2 32x20");
}

TEST_F(SafeAreaLayoutTest, AFlaggedComponentIsDrawnInsideTheSafeArea) {
    // Scale 1: the insets are the window's own, (4, 2, 6, 8).
    SetSafeArea(4, 2, 6, 8);
    const ComponentRef box = Add(true);
    box->widthMode = box->heightMode = 1;
    box->widthValue = box->heightValue = 0;
    box->xMode = box->yMode = 0;
    box->xValue = box->yValue = 0;
    interfaces_.rootGroup = root_;
    interfaces_.LayoutComponents(root_->roots, width_, height_, false);
    Clear();
    interfaces_.DrawFrame();
    // Lit from (4, 2) to (57, 39), 54 x 38.
    const struct {
        int x, y;
        bool lit;
    } points[] = {{4, 2, true},    {57, 39, true},  {3, 2, false},  {4, 1, false},
                  {58, 39, false}, {57, 40, false}, {30, 20, true}, {0, 0, false}};
    for (const auto& p : points) {
        EXPECT_EQ(Pixel(p.x, p.y)[0] > 128, p.lit) << p.x << "," << p.y << ": " << Show(Pixel(p.x, p.y));
    }
}

// A settled tree is left out of a relayout, but not once the safe area moved:
// the insets are an input of the layout that no writer marks.
TEST_F(SafeAreaLayoutTest, AChangedSafeAreaReachesTheNextRelayoutOfASettledTree) {
    const ComponentRef flagged = Add(true);
    interfaces_.rootGroup = root_;
    interfaces_.canvasWidth = width_;
    interfaces_.canvasHeight = height_;
    interfaces_.relayout = 1;
    interfaces_.Update(true);
    ASSERT_EQ(Box(*flagged), "-1,2 64x44");
    SetSafeArea(4, 2, 6, 8);
    interfaces_.relayout = 1;
    interfaces_.Update(true);
    // Width 64 - 10, height 44 - 10; x 64 - 54 - 1 + 4; y (48 - 34) / 2 + 2.
    EXPECT_EQ(Box(*flagged), "13,9 54x34");
}

// A position mode that keeps the last place takes the left inset on top of
// it at each layout, so a relayout with nothing else changed still moves it.
TEST_F(SafeAreaLayoutTest, AFlaggedComponentThatKeepsItsPlaceMovesOnEveryRelayout) {
    SetSafeArea(4, 2, 6, 8);
    const ComponentRef kept = Add(true);
    kept->xMode = 9;
    kept->computedX = 10;
    interfaces_.rootGroup = root_;
    interfaces_.canvasWidth = width_;
    interfaces_.canvasHeight = height_;
    for (int32_t x : {14, 18, 22}) {
        interfaces_.relayout = 1;
        interfaces_.Update(true);
        EXPECT_EQ(kept->computedX, x);
    }
}

}  // namespace
}  // namespace kel::test
