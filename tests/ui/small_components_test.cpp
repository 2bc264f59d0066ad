// The small special components: the colour picker's bands and cells placed
// and coloured from the palette and cut to the clip rectangle, the target
// text built from the menu and target mode, and the hotspot's anchor of the
// statistics column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/math/colour_palette.h"
#include "defs/registry/records/font_metrics.h"
#include "ui/debug_overlay_column.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/small_components.h"

namespace kel {
namespace {

// Writes down each rectangle; an optional clip rectangle.
class RectCanvas final : public ComponentCanvas {
public:
    // The colour is kept as it was passed, 0xRRGGBBAA, so opaque black would be 0x000000FF.
    struct Rect {
        int32_t x, y, w, h;
        uint32_t colour;
    };
    // The separate alpha argument is dropped, so the tests see opacity only through the low byte
    // of the colour.
    void FillRectAlpha(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour, uint8_t) override {
        rects.push_back({x, y, w, h, colour});
    }
    void DrawRectOutline(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t) override {}
    void DrawLine(uint32_t, uint8_t, uint8_t, float, float, float, float, float) override {}
    bool FontReady(int32_t) override { return true; }
    // Only the string is kept; a test on this canvas can tell what was written and how often, but
    // not where or in which colour.
    void DrawTextBox(std::string_view text, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, uint32_t, const uint32_t*, uint8_t) override {
        texts.emplace_back(text);
    }
    CanvasClip GetClipRect() const override { return clip; }

    std::vector<Rect> rects;
    std::vector<std::string> texts;
    CanvasClip clip;
};

// Gives a component a canvas and answers everything else with nothing. The canvas is a member, so
// a test declares the host before the component that points to it and reads the recorded
// rectangles while the host is still alive.
class CanvasOnlyHost final : public ComponentHost {
public:
    ComponentCanvas* Canvas() override { return &canvas; }
    int32_t LanguageIndex() const override { return 0; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    bool FindItem(int32_t, std::string&, bool&) override { return false; }
    void DrawComponentList(const std::vector<ComponentEntry>&, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override {}
    const AttachedInterface* FindAttachedInterface(int32_t) const override { return nullptr; }
    const std::vector<ComponentEntry>* GroupRootList(int32_t) override { return nullptr; }

    RectCanvas canvas;
};

// The expected colour for a palette index, laid out as hue << 10 | saturation << 7 | value. Index
// 0x3FF is hue 0 at saturation 7 and value 127, which is not black in a built table, so a 0 there
// means the table must be built first. The 24-bit RGB then moves up a byte to make room for an
// opaque alpha.
uint32_t Palette(uint32_t index) {
    if (HsvToRgb(0x3FF) == 0) BuildHsvPalette();
    return (HsvToRgb(index) & 0xFFFFFFu) << 8 | 0xFFu;
}

// Band i carries hue 63 - i and starts at i * height / 64, rounded down. At height 32, bands 0 to
// 3 therefore start at 0, 0, 1 and 1, with two hues sharing each row.
TEST(SmallComponents, TheHueBarDrawsSixtyFourBandsFromHue63AtTheTop) {
    struct Case {
        int32_t height;
        std::vector<int32_t> firstTops;
        int32_t bandHeight;
    };
    const Case cases[] = {
        {64, {0, 1, 2, 3}, 2},  // a pixel apart, overlapping by one
        {32, {0, 0, 1, 1}, 1},
    };
    for (const Case& c : cases) {
        CanvasOnlyHost host;
        HueBarComponent bar(&host, nullptr, 0, 1408);
        // No layout runs in these tests, so the computed size is set by hand before drawing.
        bar.computedWidth = 16;
        bar.computedHeight = c.height;
        bar.Draw(10, 100);
        const auto& rects = host.canvas.rects;
        // Stops the test on a wrong count, since the checks below index into the list.
        ASSERT_EQ(rects.size(), 64u) << c.height;
        for (size_t i = 0; i < c.firstTops.size(); ++i) {
            EXPECT_EQ(rects[i].y, 100 + c.firstTops[i]) << "band " << i << " of " << c.height;
            EXPECT_EQ(rects[i].h, c.bandHeight);
            EXPECT_EQ(rects[i].x, 10);
            EXPECT_EQ(rects[i].w, 16);
        }
        // Hue 63 on top, hue 0 at the bottom, saturation 7 and value 127.
        EXPECT_EQ(rects.front().colour, Palette(63 * 1024 + 1023));
        EXPECT_EQ(rects.back().colour, Palette(1023));
        // Guards the two checks above, which a palette of one single colour would also pass.
        EXPECT_NE(rects.front().colour, rects[32].colour);
    }
}

// The colour 0x41 is 65, and 65 & 63 leaves hue 1. The field is 8 saturation rows by 128 value
// columns, here 8 pixels high and 2 wide, each drawn one pixel larger both ways so that neighbours
// overlap.
TEST(SmallComponents, TheShadeFieldTakesItsHueFromTheColoursLowSixBits) {
    CanvasOnlyHost host;
    ShadeFieldComponent field(&host, nullptr, 0, 1409);
    field.computedWidth = 256;
    field.computedHeight = 64;
    field.colour = 0x41;  // hue 1
    field.Draw(0, 0);
    const auto& rects = host.canvas.rects;
    ASSERT_EQ(rects.size(), 8u * 128u);
    // First drawn: saturation 7 (the top row), value 127 (the right end).
    EXPECT_EQ(rects.front().colour, Palette(1u << 10 | 7u << 7 | 127u));
    // Value 127 starts at 32512 >> 7 = 254, the last 2-pixel column of 256.
    EXPECT_EQ(rects.front().x, 127 * 256 >> 7);
    EXPECT_EQ(rects.front().y, 0);
    EXPECT_EQ(rects.front().w, 3);
    EXPECT_EQ(rects.front().h, 9);
    // Last: saturation 0, value 0, bottom left.
    EXPECT_EQ(rects.back().colour, Palette(1u << 10));
    EXPECT_EQ(rects.back().x, 0);
    // Saturation 0 is the eighth row down: 7 * 8 = 56.
    EXPECT_EQ(rects.back().y, 56);
    EXPECT_NE(Palette(1u << 10 | 7u << 7 | 127u), Palette(7u << 7 | 127u)) << "hue 1 and hue 0 look alike";
}

TEST(SmallComponents, APickerRectangleIsCutToTheClipOrSkippedOutsideIt) {
    struct Case {
        int32_t x, y, w, h;
        bool drawn;
        int32_t cx, cy, cw, ch;
    };
    // The clip is [10, 110) x [20, 70).
    const Case cases[] = {
        {0, 0, 5, 5, false, 0, 0, 0, 0},           // wholly outside
        {110, 30, 10, 10, false, 0, 0, 0, 0},      // starts on the far edge
        {0, 30, 20, 10, true, 10, 30, 10, 10},     // crosses the left edge
        {100, 60, 20, 20, true, 100, 60, 10, 10},  // crosses the far corner
        {30, 30, 10, 10, true, 30, 30, 10, 10},    // inside
    };
    for (const Case& c : cases) {
        RectCanvas canvas;
        // Left, top, right and bottom, then the width and height that follow from them: 110 - 10
        // and 70 - 20. The right and bottom edges are exclusive.
        canvas.clip = CanvasClip{10, 20, 110, 70, 100, 50};
        FillPickerRect(canvas, c.x, c.y, c.w, c.h, 0x123456);
        ASSERT_EQ(canvas.rects.size(), c.drawn ? 1u : 0u) << c.x << "," << c.y;
        if (!c.drawn) continue;
        const RectCanvas::Rect& r = canvas.rects[0];
        EXPECT_EQ(r.x, c.cx);
        EXPECT_EQ(r.y, c.cy);
        EXPECT_EQ(r.w, c.cw);
        EXPECT_EQ(r.h, c.ch);
        // The colour goes in as plain RGB and comes out shifted up a byte with full alpha.
        EXPECT_EQ(r.colour, 0x123456FFu);
    }
}

// The least a MiniMenu needs to be constructed: no player, canvas or font, so it suits only tests
// that set the menu's fields directly.
class NoMenuHost final : public MiniMenuHost {
public:
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return true; }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = h = 100; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return -1; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return false; }
};

MenuEntryRef Entry(const char* option, const char* target, const char* extra = "") {
    MenuEntryRef e = MenuEntry::Create();
    e->optionText = option;
    e->targetText = target;
    e->extraText = extra;
    return e;
}

TEST(SmallComponents, TheTargetTextShowsTheTopEntryTargetModeAndTheCountOfTheRest) {
    NoMenuHost host;
    MiniMenu menu(host, nullptr);
    TargetModeState target;
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"), "") << "no top entry";

    // The top entry is the last in the list. The count is the list size less two, so three entries
    // give "1 more options".
    menu.entries = {Entry("Cancel", ""), Entry("Walk here", ""), Entry("Talk-to", "Guide", "(level 3)")};
    menu.topEntry = menu.entries.back();
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"),
              "Talk-to Guide (level 3)<col=ffffff> / 1 more options");

    // The line reads as the menu's row, joined by the language's separator.
    menu.separatorText = ": ";
    // The " " argument is unchanged, yet the parts are now joined by ": ", so the joiner is the
    // menu's own field.
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"),
              "Talk-to: Guide: (level 3)<col=ffffff> / 1 more options");
    menu.separatorText = " ";

    menu.topEntry->iconIds = {4, 9};
    // Drops the Talk-to entry from the list while topEntry still refers to it. With two entries
    // left the count is 0 and its tail disappears.
    menu.entries.resize(2);
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"),
              "Talk-to Guide (level 3) <sprite=4> <sprite=9>");

    target.active = 1;
    target.verb = "Use";
    target.name = "Sword";
    // Target mode's own line needs fewer than two entries; topEntry is still set here but is
    // passed over.
    menu.entries.resize(1);
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"), "Use Sword ->");
    menu.entries.push_back(Entry("Use", "Sword -> Guide"));
    EXPECT_EQ(BuildTargetText(menu, &target, " ", " more options"),
              "Talk-to Guide (level 3) <sprite=4> <sprite=9>")
        << "two entries: the top entry, not target mode";
}

TEST(SmallComponents, TheTargetTextIsHiddenWhileTheMenuIsOpen) {
    NoMenuHost menuHost;
    MiniMenu menu(menuHost, nullptr);
    menu.entries = {Entry("Walk here", "")};
    menu.topEntry = menu.entries[0];
    SmallComponentServices services;
    services.menu = &menu;
    // Installs a pointer to a local, so it has to be cleared before the test returns.
    SmallComponentServices::Set(&services);
    CanvasOnlyHost host;
    TargetTextComponent line(&host, nullptr, 4, 1406);
    line.computedWidth = 200;
    line.computedHeight = 20;
    line.HandleInput(0, 0, false, false, false, false);
    line.Draw(0, 0);
    menu.isOpen = true;
    line.Draw(0, 0);
    // Cleared ahead of the ASSERT, which returns at once on failure and would otherwise leave the
    // pointer dangling.
    SmallComponentServices::Set(nullptr);
    // Two draws but one text: the draw with the menu open added nothing.
    ASSERT_EQ(host.canvas.texts.size(), 1u);
    EXPECT_EQ(host.canvas.texts[0], "Walk here");
}

TEST(SmallComponents, AHotspotAnchorsTheStatisticsColumnAtItsTopRight) {
    DebugOverlaySet overlays;
    SmallComponentServices services;
    services.overlays = &overlays;
    SmallComponentServices::Set(&services);
    CanvasOnlyHost host;
    HotspotComponent spot(&host, nullptr, 0, 1405);
    spot.computedWidth = 80;
    // The input step alone places the column; no draw is needed. X is the right edge, 100 + 80 =
    // 180, and Y lies 12 above the top, 50 - 12 = 38.
    spot.HandleInput(100, 50, false, false, false, false);
    SmallComponentServices::Set(nullptr);
    EXPECT_EQ(overlays.columnX, 180);
    EXPECT_EQ(overlays.columnY, 38);
}

}  // namespace
}  // namespace kel
