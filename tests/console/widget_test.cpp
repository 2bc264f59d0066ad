// The developer tools' widgets without a window: a group's measure, a panel's
// focus, drag-scroll and refresh, the list's selection by keys, pointer, drag
// and wheel, and the label, button and checkbox. Text is measured with a font
// whose every glyph is 6 wide and whose line is 13 high (rows 15, list rows 19).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/debug_overlays.h"
#include "console/option_widgets.h"
#include "console/widget_list.h"
#include "console/widget_panel.h"
#include "defs/registry/records/font_metrics.h"
#include "platform/input_handler_set.h"
#include "ui/text/font.h"

namespace kel {
namespace {

// Answers every sheet request with null, so the font has metrics but no glyph images. These tests
// read sizes, positions and state, which come from the metrics alone.
class NoSheets final : public GlyphSheetSource {
public:
    GlyphSheetEntry* Acquire(int32_t, uint32_t) override { return nullptr; }
};

// A widget of a fixed size that records what reached it.
class Box final : public Widget {
public:
    Box(int32_t w, int32_t h) : Widget(widget_kind::kLabel, "box"), w_(w), h_(h) {}
    // Sets the size again before PlaceAt, so the rectangle has its full size even when a draw
    // comes without a Measure before it.
    void Draw(int32_t x, int32_t y) override {
        width = w_;
        height = h_;
        PlaceAt(x, y);
    }
    bool Measure(int32_t& w, int32_t& h) override {
        w = width = w_;
        h = height = h_;
        return true;
    }
    // Refuses every button and move event, so a press on a Box falls through to the group or panel
    // around it, as if nothing were there.
    bool OnMouseButton(bool, float, float) override { return false; }
    bool OnMouseMove(float, float) override { return false; }

private:
    int32_t w_;
    int32_t h_;
};

// Gives each test a fresh panel, a font with known metrics and a frame counter that the test moves
// by hand. Handlers that List installs write into the fixture's own `events`.
class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        metrics.widths.Resize(FontMetrics::kGlyphs);
        for (int32_t g = 0; g < FontMetrics::kGlyphs; ++g) metrics.widths[g] = 6;
        // The baseline of 10 and the 3 below it make up the 13-high line that the row heights in
        // these tests are built on.
        metrics.baseline = 10;
        metrics.metrics[3] = 3;
        font = std::make_unique<Font>(sheets, metrics);
        panel = WidgetPanel::Create(nullptr, nullptr);
        panel->font = font.get();
        // Reads the fixture's counter at each call, so raising `frame` is all it takes for the
        // panel to see a later frame.
        panel->frameNumber = [this] { return frame; };
    }
    // A list of `n` items "item 0".. in the panel, drawn once at (0, 0) in a
    // view tall enough for ten rows; its events go to `events`.
    std::shared_ptr<WidgetList> List(int32_t n) {
        std::vector<std::string> items;
        for (int32_t i = 0; i < n; ++i) items.push_back("item " + std::to_string(i));
        auto list = std::make_shared<WidgetList>("", std::move(items));
        // Set before the first draw, so that draw's events land in `events` too. List clears them
        // before it returns, and a test counts only what it caused itself.
        list->callback = [this](const WidgetEvent& e) { events.push_back(e.type); };
        panel->AddWidget(list);
        panel->root->framed = false;
        // A fixed view: the list's rows follow the panel's view height.
        panel->fixedHeight = 1000;
        DrawFrame(1000);
        events.clear();  // the first draw's Refresh
        return list;
    }
    // Advances the frame before drawing, so back-to-back calls draw on consecutive frames and the
    // panel sees no gap. The view's bottom is set from its top, which makes the view exactly
    // `height` tall wherever it starts.
    void DrawFrame(int32_t height = 1000) {
        ++frame;
        panel->viewY1 = panel->viewY0 + height;
        panel->Draw(0, 0, 400, height);
    }

    // Members are destroyed in reverse order: the fixture lets go of the panel before the font,
    // whose raw pointer the panel holds, and the font goes before the metrics and sheets it was
    // built from. Keep this order when adding members.
    NoSheets sheets;
    FontMetrics metrics;
    std::unique_ptr<Font> font;
    std::shared_ptr<WidgetPanel> panel;
    uint64_t frame = 10;
    std::vector<int32_t> events;
};

TEST_F(WidgetTest, AFramedGroupAddsItsMarginsAndACollapsedTitledGroupMeasuresToNothing) {
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    group->AddChild(std::make_shared<Box>(10, 10));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(group->Measure(w, h));
    // The frame adds 8 across and 10 down: a 10 by 10 child gives 18 by 20.
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 20);

    auto titled = std::make_shared<WidgetGroup>("Options");
    panel->AddWidget(titled);
    titled->AddChild(std::make_shared<Box>(10, 10));
    titled->expanded = false;
    w = h = 0;
    // A collapsed group answers false as well as storing a zero height, although its child would
    // still measure 10 by 10.
    EXPECT_FALSE(titled->Measure(w, h));
    EXPECT_EQ(titled->height, 0);
}

TEST_F(WidgetTest, AReleaseOutsideEveryChildStillClicksTheGroupAndClearsTheFocus) {
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    auto box = std::make_shared<Box>(10, 10);
    group->AddChild(box);
    group->AddChild(std::make_shared<Box>(40, 40));
    DrawFrame();
    std::vector<int32_t> clicks;
    // Installed after the draw, so only the release below can add to `clicks`.
    group->callback = [&](const WidgetEvent& e) { clicks.push_back(e.type); };
    panel->SetFocus(box);
    // Inside the group (its second box is wider), beside the first box.
    EXPECT_FALSE(group->OnMouseButton(false, float(group->left + 30), float(box->top + 2)));
    EXPECT_EQ(clicks, std::vector<int32_t>{widget_event::kClick});
    // The focus is a weak pointer, and `box` is still held here, so a null lock means the focus
    // was cleared and not that the widget died.
    EXPECT_FALSE(panel->focus.lock());
}

TEST_F(WidgetTest, APanelScrollsByDragOnEmptySpaceAndAPressOutsideItsViewClearsTheFocus) {
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    group->AddChild(std::make_shared<Box>(100, 300));
    // The content is at least 300 high in a view of 100, which leaves room to scroll. The press at
    // y 150 is within the content's height but below the view, so it is turned away.
    panel->fixedHeight = 100;
    DrawFrame();
    auto box = group->children[0];
    panel->SetFocus(box);
    EXPECT_FALSE(panel->OnMouseDown(50, 150)) << "below the visible view";
    EXPECT_FALSE(panel->focus.lock());

    // Box refuses the press, and a press that no widget takes counts as one on empty space.
    EXPECT_TRUE(panel->OnMouseDown(50, 60)) << "empty space starts a drag-scroll";
    EXPECT_TRUE(panel->dragScrolling);
    EXPECT_TRUE(panel->OnMouseMove(50, 30));
    // The content follows the pointer: from 60 up to 30 scrolls by 30. Going on to -1000 would ask
    // for 1060, so the limit decides: the root's measured height less the 100 that are visible.
    EXPECT_EQ(panel->scrollY, 30);
    panel->OnMouseMove(50, -1000);
    int32_t w = 0, h = 0;
    panel->root->Measure(w, h);
    EXPECT_EQ(panel->scrollY, h - 100) << "clamped to the content";
    // The release ends the drag even far outside the view, and still returns false.
    EXPECT_FALSE(panel->OnMouseUp(50, -1000));
    EXPECT_FALSE(panel->dragScrolling);
}

TEST_F(WidgetTest, APanelHiddenForAFrameRefreshesItsWidgetsAndTheFirstRefreshSnapshots) {
    bool value = true;
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    auto box = group->AddCheckbox("shown", &value);
    DrawFrame();
    EXPECT_TRUE(box->IsChecked());
    value = false;
    DrawFrame();
    EXPECT_TRUE(box->IsChecked()) << "drawn every frame: nothing pulled";
    // The draws so far were on frames 11 and 12. This makes it 13 and the next draw is on 14, so
    // the panel finds a frame missed and pulls the value again.
    ++frame;  // a frame without the panel
    DrawFrame();
    EXPECT_FALSE(box->IsChecked());
    // The snapshot is the value the first refresh saw.
    box->Revert();
    // The second refresh pulled false but did not replace the snapshot, so Revert goes back to the
    // true of frame 11.
    EXPECT_TRUE(box->IsChecked());
}

TEST_F(WidgetTest, TheListsKeysMoveItsSelectionAndKeepItOnScreen) {
    struct Case {
        const char* what;
        int32_t start;
        std::vector<int32_t> keys;
        int32_t selected;
        int32_t firstRow;
    };
    // Each case gives the starting row, the keys, then the selected row and the first row shown.
    // With 25 rows and 10 visible, the first row can be at most 15. Down from row 9 scrolls by
    // just the one row needed, while Page Down moves the view by a whole page: first to 10, then
    // to 15 where 20 would be too far.
    const std::vector<Case> cases = {
        {"Down from row 9", 9, {SDLK_DOWN}, 10, 1},
        {"Page Down from the top", 0, {SDLK_PAGEDOWN}, 10, 10},
        {"Page Down twice", 0, {SDLK_PAGEDOWN, SDLK_PAGEDOWN}, 20, 15},
        {"End", 0, {SDLK_END}, 24, 15},
        {"Home from the end", 24, {SDLK_HOME}, 0, 0},
        {"Up from the top", 0, {SDLK_UP}, 0, 0},
        {"Page Up from row 12", 12, {SDLK_PAGEUP}, 2, 0},
    };
    for (const Case& c : cases) {
        panel = WidgetPanel::Create(nullptr, nullptr);
        panel->font = font.get();
        auto list = List(25);
        ASSERT_EQ(list->visibleRows, 10) << c.what;
        list->selected = c.start;
        // `selected` was written directly, so this brings the first row into line before any key:
        // starting at row 24 needs the view at 15.
        list->ClampSelection();
        // A key the list knows is taken even when it moves nothing, as with Up on row 0. A letter
        // key is refused, as the last check shows.
        for (int32_t key : c.keys) EXPECT_TRUE(list->OnKeyDown(key)) << c.what;
        EXPECT_EQ(list->selected, c.selected) << c.what;
        EXPECT_EQ(list->firstRow, c.firstRow) << c.what;
    }
    panel = WidgetPanel::Create(nullptr, nullptr);
    panel->font = font.get();
    EXPECT_FALSE(List(3)->OnKeyDown(SDLK_a));
}

TEST_F(WidgetTest, AnEmptyListReportsRowZeroOnceAndMeasuresEightWide) {
    auto list = List(0);
    EXPECT_EQ(list->width, 8);
    // The first call reports a change although there is no row to select; the second finds nothing
    // new and stays silent. `selected` is 0 even with no items, so it must not be used as an index
    // without checking for an empty list.
    list->ClampSelection();
    list->ClampSelection();
    EXPECT_EQ(list->selected, 0);
    EXPECT_EQ(events, std::vector<int32_t>{widget_event::kChanged});
    EXPECT_EQ(list->GetSelectedText(), "");
}

TEST_F(WidgetTest, HoveringSelectsARowAndOnlyAClickChoosesIt) {
    auto list = List(5);
    ASSERT_EQ(list->rowHeight, 19);
    const float x = float(list->rowsLeft + 10);
    // 43 below the top of the rows; divided by 19 that falls in row 2.
    const float row2 = float(list->rowsTop + 2 * 19 + 5);
    EXPECT_TRUE(list->OnMouseMove(x, row2));
    EXPECT_EQ(list->selected, 2);
    EXPECT_EQ(panel->focus.lock(), list) << "hover gives the list the keys";
    EXPECT_EQ(events, (std::vector<int32_t>{widget_event::kChanged}));
    EXPECT_FALSE(list->OnMouseMove(x, float(list->rowsBottom + 50)));

    EXPECT_TRUE(list->OnMouseButton(true, x, row2));
    EXPECT_TRUE(list->OnMouseButton(false, x, row2));
    // `selected` follows the pointer, while `chosen` is set only by a press and release on a row.
    // The click event comes after any change event.
    EXPECT_EQ(list->chosen, 2);
    EXPECT_EQ(list->GetSelectedText(), "item 2");
    EXPECT_EQ(events.back(), widget_event::kClick);
}

TEST_F(WidgetTest, ADragOfTwoAndAHalfRowsScrollsTwoRowsAndChoosesNothing) {
    auto list = List(25);
    list->selected = 12;
    list->firstRow = 10;
    // Row 12 lies within rows 10 to 19, so the view stays at 10 and the drag has room to scroll
    // back.
    list->ClampSelection();
    events.clear();
    const float x = float(list->rowsLeft + 10);
    float y = float(list->rowsTop + 5);
    ASSERT_TRUE(list->OnMouseButton(true, x, y));
    // Small steps, as a pointer moves; the drag also selects what it is over.
    const float end = y + 2.5f * 19;
    int32_t firstSeen = list->firstRow;
    // Eleven steps of 4 reach 44; the twelfth would reach 48 and is cut to 47.5, which is 2.5
    // rows. Only whole rows scroll, so the first row goes from 10 to 8.
    while (y < end) {
        y += 4;
        list->OnMouseDrag(x, std::min(y, end));
    }
    EXPECT_EQ(firstSeen - list->firstRow, 2);
    EXPECT_TRUE(list->dragScrolled);
    EXPECT_TRUE(list->OnMouseButton(false, x, end));
    // Having scrolled, the drag turns its release into the end of a scroll: it is still taken, but
    // `chosen` keeps its -1, meaning no choice yet.
    EXPECT_EQ(list->chosen, -1);
    EXPECT_EQ(std::count(events.begin(), events.end(), widget_event::kClick), 0);
}

TEST_F(WidgetTest, TheWheelMovesAQuarterOfTheRowsUntilTheLastIsShown) {
    auto list = List(25);
    const float x = float(list->rowsLeft + 10);
    const float y = float(list->rowsTop + 5);
    EXPECT_TRUE(list->OnWheel(x, y, -1));
    // A quarter of 10 visible rows is 2 in whole numbers. Row 0 has scrolled out of sight, so the
    // selection ends on row 2, the first one shown.
    EXPECT_EQ(list->firstRow, 2);
    EXPECT_EQ(list->selected, 2);
    list->firstRow = 15;
    list->selected = 20;
    // At the limit of 25 - 10 = 15 the wheel is still taken while the pointer is over the rows;
    // below them it is refused.
    EXPECT_TRUE(list->OnWheel(x, y, -1));
    EXPECT_EQ(list->firstRow, 15) << "the last row is already shown";
    EXPECT_FALSE(list->OnWheel(x, float(list->rowsBottom + 40), 1));
}

TEST_F(WidgetTest, TheCheckboxTicksOnlyForOneAndRevertsSilentlyWhenBackWhereItStarted) {
    bool value = false;
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    auto box = group->AddCheckbox("grid", &value);
    DrawFrame();
    std::vector<int32_t> seen;
    // AddCheckbox installed the callback that stores the tick into `value`. The recorder replaces
    // it and so has to pass each event on, or `value` would stop following the box.
    auto bound = box->callback;
    box->callback = [&](const WidgetEvent& e) {
        seen.push_back(e.type);
        bound(e);
    };
    WidgetSettingsNode node;
    node.text = "true";
    box->LoadSettings(node);
    EXPECT_FALSE(box->IsChecked());
    node.text = "1";
    box->LoadSettings(node);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_TRUE(value) << "Changed stores the box into its target";
    WidgetSettingsNode saved;
    box->SaveSettings(saved);
    EXPECT_EQ(saved.text, "1");

    box->SetChecked(false);
    box->Snapshot();
    // A release alone toggles the box, with no press before it and wherever the pointer is. The
    // two toggles go to ticked and back, and `seen` is cleared after them so that only Revert
    // could add to it.
    box->OnMouseButton(false, 0, 0);
    box->OnMouseButton(false, 0, 0);
    seen.clear();
    box->Revert();
    EXPECT_TRUE(seen.empty()) << "two toggles are back at the start";
}

TEST_F(WidgetTest, AButtonReleasedOutsideItsRectangleStillClicks) {
    auto button = std::make_shared<WidgetButton>("Reset");
    panel->AddWidget(button);
    DrawFrame();
    std::vector<int32_t> seen;
    button->callback = [&](const WidgetEvent& e) { seen.push_back(e.type); };
    // Five glyphs of 6 make 30, and the padding adds 8: 38 wide.
    EXPECT_EQ(button->width, 5 * 6 + 8);
    EXPECT_TRUE(button->OnMouseButton(true, float(button->left + 1), float(button->top + 1)));
    EXPECT_EQ(panel->focus.lock(), button);
    // The button keeps taking the drag outside its rectangle. `pressed` drops to false there, but
    // the release does not consult it: the click is still sent and the focus given up.
    EXPECT_TRUE(button->OnMouseDrag(500, 500));
    EXPECT_FALSE(button->pressed) << "pressed follows the pointer";
    EXPECT_TRUE(button->OnMouseButton(false, 500, 500));
    EXPECT_EQ(seen, std::vector<int32_t>{widget_event::kClick});
    EXPECT_FALSE(panel->focus.lock());
}

TEST_F(WidgetTest, ASliderSnapsToItsStepAndNamesItsLimits) {
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    float bound = 0;
    auto unit = std::static_pointer_cast<WidgetSlider>(group->AddSlider(
        "FPS Update Delay (s)",
        [&](const WidgetEvent& e) {
            if (e.type == widget_event::kChanged) bound = static_cast<WidgetSlider&>(*e.sender).value;
        },
        0, 1, 0.01f));
    EXPECT_EQ(unit->minText, "0");
    EXPECT_EQ(unit->maxText, "1");
    struct Case {
        float min, max, step, asked, shown;
        const char* text;
    };
    // A value is held within the limits and rounded to the nearest step: 0.257 is 25.7 steps of
    // 0.01, so 26 steps, 0.26; 0.3 is 1.2 steps of 0.25, so one step; 7 is cut to the maximum of
    // 1. The text drops needless decimals, hence "1" and not "1.00" at a step of 0.01.
    for (const Case& c : std::vector<Case>{{0, 1, 0.01f, 0.257f, 0.26f, "0.26"},
                                           {1, 100, 1, 41.4f, 41, "41"},
                                           {1, 100, 1, 41.6f, 42, "42"},
                                           {0, 1, 0.25f, 0.3f, 0.25f, "0.25"},
                                           {0, 1, 0.01f, 7, 1, "1"}}) {
        WidgetSlider slider("s", c.min, c.max, c.step);
        slider.SetValue(c.asked);
        EXPECT_FLOAT_EQ(slider.value, c.shown) << c.asked;
        EXPECT_EQ(slider.valueText, c.text) << c.asked;
    }
    unit->SetValueAndNotify(0.5f);
    EXPECT_FLOAT_EQ(bound, 0.5f) << "Changed reaches the bound callback";
}

TEST_F(WidgetTest, AControlDragMovesASliderCoarserThanAStepPerPixelByOneStepAPixel) {
    auto group = std::make_shared<WidgetGroup>();
    panel->AddWidget(group);
    auto slider = std::static_pointer_cast<WidgetSlider>(group->AddSlider("Count", nullptr, 1, 1000, 1));
    DrawFrame();
    // A plain drag would skip values here, since one pixel is worth more than one step. Without
    // this the Ctrl drag below would prove nothing.
    ASSERT_GT(slider->valuePerPixel, slider->step);
    slider->SetValue(500);
    DrawFrame();
    // A press on the track jumps there and grabs the handle.
    const float y = float(slider->track[1] + 1);
    ASSERT_TRUE(slider->OnMouseButton(true, float(slider->track[0] + 100), y));
    // Read after the press, which has already moved the value away from 500.
    const float at = slider->value;
    // The key flag lives outside the fixture, so it has to be cleared again or later tests would
    // see Ctrl held. The check in between is an EXPECT, which lets the clearing run even when it
    // fails.
    SetKeyFlag(0x400000E0, true);  // left Ctrl
    EXPECT_TRUE(slider->OnMouseDrag(float(slider->track[0] + 103), y));
    SetKeyFlag(0x400000E0, false);
    // Three pixels give three steps of 1; without Ctrl they would give three times valuePerPixel.
    EXPECT_FLOAT_EQ(slider->value, at + 3);
    EXPECT_TRUE(slider->OnMouseButton(false, 0, 0)) << "the release ends the drag";
    EXPECT_FALSE(slider->dragging);
}

TEST_F(WidgetTest, TheOverlaysOptionsSwitchTheirOverlaysAndTheResetClearsTheGraph) {
    DebugOverlaySet overlays;
    auto frameRate = std::make_unique<FrameRateOverlay>([] { return FrameFigures{}; });
    int resets = 0;
    frameRate->resetStatistics = [&] { ++resets; };
    // One sample is recorded so that the empty history at the end shows the reset at work. All
    // setup happens before the move, which leaves `frameRate` null.
    frameRate->history.AddSample(1000, 30);
    // The order of these pushes matters: the checks below find overlays and their options by
    // index, with the frame rate at 0 and the connection status at 3.
    overlays.widgets.push_back(std::move(frameRate));
    overlays.widgets.push_back(std::make_unique<MemoryOverlay>([](int64_t& c, int64_t& p) { c = p = 0; }));
    overlays.widgets.push_back(std::make_unique<DiskCacheOverlay>([]() -> DiskCache* { return nullptr; }));
    overlays.widgets.push_back(std::make_unique<ConnectionStatusOverlay>([] { return ConnectionFigures{}; }));
    overlays.widgets[3]->enabled = 0;
    AddOverlayOptions(overlays, *panel->root);
    std::vector<std::string> names;
    for (auto& child : panel->root->children) names.push_back(child->name);
    EXPECT_EQ(names, (std::vector<std::string>{"FPS", "Display Memory Usage", "Display Disk Cache",
                                               "Display Game Connection Status"}));
    // The cast holds because the frame rate's options form a group of their own, while the
    // connection status has a single checkbox directly under the root.
    auto& fps = static_cast<WidgetGroup&>(*panel->root->children[0]);
    names.clear();
    for (auto& child : fps.children) names.push_back(child->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Display FPS Counter", "Keep FPS counter expanded",
                                               "FPS Update Delay (s)", "Reset FPS Counter"}))
        << "no sample-count slider without the application's window";
    DrawFrame();
    EXPECT_FALSE(panel->root->children[3]->IsChecked()) << "pulled from the overlay";
    panel->root->children[3]->OnMouseButton(false, 0, 0);
    EXPECT_EQ(overlays.widgets[3]->enabled, 1);
    auto& delay = static_cast<WidgetSlider&>(*fps.children[2]);
    EXPECT_FLOAT_EQ(delay.value, 0.25f);
    delay.SetValueAndNotify(0.5f);
    // The slider works in seconds and the overlay in nanoseconds: 0.5 becomes 500000000.
    EXPECT_EQ(static_cast<FrameRateOverlay&>(*overlays.widgets[0]).updateDelay, 500000000);
    fps.children[3]->OnMouseButton(false, 0, 0);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(overlays.widgets[0]->history.Count(), 0u);
}

// A widget that says when it goes, for the page teardown order.
class GoneWidget final : public Widget {
public:
    GoneWidget(std::vector<std::string>& gone, const char* name)
        : Widget(widget_kind::kButton, name), gone_(gone) {}
    // The base class's `name` is still alive while this body runs, because the base is destroyed
    // after it.
    ~GoneWidget() override { gone_.push_back(name); }
    void Draw(int32_t, int32_t) override {}
    bool Measure(int32_t&, int32_t&) override { return false; }
    bool OnMouseButton(bool, float, float) override { return false; }
    bool OnMouseMove(float, float) override { return false; }

private:
    // Refers to the test's own vector, so that vector must be declared before any widget and
    // outlive them all.
    std::vector<std::string>& gone_;
};

TEST(WidgetPageTeardownTest, TheTitleAndThePointersEntryGoFirstThenTheEntriesInOrder) {
    std::vector<std::string> gone;
    {
        auto page = std::make_shared<WidgetGroup>("FPS");
        page->titleWidget = std::make_shared<GoneWidget>(gone, "title");
        page->AddChild(std::make_shared<GoneWidget>(gone, "Display FPS Counter"));
        page->AddChild(std::make_shared<GoneWidget>(gone, "FPS Sample Count"));
        // Under the pointer and in the list: it survives the pointer's release.
        page->hoveredChild = page->children.back();
    }
    // The hovered entry has two holders. Releasing the hover leaves the list's, so "FPS Sample
    // Count" goes last, in its place in the list, and not straight after the title.
    EXPECT_EQ(gone, (std::vector<std::string>{"title", "Display FPS Counter", "FPS Sample Count"}));
}

TEST(WidgetPageTeardownTest, AnEntryHeldElsewhereOutlivesItsPageAndAnEmptyPageGoesQuietly) {
    std::vector<std::string> gone;
    auto kept = std::make_shared<GoneWidget>(gone, "kept");
    {
        auto page = std::make_shared<WidgetGroup>();
        page->AddChild(kept);
        page->AddChild(std::make_shared<GoneWidget>(gone, "only the page's"));
    }
    EXPECT_EQ(gone, std::vector<std::string>{"only the page's"});
    // A count of 1 shows that the page gave up its share and left no other holder behind.
    EXPECT_EQ(kept.use_count(), 1);
    { auto empty = std::make_shared<WidgetGroup>(); }
    EXPECT_EQ(gone.size(), 1u);
}

TEST(WidgetColourTest, ScaleColourScalesRedGreenAndBlueAndKeepsAlpha) {
    // Colours are laid out as red, green, blue, alpha from the top byte down. 0x80 is 128, and 128
    // * 1.4 = 179.2 gives 179, or 0xb3; 192 * 1.4 = 268.8 is capped. 128 * 0.6 = 76.8 gives 76, or
    // 0x4c, so fractions are cut off and not rounded.
    EXPECT_EQ(ScaleColour(0x808080ffu, 1.4f), 0xb3b3b3ffu);
    EXPECT_EQ(ScaleColour(0xc0c0c080u, 1.4f), 0xffffff80u) << "capped at 255";
    EXPECT_EQ(ScaleColour(0x808080ffu, 0.6f), 0x4c4c4cffu);
}

}  // namespace
}  // namespace kel
