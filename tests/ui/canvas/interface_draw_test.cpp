// The draw pass on a real GL canvas, read back: a container clips its
// children to its box, nested containers clip to the overlap of both, a
// hidden entry draws nothing, and with no root the window is black. The
// debug column lies under the menu, and the swap interval follows the game
// view's start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defs/registry/records/font_metrics.h"
#include "platform/client_state_listener.h"
#include "ui/canvas/interface_canvas_fixture.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/debug_overlay_column.h"
#include "ui/shape_components.h"
#include "ui/text/font.h"

namespace kel::test {
namespace {

// Builds small component trees, runs the manager's draw pass on them and reads the pixels back.
// Add hangs a component on the root group or on a container, and Draw lays the tree out and
// renders one frame. A case that changes the manager's state between frames calls DrawFrame itself
// and relies on the layout of the last Draw. What leaves no pixels to compare, such as the order
// of the overlays or the calls for the swap interval, is recorded by lambdas put into the
// manager's service slots.
class InterfaceDrawTest : public InterfaceCanvasFixture {
protected:
    // Type 0 makes the containers of these cases and type 3 the rectangles. Positions are relative
    // to the parent. Without a parent, or with one that is not a container, the cast gives null
    // and the component lands in the root list.
    ComponentRef Add(uint8_t type, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour,
                     const ComponentRef& parent = nullptr) {
        ComponentRef c = CreateComponent(&interfaces_, nullptr, type, 0);
        c->xValue = x;
        c->yValue = y;
        c->widthValue = w;
        c->heightValue = h;
        c->colour = colour;
        if (auto* rectangle = dynamic_cast<RectangleComponent*>(c.get())) rectangle->filled = 1;
        auto* container = dynamic_cast<ContainerComponent*>(parent.get());
        (container ? container->staticChildren : root_->roots).push_back(ComponentEntry{0, c});
        return c;
    }
    void Draw() {
        interfaces_.rootGroup = root_;
        // Layout has to come before the frame: Add sets the wanted position and size, not the
        // computed box. The clear after it keeps pixels of an earlier frame out of the readback.
        interfaces_.LayoutComponents(root_->roots, width_, height_, false);
        Clear();
        interfaces_.DrawFrame();
    }
};

TEST_F(InterfaceDrawTest, ContainersClipTheirChildrenToTheirBoxes) {
    ComponentRef outer = Add(0, 4, 4, 20, 12, 0);
    // Outer covers x 4 to 23 and y 4 to 15. This rectangle starts at 4 + 10 = 14 and would run to
    // 43, so 10 of its 30 columns remain, in rows 6 to 9.
    Add(3, 10, 2, 30, 4, 0xFF0000, outer);  // hangs out to the right
    // Inner starts at (19, 10) and would reach (38, 29). Its overlap with outer is x 19 to 23 and
    // y 10 to 15, the 5 x 6 block in the mask.
    ComponentRef inner = Add(0, 15, 6, 20, 20, 0, outer);
    Add(3, 0, 0, 40, 40, 0x00FF00, inner);  // clipped by both containers
    // A root entry that comes after the container and lies outside it: it would be missing if the
    // container's clip were still in force.
    Add(3, 40, 30, 6, 6, 0x0000FF);
    Draw();
    EXPECT_EQ(Mask(0, 0, 48, 40),
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "..............##########........................\n"
              "..............##########........................\n"
              "..............##########........................\n"
              "..............##########........................\n"
              "...................#####........................\n"
              "...................#####........................\n"
              "...................#####........................\n"
              "...................#####........................\n"
              "...................#####........................\n"
              "...................#####........................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "........................................######..\n"
              "........................................######..\n"
              "........................................######..\n"
              "........................................######..\n"
              "........................................######..\n"
              "........................................######..\n"
              "................................................\n"
              "................................................\n"
              "................................................\n"
              "................................................\n");
    // The mask shows lit pixels without their colour, so one pixel of each rectangle is checked
    // for that.
    EXPECT_EQ(Pixel(14, 6), (Rgba{255, 0, 0, 255})) << Show(Pixel(14, 6));
    EXPECT_EQ(Pixel(20, 12), (Rgba{0, 255, 0, 255})) << Show(Pixel(20, 12));
    EXPECT_EQ(Pixel(42, 32), (Rgba{0, 0, 255, 255}));
    // The pass leaves no clip behind.
    EXPECT_EQ(renderer_.clipRect.left, -1);
}

TEST_F(InterfaceDrawTest, HiddenEntriesAndAMissingRootDrawNothing) {
    Add(3, 0, 0, 10, 10, 0xFFFFFF);
    // The flag belongs to the entry in the list, not to the component, so showing the rectangle
    // again needs no new component.
    root_->roots[0].hidden = 1;
    Draw();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));
    root_->roots[0].hidden = 0;
    Draw();
    EXPECT_EQ(Pixel(5, 5), (Rgba{255, 255, 255, 255}));
    // While the client changes server: black, the tree not drawn.
    interfaces_.OnStateChanged(client_state::kInGame, client_state::kServerChange);
    Clear();
    interfaces_.DrawFrame();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));
    // Back in the game the same tree is drawn again without another layout.
    interfaces_.OnStateChanged(client_state::kServerChange, client_state::kInGame);
    Clear();
    interfaces_.DrawFrame();
    EXPECT_EQ(Pixel(5, 5), (Rgba{255, 255, 255, 255}));
    // No root: the window is cleared to opaque black.
    interfaces_.rootGroup.reset();
    // There is no Clear before this frame: the white pixel of the last one is still there, so the
    // black must come from DrawFrame itself.
    interfaces_.DrawFrame();
    EXPECT_EQ(Pixel(5, 5), (Rgba{0, 0, 0, 255}));
}

// Gives the Font below a source to be built on. It has no sheet to offer, which is enough because
// the widget draws no text.
class NoSheets final : public GlyphSheetSource {
public:
    GlyphSheetEntry* Acquire(int32_t, uint32_t) override { return nullptr; }
};

class RecordingWidget final : public DebugOverlay {
public:
    // Equal collapsed and expanded heights and a tween holding the same 10 keep the widget's
    // height constant, whatever the clock says.
    explicit RecordingWidget(std::vector<std::string>& log) : log_(log) {
        collapsedHeight = expandedHeight = 10;
        heightTween = FloatTween::Holding(10.0f);
    }
    void DrawAt(int32_t, int32_t) override {
        width = 10;
        log_.push_back("column");
    }
    bool Visible(double) const override { return true; }

private:
    std::vector<std::string>& log_;
};

TEST_F(InterfaceDrawTest, TheMenuIsDrawnOverTheDebugColumn) {
    std::vector<std::string> log;
    NoSheets sheets;
    FontMetrics metrics;
    Font font(sheets, metrics);
    interfaces_.overlays.visible = 1;
    interfaces_.overlays.font = &font;
    interfaces_.overlays.widgets.push_back(std::make_unique<RecordingWidget>(log));
    interfaces_.services.nowMs = [] { return uint64_t{1000}; };
    interfaces_.services.drawMenu = [&] { log.push_back("menu"); };
    interfaces_.services.drawConsole = [&] { log.push_back("console"); };
    ASSERT_NE(interfaces_.services.canvas, nullptr);
    // A small view rectangle is set before the pass. It reads -1 afterwards, so the pass has to
    // reset it rather than draw the column inside it.
    interfaces_.services.canvas->SetViewRect(2, 2, 10, 10);
    Draw();
    EXPECT_EQ(log, (std::vector<std::string>{"column", "menu", "console"}));
    EXPECT_EQ(interfaces_.services.canvas->viewRect[2], -1) << "the column uses the whole canvas";
}

TEST_F(InterfaceDrawTest, TheSwapIntervalIsSetOnlyWhenTheGameViewStartsOrStops) {
    std::vector<bool> calls;
    interfaces_.services.gameViewSwapInterval = [&](bool drawn) { calls.push_back(drawn); };
    bool viewShown = false;
    // The game view marks itself drawn during the pass; the menu's slot stands in for it.
    interfaces_.services.drawMenu = [&] {
        // The lambda sets the flag to 1 and does not set it back. The expected call with false
        // therefore also needs the manager to clear the flag between frames; otherwise leaving the
        // view would go unnoticed.
        if (viewShown) interfaces_.gameViewDrawn = 1;
    };
    Draw();
    EXPECT_TRUE(calls.empty()) << "no game view before and none now";
    viewShown = true;
    Draw();
    Draw();
    EXPECT_EQ(calls, (std::vector<bool>{true})) << "once on entering the game view";
    viewShown = false;
    Draw();
    Draw();
    EXPECT_EQ(calls, (std::vector<bool>{true, false})) << "once on leaving it";
}

}  // namespace
}  // namespace kel::test
