// Hitmark and health-bar arithmetic: the motion and fades at their ends, and
// the divisors a definition or the server can make 0.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ui/entity_overlays.h"

namespace kel {
namespace {

// Both places come from the same call, told apart by the cycles remaining: 60 of 60 is the start,
// 0 of 60 the end. A case in between belongs to the drawing tests further down.
TEST(EntityOverlays, AHitmarkStartsOverItsAnchorAndEndsMovedByItsScroll) {
    // Anchor (100, 200), pen 40 wide, scroll (30, 50), 60 cycles.
    const HitmarkPlace start = PlaceHitmark(30, 50, 60, 60, 100, 200, 40);
    // Half the pen's 40 goes left of the anchor, so the mark is centred on it; 12 is the fixed
    // rise above it. Nothing of the scroll counts yet.
    EXPECT_EQ(start.x, 100 - 20);
    EXPECT_EQ(start.y, 200 - 12);
    const HitmarkPlace end = PlaceHitmark(30, 50, 0, 60, 100, 200, 40);
    EXPECT_EQ(end.x, 100 - 20 + 30);
    // A positive vertical scroll moves the mark up the screen, so it is subtracted, while the
    // horizontal one is added.
    EXPECT_EQ(end.y, 200 - 12 - 50);
}

TEST(EntityOverlays, AHitmarkWithoutADurationStandsWhereItEnds) {
    // With duration 0 there is no fraction to take, so the 5 cycles remaining are ignored and the
    // whole scroll applies: 100 - 20 + 30 = 110 and 200 - 12 - 50 = 138.
    const HitmarkPlace place = PlaceHitmark(30, 50, 5, 0, 100, 200, 40);
    EXPECT_EQ(place.x, 110);
    EXPECT_EQ(place.y, 138);
}

// The remaining cycles count down to the end of the mark, while the fade start counts up from its
// beginning, so a fade begins once remaining drops below duration - fadeStart.
struct AlphaCase {
    int32_t remaining, duration, fadeStart, alpha;
};

TEST(EntityOverlays, HitmarkAlphaStaysOpaqueUntilItsFadeAndFallsToZero) {
    // The fade spans duration - fadeStart cycles. For 20 of 60 with a fade from 20 the span is 40,
    // and 20 * 255 / 40 = 127 after the fraction is dropped. When the span is 0 or negative there
    // is no ramp: the mark stays opaque until no cycles remain.
    const AlphaCase cases[] = {
        {60, 60, -1, 255},                    // no fade
        {40, 60, 20, 255},                    // r = duration - fade start
        {20, 60, 20, 127},                    // half way down
        {0, 60, 20, 0},                       // the end
        {5, 60, 60, 255},                     // fade start = duration: the divisor is 0
        {0, 60, 60, 0},    {5, 10, 20, 255},  // fade start past the duration
    };
    for (const AlphaCase& c : cases)
        EXPECT_EQ(HitmarkAlpha(c.remaining, c.duration, c.fadeStart), c.alpha)
            << c.remaining << " of " << c.duration << ", fade from " << c.fadeStart;
}

// The change starts at cycle 100 and fills from 0 to 255 in 10 cycles; the timing fades from 20,
// has no step and stays 40. With d the cycles since the start, cycle 105 gives d = 5, half of the
// 100 wide bar. The last cycle, 150, is start + duration + stay.
TEST(EntityOverlays, AHealthBarFillsOverItsDurationAndFadesAfterIt) {
    const HealthBarChange change{100, 0, 255, 10};
    const HealthBarTiming timing{20, 0, 40};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 105).width, 50);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 105).alpha, 255);
    // Here d is 30: the fill has long ended and holds its full width, and the fade is just about
    // to take effect.
    const HealthBarLook over = LookOfHealthBar(change, timing, 100, 130);
    EXPECT_EQ(over.width, 100);
    // (10 + 40 - 30) * 256 / (40 - 20) = 256: opaque; at d = 45 it is 64.
    EXPECT_EQ(over.alpha, 255);
    // The product for d = 45 is (50 - 45) * 256 / 20 = 64. The scale of 256 rather than 255 is why
    // the value at d = 30 needs a cap.
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 145).alpha, 64);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 150).alpha, 0);
}

// The step of 4 rounds the elapsed cycles down to a multiple of itself before the fill is worked
// out: 7 becomes 4, and 4 of 10 cycles on a 100 wide bar is 40, where a smooth fill would give 70.
TEST(EntityOverlays, AStepHoldsTheFillBetweenSteps) {
    const HealthBarChange change{0, 0, 255, 10};
    const HealthBarTiming timing{-1, 4, 0};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 7).width, 40) << "d 7 counts as 4";
}

// Fade start and stay are both 30, so the fade's divisor, stay less fade start, is 0. The bar must
// stay opaque at cycle 20 and be gone at 40, which is 10 + 30.
TEST(EntityOverlays, AHealthBarWhoseFadeStartsAtItsStayDoesNotDivideByZero) {
    const HealthBarChange change{0, 255, 128, 10};
    const HealthBarTiming timing{30, 0, 30};
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 20).alpha, 255);
    EXPECT_EQ(LookOfHealthBar(change, timing, 100, 40).alpha, 0);
}

// A duration of 0 would be the divisor of the fill. The end fill is expected even at cycle -1,
// before the change starts, so no earlier fill shows.
TEST(EntityOverlays, AChangeWithoutADurationShowsItsEndFill) {
    const HealthBarChange change{0, 0, 255, 0};
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, -1).width, 100);
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, 0).width, 100);
}

// Cycle 20 is past the 10 cycle change, so the end fill of 1 applies alone; the minimum keeps a
// bar that is nearly empty visible.
TEST(EntityOverlays, ATinyEndFillIsStillTwoWide) {
    const HealthBarChange change{0, 0, 1, 10};
    EXPECT_EQ(LookOfHealthBar(change, {}, 100, 20).width, 2) << "1 x 100 / 255 is 0";
}

// The overlays drawn on a canvas that keeps each picture, with sprites of
// known sizes. The camera is the identity: a point (x, y, z) with z >= 0
// lands at view x = (x + 1) * 100 and y = (1 - y) * 50 on a 200 x 100 view.
class RecordingCanvas final : public ComponentCanvas {
public:
    // Rectangles, lines and text are dropped, so the counts of pictures in the tests below cover
    // sprites only.
    void FillRectAlpha(int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t) override {}
    void DrawRectOutline(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t) override {}
    void DrawLine(uint32_t, uint8_t, uint8_t, float, float, float, float, float) override {}
    bool FontReady(int32_t) override { return false; }
    void DrawTextBox(std::string_view, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, uint32_t, const uint32_t*, uint8_t) override {}
    // Draw order is kept, which lets a test tell a bar's back (first) from its fill (second).
    void DrawPicture(const PictureQuad& quad) override { pictures.push_back(quad); }
    std::vector<PictureQuad> pictures;
};

// The fixture is its own service provider: a test fills the maps, and the overlays under test look
// sprites and definitions up there by id.
class EntityOverlayDrawing : public ::testing::Test, public EntityOverlayServices {
protected:
    bool Sprite(int32_t id, OverlaySprite& out) override {
        const auto it = sizes.find(id);
        // An id without an entry stands for a sprite that isn't ready, and `out` is left as it
        // was.
        if (it == sizes.end()) return false;
        out.width = it->second.first;
        out.height = it->second.second;
        return true;
    }
    // Without a font a hit's value adds neither a picture nor width to its pen, so the hitmark
    // tests can count on the sprite's width alone.
    Font* OverlayFont(int32_t) override { return nullptr; }
    const HealthBarDefinition* LoadHealthBarDefinition(int32_t id) override {
        const auto it = bars.find(id);
        // The pointer leads into the map, whose elements keep their address when others are added;
        // it holds until the entry is erased or the map is reassigned.
        return it == bars.end() ? nullptr : &it->second;
    }
    const HitmarkDefinition* LoadHitmarkDefinition(int32_t id) override {
        const auto it = hitmarks.find(id);
        return it == hitmarks.end() ? nullptr : &it->second;
    }

    // Call this before drawing: it sets the view, from which anchors are computed, and the cycle,
    // from which bars and hits take their age. It also drops the pictures of the previous frame.
    void Frame(int32_t cycle, const Matrix4& viewProjection = Matrix4::Identity) {
        canvas.pictures.clear();
        overlays.BeginFrame(viewProjection, Matrix4::Identity, 0, 0, 200, 100, 1000, cycle, 1, true);
    }
    // The corners of the i-th picture drawn.
    std::vector<int32_t> Picture(size_t i) const {
        // The result is left, top, width and height, in that order. `at` throws if fewer pictures
        // were drawn, instead of reading past the end.
        const PictureQuad& q = canvas.pictures.at(i);
        return {q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0};
    }

    std::map<int32_t, std::pair<int32_t, int32_t>> sizes;
    std::map<int32_t, HealthBarDefinition> bars;
    std::map<int32_t, HitmarkDefinition> hitmarks;
    RecordingCanvas canvas;
    // This stays the last member: it is built from the canvas and the fixture, so the canvas and
    // maps exist before it and outlive it.
    EntityOverlays overlays{*this, canvas, nullptr};
};

TEST_F(EntityOverlayDrawing, AHealthBarStandsOverTheHeadAndATinyFillIsTwoWide) {
    sizes = {{1, {100, 5}}, {2, {100, 7}}};
    HealthBarDefinition bar;
    bar.fillSprite[0] = 1;
    bar.backSprite[0] = 2;
    bar.stay = 100;
    bars[3] = bar;
    // One slot with one update: bar 3, starting at cycle 0, filling from 0 to 1 in 10 cycles.
    std::vector<OverlayBarSlot> slots{{{{3, 0, 0, 1, 10}}}};
    OverlayEntity e;
    e.bars = &slots;
    Frame(20);
    overlays.DrawEntityOverlays(e);
    ASSERT_EQ(canvas.pictures.size(), 2u);
    // The back is 100 x 7 centred on the anchor (100, 50): left 100 - 50, top 50 - 7.
    EXPECT_EQ(Picture(0), (std::vector<int32_t>{50, 43, 100, 7})) << "the back, its bottom on the anchor";
    EXPECT_EQ(Picture(1), (std::vector<int32_t>{50, 43, 2, 5})) << "the fill";
    EXPECT_EQ(overlays.AnchorY, 41) << "the next overlay goes 2 over the bar";
}

TEST_F(EntityOverlayDrawing, AHealthBarPastItsStayIsRemovedAndDrawsNothing) {
    sizes = {{1, {100, 5}}, {2, {100, 7}}};
    HealthBarDefinition bar;
    bar.fillSprite[0] = 1;
    bar.backSprite[0] = 2;
    bar.stay = 5;
    bars[3] = bar;
    // The older update is superseded by the newer one, which ends at 15 + 5.
    std::vector<OverlayBarSlot> slots{{{{3, 0, 255, 128, 10}, {3, 5, 128, 64, 10}}}};
    OverlayEntity e;
    e.bars = &slots;
    Frame(20);
    overlays.DrawEntityOverlays(e);
    // Drawing edits the caller's own list: superseded and expired updates are erased from it.
    ASSERT_EQ(slots.size(), 1u);
    ASSERT_EQ(slots[0].updates.size(), 1u);
    EXPECT_EQ(slots[0].updates[0].startCycle, 5);
    EXPECT_EQ(canvas.pictures.size(), 2u);
    // Cycle 20, which is 5 + 10 + 5, is still drawn; one later the update goes, and its emptied
    // slot with it.
    Frame(21);
    overlays.DrawEntityOverlays(e);
    EXPECT_TRUE(slots.empty());
    EXPECT_TRUE(canvas.pictures.empty());
}

TEST_F(EntityOverlayDrawing, HeadIconsStackUpwardsAndAnIconWithoutAPictureLeavesTwo) {
    sizes = {{20, {10, 10}}, {21, {8, 6}}};
    OverlayEntity e;
    // The first icon spans 40 to 50 and a gap of 2 leaves 38; the -1 takes only its own gap,
    // leaving 36, so the 6 tall icon has its top at 30.
    e.headIcons = {20, -1, 21};
    Frame(0);
    overlays.DrawEntityOverlays(e);
    ASSERT_EQ(canvas.pictures.size(), 2u);
    EXPECT_EQ(Picture(0), (std::vector<int32_t>{95, 40, 10, 10}));
    EXPECT_EQ(Picture(1), (std::vector<int32_t>{96, 30, 8, 6})) << "50 - 12, less 2, is the bottom";
    e.hidden = true;
    Frame(0);
    overlays.DrawEntityOverlays(e);
    EXPECT_TRUE(canvas.pictures.empty()) << "the hide flag hides the icons";
}

TEST_F(EntityOverlayDrawing, AHitmarkRisesFromTwelveOverItsAnchorByItsScroll) {
    sizes = {{10, {4, 20}}};
    HitmarkDefinition mark;
    mark.leftSprite = 10;
    mark.scrollX = 20;
    mark.scrollY = 40;
    hitmarks[1] = mark;
    // The pen is the left sprite and the 2 after it: 6, centred on x 100.
    std::vector<OverlayHit> hits{{1, 7, 110, -1, 0, 10}};
    OverlayEntity e;
    e.hits = &hits;
    // The mark lives for 10 cycles and ends at 110. At 105 half the scroll is done: 97 + 10 and 38
    // - 20. At 109 it is nine tenths, 18 and 36: 97 + 18 = 115 and 38 - 36 = 2.
    const struct { int32_t now, x, y; } cases[] = {{100, 97, 38}, {105, 107, 18}, {109, 115, 2}};
    for (const auto& c : cases) {
        Frame(c.now);
        overlays.DrawEntityOverlays(e);
        ASSERT_EQ(canvas.pictures.size(), 1u) << "at " << c.now;
        EXPECT_EQ(canvas.pictures[0].x0, c.x) << "at " << c.now;
        EXPECT_EQ(canvas.pictures[0].y0, c.y) << "at " << c.now;
    }
    for (int32_t now : {99, 110}) {
        Frame(now);
        overlays.DrawEntityOverlays(e);
        EXPECT_TRUE(canvas.pictures.empty()) << "before its start and at its end: " << now;
    }
}

TEST_F(EntityOverlayDrawing, NothingIsDrawnForAPointBehindTheCamera) {
    sizes = {{1, {100, 5}}, {2, {100, 7}}, {10, {4, 20}}, {20, {10, 10}}};
    HealthBarDefinition bar;
    bar.fillSprite[0] = 1;
    bar.backSprite[0] = 2;
    // The long stay keeps the bar alive at cycle 105, which also lies inside the hit's 100 to 109,
    // so every kind of overlay is due in both frames.
    bar.stay = 1000;
    bars[3] = bar;
    HitmarkDefinition mark;
    mark.leftSprite = 10;
    hitmarks[1] = mark;
    std::vector<OverlayBarSlot> slots{{{{3, 0, 0, 255, 10}}}};
    std::vector<OverlayHit> hits{{1, 7, 110, -1, 0, 10}};
    OverlayEntity e;
    e.bars = &slots;
    e.hits = &hits;
    e.headIcons = {20};
    Frame(105);
    overlays.DrawEntityOverlays(e);
    // This first frame proves the setup draws; without it the empty result below could come from
    // missing data.
    EXPECT_EQ(canvas.pictures.size(), 4u) << "in front: bar back, fill, icon and mark";
    Matrix4 behind = Matrix4::Identity;
    behind.m[15] = -1.0f;  // clip w < 0
    Frame(105, behind);
    overlays.DrawEntityOverlays(e);
    EXPECT_TRUE(canvas.pictures.empty());
}

// The height passed in is also the result: PlaceText moves it down when the box would meet one
// already placed. Boxes gather in TextRects until the next frame's placing.
TEST_F(EntityOverlayDrawing, ASecondTextAtTheSameAnchorGoesBelowTheFirstOrNowhere) {
    Frame(0);
    int32_t y = 40;
    ASSERT_TRUE(overlays.PlaceText(100, y, 30, 10, 3));
    EXPECT_EQ(y, 40);
    int32_t second = 40;
    ASSERT_TRUE(overlays.PlaceText(100, second, 30, 10, 3));
    EXPECT_EQ(second, 37 + 10 + 3 + 2) << "the first's bottom, the lower height and a gap of 2";
    int32_t low = 90;
    ASSERT_TRUE(overlays.PlaceText(100, low, 30, 10, 3));
    int32_t pushed = 90;
    // The box at 90 spans 87 to 97, so the next text would go to 97 + 3 + 2 = 102, beyond the
    // view's 100. A refused text leaves no box, hence three below.
    EXPECT_FALSE(overlays.PlaceText(100, pushed, 30, 10, 3)) << "past the view's bottom";
    EXPECT_EQ(overlays.TextRects.size(), 3u);
}

// A text's box reaches its whole width left of its anchor (AnchorX - tw),
// though the text is drawn centred there: which texts step aside follows
// the box.
TEST_F(EntityOverlayDrawing, ATextsBoxReachesItsWidthLeftOfTheAnchor) {
    Frame(0);
    int32_t y = 40;
    ASSERT_TRUE(overlays.PlaceText(100, y, 40, 10, 3));
    ASSERT_EQ(overlays.TextRects.size(), 1u);
    EXPECT_EQ(overlays.TextRects[0].x, 60);
    EXPECT_EQ(overlays.TextRects[0].y, 37);
    EXPECT_EQ(overlays.TextRects[0].w, 40);
    EXPECT_EQ(overlays.TextRects[0].h, 10);
    struct Case {
        const char* what;
        int32_t anchorX, width, expectedY;
    };
    const Case cases[] = {
        // Box 100..110 starts where the first ends: apart, though the two
        // centred texts would overlap.
        {"right of the first's box", 110, 10, 40},
        // Box 90..110 meets the first's 60..100.
        {"over the first's right end", 110, 20, 37 + 10 + 3 + 2},
        // Box 30..60 ends where the first starts.
        {"left of the first's box", 60, 30, 40},
    };
    for (const Case& c : cases) {
        // Only the first text's box is kept, so no case is pushed aside by the one before it.
        overlays.TextRects.resize(1);
        int32_t at = 40;
        ASSERT_TRUE(overlays.PlaceText(c.anchorX, at, c.width, 10, 3)) << c.what;
        EXPECT_EQ(at, c.expectedY) << c.what;
        EXPECT_EQ(overlays.TextRects.back().x, c.anchorX - c.width) << c.what;
    }
}

// Markers are placed from the overhead anchor of the last frame's view:
// on the 200 x 100 identity view a point (0, 0, 0) anchors at (100, 50).
TEST_F(EntityOverlayDrawing, FiveMarkersOnOneTileStandFourToAColumn) {
    Frame(0);
    sizes[43] = {18, 18};
    overlays.BeginMarkerPass();
    // Sized once and never grown, so the pointers the markers take to its elements stay valid:
    // five for the first tile, one for the second.
    std::vector<NpcMarker> records(6);
    const int32_t tile = 1 << 28 | 50 << 14 | 60;
    for (size_t i = 0; i < 5; ++i) {
        MarkerEntity m;
        m.markerId = 43;
        m.packedTile = tile;
        m.record = &records[i];
        EXPECT_FALSE(overlays.NpcMarkerCallback(m, 0, 0)) << i;
        EXPECT_TRUE(m.hasRecord);
    }
    // The pitch is the sprite's 18 and a gap of 2. The fifth marker goes one pitch right and back
    // to the top. The fourth, at 110, lies below the 100 high view and is placed all the same.
    const int32_t expected[5][2] = {{100, 50}, {100, 70}, {100, 90}, {100, 110}, {120, 50}};
    ASSERT_EQ(overlays.Markers.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(overlays.Markers[i].marker.x, expected[i][0]) << i;
        EXPECT_EQ(overlays.Markers[i].marker.y, expected[i][1]) << i;
        EXPECT_EQ(overlays.Markers[i].tile, tile);
    }
    EXPECT_EQ(overlays.TileMarkerCounts[tile], 5);
    // Another tile starts its own column.
    MarkerEntity other;
    other.markerId = 43;
    other.packedTile = tile + 1;
    other.record = &records[5];
    overlays.NpcMarkerCallback(other, 0, 0);
    EXPECT_EQ(overlays.Markers.back().marker.y, 50);

    canvas.pictures.clear();
    overlays.DrawMarkers();
    ASSERT_EQ(canvas.pictures.size(), 6u);
    EXPECT_EQ(Picture(4), (std::vector<int32_t>{120, 50, 18, 18}));
    overlays.BeginMarkerPass();
    EXPECT_TRUE(overlays.Markers.empty()) << "the pass starts empty each tick";
}

TEST_F(EntityOverlayDrawing, TheMarkerUnderThePointerOffersItsEntries) {
    Frame(0);
    sizes[43] = {18, 18};
    struct Case {
        const char* what;
        int32_t markerId;
        bool spriteReady, hidden;
        int32_t px, py;
        bool over, placed, kept;
    };
    // Both edges of the 18 wide marker count as hit, so x from 100 to 118 is over it and 119 is
    // not. Marker 44 has no entry in `sizes`, so its sprite lookup fails: unlike a missing marker
    // id, that keeps the record for a later try.
    const Case cases[] = {
        {"its top left corner", 43, true, false, 100, 50, true, true, true},
        {"its far corner, 18 on", 43, true, false, 118, 68, true, true, true},
        {"one past it", 43, true, false, 119, 50, false, true, true},
        {"a hidden NPC's marker is placed all the same", 43, true, true, 105, 55, true, true, true},
        {"no marker id: the record goes", -1, true, false, 105, 55, false, false, false},
        {"a sprite not ready: nothing yet", 44, false, false, 105, 55, false, false, true},
    };
    for (const Case& c : cases) {
        // A new pass for each case empties the list and puts the marker back at the top of its
        // column, at (100, 50), where the pointer positions expect it.
        overlays.BeginMarkerPass();
        NpcMarker record;
        MarkerEntity m;
        m.markerId = c.markerId;
        m.hidden = c.hidden;
        m.record = &record;
        // Set beforehand so that a case which drops the record can be told from one which leaves
        // it alone.
        m.hasRecord = true;
        EXPECT_EQ(overlays.NpcMarkerCallback(m, c.px, c.py), c.over) << c.what;
        EXPECT_EQ(overlays.Markers.size(), c.placed ? 1u : 0u) << c.what;
        EXPECT_EQ(m.hasRecord, c.kept) << c.what;
        // Without a placed marker the list is empty and has no first element to read.
        if (c.placed) {
            EXPECT_EQ(overlays.Markers[0].hidden, c.hidden ? 1 : 0) << c.what;
        }
    }
    // A hidden NPC's marker is listed but not drawn.
    overlays.BeginMarkerPass();
    NpcMarker record;
    MarkerEntity hidden;
    hidden.markerId = 43;
    hidden.hidden = true;
    hidden.record = &record;
    overlays.NpcMarkerCallback(hidden, 0, 0);
    canvas.pictures.clear();
    overlays.DrawMarkers();
    EXPECT_TRUE(canvas.pictures.empty());
}

// Colours are packed red, green, blue, alpha from the high byte down: 0x00FF64FF is (0, 255, 100),
// opaque. The p in the cases is f * 150, so 0.2 gives 30. Kind 6 goes by the counter instead,
// changing from red to yellow between 9 and 10.
TEST(EntityOverlays, OverheadTextColoursByKindCounterAndTime) {
    const struct {
        int32_t kind, counter;
        float f;
        uint32_t colour;
    } cases[] = {
        {0, 0, 0.5f, 0xFFFF00FFu},  {1, 0, 0.5f, 0xFF0000FFu},  {5, 0, 0.5f, 0xFFFFFFFFu},
        {6, 9, 0.5f, 0xFF0000FFu},  {6, 10, 0.5f, 0xFFFF00FFu}, {8, 15, 0.f, 0x80FF80FFu},
        {9, 0, 0.0f, 0xFFFF00FFu},   // p 0 is yellow
        {9, 0, 0.2f, 0x00FF64FFu},   // p 30: (0, 255, 100)
        {10, 0, 0.5f, 0x8200FFFFu},  // p 75: (130, 0, 255)
        {11, 0, 0.6f, 0x32FF32FFu},  // p 90: (50, 255, 50)
        {12, 0, 0.5f, 0xFFFF00FFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OverheadTextColour(c.kind, c.counter, c.f), c.colour)
            << "kind " << c.kind << " counter " << c.counter << " f " << c.f;
}

}  // namespace
}  // namespace kel
