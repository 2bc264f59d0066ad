// The NPCs' head markers through the application: five ferrymen of the
// default data, whose type names a head marker sprite, stand on one tile of
// the loopback server's world. Their markers stand four to a column over
// their heads, and the pointer over one offers that ferryman's entries in
// place of the world's under it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/entity_overlay_wiring.h"
#include "app/menu_app_fixture.h"
#include "app/scene_wiring.h"
#include "gameserver/server_world.h"
#include "render/canvas/canvas_2d.h"
#include "ui/entity_overlays.h"
#include "ui/mini_menu.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

class HeadMarkersApp : public MenuAppFixture {
protected:
    void EnterMarkedWorld() {
        gs::WorldOptions options;
        options.markedNpcs = true;
        ASSERT_NO_FATAL_FAILURE(EnterWorld(options));
        ASSERT_TRUE(RunUntil([&] { return Overlays() && Overlays()->Markers.size() == gs::kFerrymen; }))
            << "markers placed: " << (Overlays() ? Overlays()->Markers.size() : 0);
        const Canvas2D* canvas = app->interfaces.canvas2D;
        ASSERT_TRUE(canvas && canvas->width == kMenuAppWidth && canvas->height == kMenuAppHeight)
            << "the canvas is the window, unscaled";
    }
    EntityOverlays* Overlays() { return app->scene.EntityOverlayWiring()->overlays.get(); }
};

TEST_F(HeadMarkersApp, FiveMarkersStandFourToAColumnAndOneOffersItsNpc) {
    ASSERT_NO_FATAL_FAILURE(EnterMarkedWorld());
    const std::vector<EntityOverlays::PlacedMarker> placed = Overlays()->Markers;
    const int32_t x0 = placed[0].marker.x, y0 = placed[0].marker.y;
    for (size_t i = 0; i < placed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].tile, placed[0].tile) << "one tile";
        EXPECT_EQ(placed[i].marker.x, x0 + static_cast<int32_t>(i / 4) * 20);
        EXPECT_EQ(placed[i].marker.y, y0 + static_cast<int32_t>(i % 4) * 20);
    }
    ASSERT_TRUE(x0 > 100 && x0 + 40 < kMenuAppWidth - 100 && y0 > 60 && y0 + 80 < 560)
        << "the markers are on the view: " << x0 << ", " << y0;
    Golden("head_markers");

    // The fifth marker, the column's second, lies on open ground: there the
    // world offers only a walk, but its ferryman's entries stand in for the
    // world's, so a left click runs his last entry, the examine (NPC op 6,
    // packet 36), where without the marker it would walk.
    const int px = x0 + 20 + 9, py = y0 + 9;
    MoveTo(px, py);
    const size_t walks = Received(33).size();
    Click(px, py, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !Received(36).empty(); }))
        << "no NPC examine packet; the world's entries there: " << Entries();
    const std::vector<uint8_t> examine = Received(36).front();
    ASSERT_EQ(examine.size(), 3u);
    const int32_t index = examine[1] << 8 | examine[2];
    EXPECT_GE(index, gs::kFirstFerrymanIndex);
    EXPECT_LT(index, gs::kFirstFerrymanIndex + gs::kFerrymen) << "a ferryman's index";
    EXPECT_EQ(Received(33).size(), walks) << "the click did not walk";
}

// The ferrymen all stand on one tile, so picking any of them gives all five
// their entries, each once. Where a marker of the first column lies over
// them, that pick has already given the hovered ferryman his entries in the
// cycle, and his marker adds none: what a left click runs there is the
// world's top entry, a ferryman's Talk-to, not the last of the hovered
// one's own entries (his Examine), which would stand in for the world's.
TEST_F(HeadMarkersApp, AMarkerOverTheFerrymenThemselvesOffersAllFiveOnce) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit([] {
        gs::WorldOptions options;
        options.markedNpcs = true;
        return options;
    }()));
    ASSERT_TRUE(RunUntil([&] { return Overlays() && Overlays()->Markers.size() == gs::kFerrymen; }));
    const std::vector<EntityOverlays::PlacedMarker> placed = Overlays()->Markers;
    std::string seen;
    for (size_t i = 0; i < 4; ++i) {
        const int px = placed[i].marker.x + 9, py = placed[i].marker.y + 9;
        MoveTo(px, py);
        Click(px, py, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
        std::multiset<int32_t> talked;
        for (const MenuEntryRef& e : Menu().entries)
            if (e->optionText == "Talk-to") talked.insert(e->param1);
        seen += " [" + Entries() + "]";
        Menu().Close(false);
        if (talked.size() < 2) continue;
        EXPECT_EQ(talked.size(), static_cast<size_t>(gs::kFerrymen)) << Entries();
        for (int32_t k = 0; k < gs::kFerrymen; ++k)
            EXPECT_EQ(talked.count(gs::kFirstFerrymanIndex + k), 1u) << "ferryman " << k << ": " << Entries();
        ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr; }));
        EXPECT_EQ(Menu().leftClickEntry->optionText, "Talk-to") << Entries();
        return;
    }
    FAIL() << "no marker of the first column lies over the ferrymen:" << seen;
}

}  // namespace
}  // namespace kel
