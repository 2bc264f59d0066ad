// The icons and the marker of a menu row: measured and drawn after the text,
// each icon moved by its sprite's offsets, the marker after the last icon;
// and the icon lists collected from icon definitions. The sprites are real
// atlas entries on the test's GL context.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "asset/image/sprite_store.h"
#include "asset/texture/texture_manager.h"
#include "defs/registry/records/font_metrics.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "ui/mini_menu.h"

namespace kel {
namespace {

// Writes down every picture drawn, as "x0 y0 x1 y1".
class PictureCanvas final : public ComponentCanvas {
public:
    void FillRectAlpha(int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t) override {}
    void DrawRectOutline(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint8_t) override {}
    void DrawLine(uint32_t, uint8_t, uint8_t, float, float, float, float, float) override {}
    bool FontReady(int32_t) override { return true; }
    void DrawTextBox(std::string_view, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, uint32_t, const uint32_t*, uint8_t) override {}
    // Corners are kept as text in call order, so a comparison checks the order of drawing as well
    // as each position and size.
    void DrawPicture(const PictureQuad& q) override {
        pictures.push_back(std::to_string(q.x0) + " " + std::to_string(q.y0) + " " + std::to_string(q.x1) +
                           " " + std::to_string(q.y1));
    }
    std::vector<std::string> pictures;
};

// A font 11 above the baseline and 3 below: "G" 5 wide, "o" 4, a space 3.
class IconHost final : public MiniMenuHost {
public:
    IconHost() {
        font.metrics[2] = 11;
        font.metrics[3] = 3;
        // The width table is sized before any glyph is written to it. The text "Go" then measures
        // 5 + 4 = 9, the base of every expected row width below.
        font.widths.Resize(FontMetrics::kGlyphs);
        font.widths['G'] = 5;
        font.widths['o'] = 4;
        font.widths[' '] = 3;
    }
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return true; }
    bool LocalPlayer(int32_t&, float*, int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float*) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = 800, h = 600; }
    ComponentCanvas* Canvas() override { return &canvas; }
    int32_t TextFontId() override { return 0; }
    // Only id 0 has a font, the id TextFontId gives out; any other id yields null.
    const FontMetrics* FontById(int32_t id) override { return id == 0 ? &font : nullptr; }
    bool LoggingOut() override { return false; }
    // An id with no entry in the map gives an empty reference. The tests use 99 this way, as an
    // icon that is not loaded.
    SharedRef<SpriteFrameList> SpriteFrames(int32_t id) override {
        const auto found = sprites.find(id);
        return found != sprites.end() ? found->second : SharedRef<SpriteFrameList>();
    }
    SharedRef<SpriteFrameList> EntryMarkerFrames() override { return marker; }

    FontMetrics font;
    PictureCanvas canvas;
    std::map<int32_t, SharedRef<SpriteFrameList>> sprites;
    SharedRef<SpriteFrameList> marker;
};

class MenuIcons : public test::CanvasGlFixture {
protected:
    // One frame of w x h placed in the atlas, drawn `left` and `top` in from
    // the corner of the canvas it was made on.
    SharedRef<SpriteFrameList> Sprite(int32_t w, int32_t h, int32_t left, int32_t top) {
        // Four bytes a pixel, all 0xFF, so a 6 x 5 sprite takes 120 bytes.
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4), 0xFF);
        // Only the left and top offsets are ever set; the other two stay 0, so the sums in the
        // cases hold no further terms.
        const int32_t margins[4] = {left, top, 0, 0};
        SharedRef<SpriteFrameList> list = MakeShared<SpriteFrameList>();
        list->frames.resize(1);
        list->frames[0].width = w;
        list->frames[0].height = h;
        list->frames[0].texture = textures.CreateFromPixels(pixels.data(), w, h, 0, margins);
        return list;
    }
    // The base fixture goes first because Sprite creates textures, which need its GL context.
    void SetUp() override {
        test::CanvasGlFixture::SetUp();
        host.sprites[1] = Sprite(6, 5, 2, 1);
        host.sprites[2] = Sprite(4, 4, 0, 3);
    }
    // The sprites and the marker are let go before the base fixture is torn down. The host is a
    // member and lives on past this call, so it would otherwise still hold its frames then.
    void TearDown() override {
        host.sprites.clear();
        host.marker = SharedRef<SpriteFrameList>();
        test::CanvasGlFixture::TearDown();
    }

    // Declared before the host, so it is destroyed after it.
    TextureManager textures{nullptr};
    IconHost host;
};

MenuEntryRef Go(std::vector<int32_t> icons, bool marker) {
    MenuEntryRef e = MenuEntry::Create();
    e->optionText = "Go";
    e->iconIds = std::move(icons);
    e->showsMarker = marker;
    return e;
}

TEST_F(MenuIcons, ARowIsAsWideAsItsTextIconsWithTheirOffsetsAndMarker) {
    // This menu serves only to look up the font that all the widths are measured with.
    MiniMenu menu(host, nullptr);
    const FontMetrics* font = menu.LookFont();
    ASSERT_NE(font, nullptr);
    const struct {
        const char* what;
        std::vector<int32_t> icons;
        bool marker, markerLoaded;
        // Icon 1 adds 6 + 2 + 1 = 9, icon 2 adds 4 + 0 + 3 = 7 and the marker 7 + 4 = 11, so the
        // last case comes to 9 + 9 + 7 + 11 = 36.
        int32_t width;
    } cases[] = {
        {"the text alone", {}, false, false, 9},
        {"an icon: its width and both offsets", {1}, false, false, 9 + 6 + 2 + 1},
        {"two icons", {1, 2}, false, false, 9 + 9 + 4 + 0 + 3},
        {"an icon not loaded counts nothing", {1, 99}, false, false, 9 + 9},
        {"the marker and four more", {}, true, true, 9 + 7 + 4},
        {"a marker not loaded counts nothing", {}, true, false, 9},
        {"a loaded marker the entry does not show", {}, false, true, 9},
        {"icons and the marker", {1, 2}, true, true, 9 + 9 + 7 + 7 + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new menu for each case, so that no icon or marker fetched in an earlier case can
        // affect the width.
        MiniMenu fresh(host, nullptr);
        // Set before the row is measured. The loaded marker is also given to an entry that does
        // not show it, which must stay 9 wide.
        host.marker = c.markerLoaded ? Sprite(7, 9, 1, 1) : SharedRef<SpriteFrameList>();
        EXPECT_EQ(fresh.EntryWidth(*Go(c.icons, c.marker), *font), c.width);
    }
}

TEST_F(MenuIcons, IconsFollowTheTextAndASpaceMovedByTheirOffsetsAndTheMarkerEndsTheRow) {
    // The marker is loaded for every case here, so the rows without one show that the entry's flag
    // decides.
    host.marker = Sprite(7, 9, 1, 1);
    const int32_t box[4] = {10, 20, 200, 100};
    const struct {
        const char* what;
        std::vector<int32_t> icons;
        bool marker;
        std::vector<std::string> pictures;
    } cases[] = {
        // "Go " is 12 wide and a space 3: the first icon at 10 + 12 + 2 + 5.
        {"one icon", {1}, false, {"29 50 35 55"}},
        // The pen moves 6 + 2 + 1 + 3 + 3 = 15 to 25: the second at 25 + 12 + 0 + 5.
        {"two icons", {1, 2}, false, {"29 50 35 55", "42 50 46 54"}},
        {"a missing icon leaves the pen", {99, 2}, false, {"27 50 31 54"}},
        // The marker at the pen (25 + 4 + 0 + 3 + 3 + 3 = 38) + 12 + 5, 11 above the row.
        {"the marker after the icons", {1, 2}, true, {"29 50 35 55", "42 50 46 54", "55 39 62 48"}},
        {"the marker alone", {}, true, {"27 39 34 48"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MiniMenu menu(host, nullptr);
        ASSERT_NE(menu.LookFont(), nullptr);
        // The canvas belongs to the host and outlives each menu; without this the pictures of
        // earlier cases would still be in the list.
        host.canvas.pictures.clear();
        // The row is at 50. Both icons start there although their top offsets are 1 and 3: that
        // offset only widens the advance to the next picture. The marker starts at 50 - 11 = 39
        // and, 9 high, ends at 48.
        menu.DrawRow(0, 0, box, 50, *Go(c.icons, c.marker), 0xFFFFFFFFu, 0xFFFF00FFu);
        EXPECT_EQ(host.canvas.pictures, c.pictures);
    }
}

// Icon definitions 3 and 9 name sprites 30 and 90; 5 names none; 7 is absent.
class TableIcons final : public MenuIconDefinitions {
public:
    bool Ready() override { return ready; }
    int32_t SpriteOf(int32_t id) override {
        // Counts every lookup, also those that find no sprite.
        ++asked;
        // Definitions 5 and 7 both come out as -1, so the collector sees no difference between one
        // without a sprite and an absent one.
        return id == 3 ? 30 : id == 9 ? 90 : -1;
    }
    bool ready = true;
    int asked = 0;
};

TEST(MenuIconIds, TheSpritesOfTheNamedIconDefinitionsAreAppendedInOrder) {
    const struct {
        const char* what;
        bool ready;
        std::vector<int32_t> before, ids, after;
    } cases[] = {
        {"in the list's order", true, {}, {9, 3}, {90, 30}},
        {"none and absent ones are left out", true, {}, {5, 3, 7, 9}, {30, 90}},
        {"appended to what is there", true, {1}, {3}, {1, 30}},
        {"nothing while the definitions are not ready", false, {1}, {3, 9}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableIcons icons;
        icons.ready = c.ready;
        std::vector<int32_t> out = c.before;
        // The list is extended in place: with 1 already in it, definition 3 gives 1, 30.
        MiniMenu::CollectIconIds(out, icons, c.ids);
        EXPECT_EQ(out, c.after);
        // An unchanged list is not enough here: while the definitions are not ready, none may even
        // be asked for.
        if (!c.ready) {
            EXPECT_EQ(icons.asked, 0);
        }
    }
}

}  // namespace
}  // namespace kel
