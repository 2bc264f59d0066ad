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

// Expansion follows (pointer tracking on and the pointer over the overlay) or
// keep expanded: keep expanded holds even with pointer tracking off, and the
// pointer alone expands nothing while tracking is off.
TEST(DebugOverlayColumnTest, KeepExpandedHoldsAnOverlayOpenWhateverThePointerTracking) {
    DebugOverlaySet set;
    set.visible = 1;
    set.columnX = 300;
    set.columnY = 10;
    auto* kept = new FixedWidget(50, 12, 40);
    auto* pointed = new FixedWidget(50, 12, 40);
    kept->keepExpanded = 1;
    set.widgets.emplace_back(kept);
    set.widgets.emplace_back(pointed);
    set.hoverExpand = 0;

    // The pointer on the second overlay's compact box (10 + 12 .. 10 + 23).
    set.DrawColumn(1000.0, 300, 25, 9);
    EXPECT_EQ(kept->state, 1) << "kept expanded, pointer tracking off";
    EXPECT_EQ(pointed->state, 0) << "pointer tracking off: the pointer expands nothing";
    set.DrawColumn(1500.0, 300, 50, 9);
    EXPECT_EQ(kept->height, 40);
    EXPECT_EQ(kept->alpha, 255);
    EXPECT_EQ(pointed->state, 0);

    // Tracking on: the pointer over the second one expands it as well.
    set.hoverExpand = 1;
    set.DrawColumn(1600.0, 300, 50 + 5, 9);
    EXPECT_EQ(pointed->state, 1);
    EXPECT_EQ(kept->state, 1);

    // Keep expanded cleared, pointer away: it collapses.
    kept->keepExpanded = 0;
    set.DrawColumn(1700.0, -1, -1, 9);
    EXPECT_EQ(kept->state, 0);
    set.DrawColumn(2200.0, -1, -1, 9);
    EXPECT_EQ(kept->height, 12);
    EXPECT_EQ(kept->alpha, 128);
}

}  // namespace
}  // namespace kel::test
