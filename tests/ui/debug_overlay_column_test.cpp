// The debug overlay column: widgets stacked top to bottom on one right edge,
// disabled and invisible ones taking no room, and the hover tweens that grow
// a widget under the pointer and shrink it when the pointer leaves.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/debug_overlay_column.h"

namespace kel::test {
namespace {

class FixedWidget final : public DebugOverlay {
public:
    FixedWidget(int32_t w, int32_t collapsed, int32_t expanded) : drawWidth(w) {
        collapsedHeight = collapsed;
        expandedHeight = expanded;
        heightTween = FloatTween::Holding(float(collapsed));
    }
    void DrawAt(int32_t x, int32_t y) override {
        width = drawWidth;
        drawnAt.push_back({x, y});
    }
    bool Visible(double) const override { return shown; }

    int32_t drawWidth;
    bool shown = true;
    std::vector<std::pair<int32_t, int32_t>> drawnAt;
};

TEST(FloatTweenTest, HoldsThenMovesLinearlyThenHolds) {
    FloatTween tween = FloatTween::Holding(10.0f);
    tween.SetTarget(30.0f, 100, 100);
    EXPECT_FLOAT_EQ(tween.ValueAt(50), 10.0f);
    EXPECT_FLOAT_EQ(tween.ValueAt(150), 20.0f);
    EXPECT_FLOAT_EQ(tween.ValueAt(200), 30.0f);
    tween.SetTarget(0.0f, 100, 150);
    EXPECT_FLOAT_EQ(tween.ValueAt(150), 20.0f) << "starts from where it was";
    EXPECT_FLOAT_EQ(tween.ValueAt(200), 10.0f);
}

TEST(DebugOverlayColumnTest, StacksWidgetsAndExpandsTheHoveredOne) {
    DebugOverlaySet set;
    set.visible = 1;
    set.columnX = 300;
    set.columnY = 10;
    auto* a = new FixedWidget(50, 12, 40);
    auto* hidden = new FixedWidget(50, 12, 40);
    auto* off = new FixedWidget(50, 12, 40);
    auto* b = new FixedWidget(80, 12, 12);
    hidden->shown = false;
    off->enabled = 0;
    for (DebugOverlay* w : std::initializer_list<DebugOverlay*>{a, hidden, off, b})
        set.widgets.emplace_back(w);

    set.DrawColumn(1000.0, -1, -1, 9);
    EXPECT_EQ(a->lineHeight, 9) << "the font's line height reaches every widget once";
    ASSERT_EQ(a->drawnAt.size(), 1u);
    EXPECT_EQ(a->drawnAt[0], (std::pair<int32_t, int32_t>{300, 10}));
    EXPECT_TRUE(hidden->drawnAt.empty());
    EXPECT_TRUE(off->drawnAt.empty());
    ASSERT_EQ(b->drawnAt.size(), 1u);
    EXPECT_EQ(b->drawnAt[0], (std::pair<int32_t, int32_t>{300, 22})) << "below a's 12 rows only";
    EXPECT_EQ(a->rect[0], 250);
    EXPECT_EQ(a->rect[3], 11);

    // The pointer over a (its right edge counts) expands it over 500 ms.
    set.DrawColumn(1000.0, 300, 15, 9);
    EXPECT_EQ(a->state, 1);
    EXPECT_EQ(b->state, 0);
    set.DrawColumn(1250.0, 300, 15, 9);
    EXPECT_EQ(a->height, 26);
    EXPECT_EQ(b->drawnAt.back().second, 10 + 26);
    // A widget whose two heights agree never expands.
    set.DrawColumn(1250.0, 290, 40, 9);
    EXPECT_EQ(b->state, 0);
    // The pointer gone: a collapses back.
    set.DrawColumn(1500.0, -1, -1, 9);
    EXPECT_EQ(a->state, 0);
    set.DrawColumn(2000.0, -1, -1, 9);
    EXPECT_EQ(a->height, 12);
    EXPECT_EQ(a->alpha, 128);
}

// Keep expanded stands in for the pointer: it expands a widget only while
// hover expand is on, and with hover expand off every widget collapses.
TEST(DebugOverlayColumnTest, KeepExpandedActsAsThePointerOnlyWhileHoverExpandIsOn) {
    DebugOverlaySet set;
    set.visible = 1;
    set.columnX = 300;
    set.columnY = 10;
    auto* a = new FixedWidget(50, 12, 40);
    a->keepExpanded = 1;
    set.widgets.emplace_back(a);

    // The pointer away: kept expanded, the widget grows as if it were over it.
    set.DrawColumn(1000.0, -1, -1, 9);
    EXPECT_EQ(a->state, 1);
    set.DrawColumn(1500.0, -1, -1, 9);
    EXPECT_EQ(a->height, 40);
    EXPECT_EQ(a->alpha, 255);

    // Hover expand off: it collapses on the next frame, kept expanded or
    // pointed at, and stays collapsed.
    set.hoverExpand = 0;
    set.DrawColumn(1600.0, 300, 15, 9);
    EXPECT_EQ(a->state, 0);
    set.DrawColumn(2100.0, 300, 15, 9);
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(a->height, 12);
    EXPECT_EQ(a->alpha, 128);
}

}  // namespace
}  // namespace kel::test
