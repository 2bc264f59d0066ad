// The minimap's decisions apart from drawing: the squares across for a
// component's size, the area's bounds and the order its squares are drawn
// in, when the area moves, the wheel's zoom, the zoom's ease, the tile
// under a click, the flag's reach, the dots' scale and the levels the
// scenery's icons show on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "core/memory/shared_block.h"
#include "defs/types/scenery_definition.h"
#include "render/terrain_drawable.h"
#include "ui/special/minimap.h"
#include "ui/special/minimap_renderer.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_object_file.h"
#include "world/scene/terrain/ground_world.h"

namespace kel {
namespace {

TEST(MinimapSquares, AComponentsSizeGivesItsSquaresAcross) {
    struct Case {
        int32_t width, height, squares;
    };
    // 150 x 150 spans one square: ceil(sqrt(2)) + 1 = 3, raised to 4; the
    // rule caps at 4; a component of no size keeps one square.
    const Case cases[] = {{150, 150, 4}, {1024, 600, 4}, {512, 512, 4}, {2048, 2048, 4}, {0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(MinimapSquaresAcrossFor(c.width, c.height), c.squares) << c.width << "x" << c.height;
    EXPECT_EQ(MinimapNormaliseSquares(3), 4);
    EXPECT_EQ(MinimapNormaliseSquares(4), 4);
    EXPECT_EQ(MinimapNormaliseSquares(2), 2);
    EXPECT_EQ(MinimapPowerOfTwo(150), 256);
    EXPECT_EQ(MinimapPowerOfTwo(1024), 1024);
}

TEST(MinimapArea, ANewRendererHasA2048PixelAreaAndTheComponentsCompositionSize) {
    MinimapRenderer renderer(nullptr, 150, 150);
    EXPECT_EQ(renderer.squaresAcross, 4);
    EXPECT_EQ(renderer.areaPixels, 2048);
    EXPECT_EQ(renderer.areaUnits, 4 << 15);
    renderer.SetSquaresAcross(3);
    EXPECT_EQ(renderer.squaresAcross, 4);
    EXPECT_TRUE(renderer.rebuild);
}

TEST(MinimapArea, TheAreaSpansFourSquaresAroundTheCentreNearestFirst) {
    MinimapRenderer renderer(nullptr, 160, 160);
    // The middle of square (50, 50): tile 3232.
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
    // Tiles (x - 65536) / 512 + 32 .. (x + 65536) / 512 + 32.
    EXPECT_EQ(renderer.tileXMin, 3232 - 128 + 32);
    EXPECT_EQ(renderer.tileXMax, 3232 + 128 + 32);
    // Shifted by the 32 tiles: squares 49 to 52, centred on square 51's corner.
    EXPECT_EQ(renderer.squareXMin, 49);
    EXPECT_EQ(renderer.squareXEnd, 53);
    EXPECT_EQ(renderer.squareZMin, 49);
    EXPECT_EQ(renderer.squareZEnd, 53);
    EXPECT_FLOAT_EQ(renderer.area.x, 51.0f * 32768.0f);
    ASSERT_EQ(renderer.active.size(), 16u);
    // The area's centre square first, then by distance, x-major among equals.
    EXPECT_EQ(renderer.active[0].x, 51);
    EXPECT_EQ(renderer.active[0].z, 51);
    int last = 0;
    for (const MinimapSquareRecord& r : renderer.active) {
        const int d = std::abs(r.x - 51) + std::abs(r.z - 51);
        EXPECT_GE(d, last) << r.x << "," << r.z;
        last = d;
        EXPECT_EQ(r.stage, 5);
    }
    EXPECT_EQ(renderer.active[1].x, 50);
    EXPECT_EQ(renderer.active[1].z, 51);
    EXPECT_TRUE(renderer.dirty);
    EXPECT_FALSE(renderer.rebuild);
}

TEST(MinimapArea, AnUpdateTakesAtMostNineSquaresAndPutsAnUnfinishedOneAtTheBack) {
    MinimapRenderer renderer(nullptr, 160, 160);
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
    ASSERT_EQ(renderer.active.size(), 16u);
    const std::vector<MinimapSquareRecord> order = renderer.active;
    // The centre square (51, 51) cannot be drawn yet; every other one can.
    std::vector<std::pair<int32_t, int32_t>> tried;
    auto draw = [&](MinimapSquareRecord& r) {
        tried.emplace_back(r.x, r.z);
        if (r.x == 51 && r.z == 51) return false;
        r.stage = 0;
        return true;
    };
    renderer.ServeSquares(draw);
    ASSERT_EQ(tried.size(), 9u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(tried[i], std::make_pair(order[i].x, order[i].z)) << i;
    ASSERT_EQ(renderer.done.size(), 8u);
    ASSERT_EQ(renderer.active.size(), 8u);
    // The seven never reached keep their order, then the unfinished one.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(renderer.active[i].x * 100 + renderer.active[i].z, order[9 + i].x * 100 + order[9 + i].z)
            << i;
    EXPECT_EQ(renderer.active.back().x, 51);
    EXPECT_EQ(renderer.active.back().z, 51);
    // The next update reaches the rest, the waiting square last.
    tried.clear();
    renderer.ServeSquares(draw);
    ASSERT_EQ(tried.size(), 8u);
    EXPECT_EQ(tried.back(), std::make_pair(51, 51));
    EXPECT_EQ(renderer.done.size(), 15u);
    ASSERT_EQ(renderer.active.size(), 1u);
}

// A scenery change inside the area: every square is drawn again, and the
// depth under the object's footprint (in "mb" pixels, 8 a tile, from the
// area's low corner) is cleared first; its width and length trade places
// at a quarter turn. One whose definition is still loading waits, once,
// for the next update; one outside the area changes nothing.
TEST(MinimapChanges, AChangeRedrawsTheAreaOverItsFootprintOrWaitsForItsDefinition) {
    MinimapRenderer renderer(nullptr, 160, 160);
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
    ASSERT_EQ(renderer.squareXMin, 49);
    ASSERT_EQ(renderer.squareZMin, 49);
    bool loaded = false;
    int32_t asked = 0;
    MapElementServices services;
    // Loc 9 is 2 x 3 tiles.
    services.locFootprint = [&](int32_t id, int32_t& x, int32_t& z) {
        ++asked;
        EXPECT_EQ(id, 9);
        x = 2;
        z = 3;
        return loaded;
    };
    renderer.elements = &services;
    auto drawAll = [&] {
        for (MinimapSquareRecord& r : renderer.active) r.stage = 0;
        renderer.done.insert(renderer.done.end(), renderer.active.begin(), renderer.active.end());
        renderer.active.clear();
        renderer.dirty = false;
    };
    drawAll();

    // Tile (3300, 3210): square (51, 50), 3300 - 49 x 64 = 164 tiles in, 74 on z.
    const MinimapLocChange change{0, 3300, 3210, 9, 1};
    renderer.OnLocChanged(change);
    EXPECT_EQ(renderer.pendingLocChanges.size(), 1u);
    EXPECT_TRUE(renderer.changeRects.empty());
    EXPECT_EQ(renderer.done.size(), 16u) << "a waiting change redrew the area";
    EXPECT_FALSE(renderer.dirty);

    loaded = true;
    std::vector<MinimapLocChange> waiting;
    waiting.swap(renderer.pendingLocChanges);
    for (const MinimapLocChange& c : waiting) renderer.OnLocChanged(c);
    EXPECT_TRUE(renderer.pendingLocChanges.empty());
    ASSERT_EQ(renderer.changeRects.size(), 1u);
    const MinimapChangeRect& r = renderer.changeRects[0];
    EXPECT_EQ(r.x, 164 * 8);
    EXPECT_EQ(r.z, 74 * 8);
    EXPECT_EQ(r.width, 24);
    EXPECT_EQ(r.height, 16);
    EXPECT_TRUE(renderer.locChanged);
    EXPECT_TRUE(renderer.dirty);
    EXPECT_TRUE(renderer.done.empty());
    ASSERT_EQ(renderer.active.size(), 16u);
    for (const MinimapSquareRecord& record : renderer.active) EXPECT_EQ(record.stage, 5);
    // Unturned (and at a half turn) the footprint keeps its sides.
    renderer.OnLocChanged(MinimapLocChange{0, 3300, 3210, 9, 2});
    ASSERT_EQ(renderer.changeRects.size(), 2u);
    EXPECT_EQ(renderer.changeRects[1].width, 16);
    EXPECT_EQ(renderer.changeRects[1].height, 24);
    // A cleared zone covers its 8 x 8 tiles, without a definition.
    renderer.OnLocChanged(MinimapLocChange{0, 3200, 3200, -1, 0});
    ASSERT_EQ(renderer.changeRects.size(), 3u);
    EXPECT_EQ(renderer.changeRects[2].width, 64);
    EXPECT_EQ(renderer.changeRects[2].height, 64);

    // Square 53 lies past the area's end.
    drawAll();
    renderer.changeRects.clear();
    asked = 0;
    renderer.OnLocChanged(MinimapLocChange{0, 53 * 64 + 5, 3210, 9, 0});
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(renderer.changeRects.empty());
    EXPECT_TRUE(renderer.pendingLocChanges.empty());
    EXPECT_EQ(renderer.done.size(), 16u);
}

// A square's marks wait for the terrain of its four diagonal neighbours in
// the area; the ones beside it, a neighbour outside the area, outside the
// scene or failed do not hold it.
TEST(MinimapArea, ASquaresMarksWaitForItsDiagonalNeighboursTerrain) {
    test::GroundWorld world;  // squares 49 to 51
    MinimapRenderer renderer(nullptr, 160, 160);
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});  // squares 49 to 52
    auto stage = [&](int32_t x, int32_t z, uint8_t s) {
        for (MinimapSquareRecord& r : renderer.active)
            if (r.x == x && r.z == z) r.stage = s;
    };
    for (MinimapSquareRecord& r : renderer.active) r.stage = 0;
    const MinimapSquareRecord centre{50, 50, 0, 0, {}, false};
    EXPECT_TRUE(renderer.DiagonalNeighboursDrawn(world.Scene(), centre));
    // Beside it: no matter.
    stage(50, 51, 5);
    stage(49, 50, 5);
    EXPECT_TRUE(renderer.DiagonalNeighboursDrawn(world.Scene(), centre));
    for (const auto& [x, z] :
         std::vector<std::pair<int32_t, int32_t>>{{49, 49}, {51, 49}, {49, 51}, {51, 51}}) {
        world.SetStatus(x, z, LoadStatus::kNotYet);  // still on its way
        stage(x, z, 5);
        EXPECT_FALSE(renderer.DiagonalNeighboursDrawn(world.Scene(), centre)) << x << "," << z;
        // A failed square is never drawn: it does not hold its neighbours.
        world.SetStatus(x, z, LoadStatus::kFailed);
        EXPECT_TRUE(renderer.DiagonalNeighboursDrawn(world.Scene(), centre)) << x << "," << z;
        world.SetStatus(x, z, LoadStatus::kNotYet);
        stage(x, z, 0);
    }
    // Square 52 lies outside the scene, 53 outside the area.
    stage(52, 52, 5);
    const MinimapSquareRecord corner{51, 51, 0, 0, {}, false};
    EXPECT_TRUE(renderer.DiagonalNeighboursDrawn(world.Scene(), corner));
    const MinimapSquareRecord edge{52, 52, 0, 0, {}, false};
    EXPECT_TRUE(renderer.DiagonalNeighboursDrawn(world.Scene(), edge));
    stage(51, 51, 5);
    EXPECT_FALSE(renderer.DiagonalNeighboursDrawn(world.Scene(), edge));
}

// The viewer's square is served first: its record changes places with the
// first waiting one, but only when that one differs from it in both square
// coordinates.
TEST(MinimapArea, TheViewersSquareComesFirstUnlessTheFirstSharesItsRowOrColumn) {
    MinimapRenderer renderer(nullptr, 160, 160);
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
    ASSERT_EQ(renderer.active[0].x, 51);
    ASSERT_EQ(renderer.active[0].z, 51);
    auto at = [&](int32_t x, int32_t z) {
        for (size_t i = 0; i < renderer.active.size(); ++i)
            if (renderer.active[i].x == x && renderer.active[i].z == z) return static_cast<int>(i);
        return -1;
    };
    // The viewer on square (51, 49): same column, nothing moves.
    renderer.currentX = 51.0f * 32768.0f + 100.0f;
    renderer.currentZ = 49.0f * 32768.0f + 100.0f;
    const int before = at(51, 49);
    renderer.BringCentreToFront();
    EXPECT_EQ(at(51, 51), 0);
    EXPECT_EQ(at(51, 49), before);
    // On square (50, 49): the two records trade places.
    renderer.currentX = 50.0f * 32768.0f + 100.0f;
    const int where = at(50, 49);
    ASSERT_GT(where, 0);
    renderer.BringCentreToFront();
    EXPECT_EQ(at(50, 49), 0);
    EXPECT_EQ(at(51, 51), where);
    EXPECT_EQ(renderer.active.size(), 16u);
}

TEST(MinimapArea, TheAreaMovesWhenTheCentreCrossesTheMiddleOfAnEdgeSquare) {
    MinimapRenderer renderer(nullptr, 160, 160);
    const float mid = 50.0f * 32768.0f + 16384.0f;
    renderer.RebuildArea(MinimapCentre{0, mid, 0.0f, mid});
    const float tile = 512.0f;
    EXPECT_FALSE(renderer.NeedsRecentre(mid, mid));
    // Square 49 is the low edge: tile 32 of it stays, 31 moves the area.
    EXPECT_FALSE(renderer.NeedsRecentre(49 * 32768.0f + 32 * tile, mid));
    EXPECT_TRUE(renderer.NeedsRecentre(49 * 32768.0f + 31 * tile, mid));
    // Square 52 is the high edge: tile 32 stays, 33 moves it.
    EXPECT_FALSE(renderer.NeedsRecentre(mid, 52 * 32768.0f + 32 * tile));
    EXPECT_TRUE(renderer.NeedsRecentre(mid, 52 * 32768.0f + 33 * tile));
    EXPECT_TRUE(renderer.NeedsRecentre(60 * 32768.0f, mid));
}

TEST(MinimapArea, ATileBecomesItsCornerInWorldUnits) {
    const MinimapWorldPoint p = MinimapRenderer::TileToWorld({1, 50, 60});
    EXPECT_EQ(p.level, 1);
    EXPECT_EQ(p.x, 25600.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.z, 30720.0f);
    // The coordinates are read as unsigned.
    EXPECT_EQ(MinimapRenderer::TileToWorld({0, 0x80000000u, 0}).x, 2147483648.0f * 512.0f);
}

TEST(MinimapZoom, TheWheelStepsTheZoomWithinOneToSeven) {
    EXPECT_FLOAT_EQ(MinimapWheelZoom(1.1f, 1), 1.0f);
    float zoom = 6.5f;
    for (int i = 0; i < 5; ++i) zoom = MinimapWheelZoom(zoom, -1);
    EXPECT_FLOAT_EQ(zoom, 7.0f);
    EXPECT_NEAR(MinimapWheelZoom(3.0f, 2), 2.6f, 1e-6);
}

TEST(MinimapZoom, ASettingFrom2To4MovesTheShownZoomFrom1To2Over200Ms) {
    MinimapRenderer renderer(nullptr, 160, 160);
    // The first setting eases in from zoom 1's half as well.
    EXPECT_FLOAT_EQ(renderer.UpdateZoom(2.0f, 1000), 0.5f);
    EXPECT_FLOAT_EQ(renderer.UpdateZoom(2.0f, 1300), 1.0f);
    EXPECT_FLOAT_EQ(renderer.UpdateZoom(4.0f, 2000), 1.0f);
    EXPECT_NEAR(renderer.UpdateZoom(4.0f, 2100), 1.5f, 1e-5);
    EXPECT_FLOAT_EQ(renderer.UpdateZoom(4.0f, 2200), 2.0f);
    EXPECT_FLOAT_EQ(renderer.UpdateZoom(4.0f, 9000), 2.0f);
}

TEST(MinimapInput, AClickFindsTheTileUnderThePointerTurnedAndScaled) {
    // A quarter of a tile into tile (3200, 3200).
    const float at[3] = {3200.0f * 512.0f + 128.0f, 0.0f, 3200.0f * 512.0f + 128.0f};
    struct Case {
        const char* name;
        int32_t c, d;
        float yaw, halfZoom;
        int32_t size, tileX, tileZ;
    };
    const float quarter = 1.5707964f;
    const Case cases[] = {
        {"the centre is the player's tile", 80, 80, 0.0f, 0.5f, 1, 3200, 3200},
        {"4 pixels are a tile at zoom 1", 92, 80, 0.0f, 0.5f, 1, 3203, 3200},
        {"screen y grows southward", 80, 92, 0.0f, 0.5f, 1, 3200, 3197},
        {"28 pixels are a tile at zoom 7", 136, 80, 0.0f, 3.5f, 1, 3202, 3200},
        {"a quarter turn sends right to north", 92, 80, quarter, 0.5f, 1, 3200, 3203},
        {"a 2 x 2 player's reference is 256 units back", 80, 80, 0.0f, 0.5f, 2, 3199, 3199},
    };
    for (const Case& c : cases) {
        int32_t x = 0, z = 0;
        MinimapClickTile(c.c, c.d, 160, 160, c.yaw, c.halfZoom, at, c.size, x, z);
        EXPECT_EQ(x, c.tileX) << c.name;
        EXPECT_EQ(z, c.tileZ) << c.name;
    }
}

TEST(MinimapOverlay, TheFlagIsReachedWithin511UnitsOnBothAxes) {
    EXPECT_TRUE(MinimapFlagReached(1000.0f, 1000.0f, 1511, 1511));
    EXPECT_TRUE(MinimapFlagReached(1000.0f, 1000.0f, 489, 489));
    EXPECT_FALSE(MinimapFlagReached(1000.0f, 1000.0f, 1512, 1000));
    EXPECT_FALSE(MinimapFlagReached(1000.0f, 1000.0f, 1000, 488));
}

TEST(MinimapOverlay, DotsGrowFromOnceAtZoom1ToThreeTimesAtZoom7) {
    EXPECT_FLOAT_EQ(MinimapSpriteScale(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(MinimapSpriteScale(4.0f), 2.0f);
    EXPECT_FLOAT_EQ(MinimapSpriteScale(7.0f), 3.0f);
    // The local player's square: 4 pixels at zoom 1, 12 at zoom 7.
    EXPECT_EQ(static_cast<int>(4.0f * MinimapSpriteScale(1.0f) + 0.5f), 4);
    EXPECT_EQ(static_cast<int>(4.0f * MinimapSpriteScale(7.0f) + 0.5f), 12);
}

TEST(MinimapOverlay, DotsGoByPriorityAndEqualOnesAsTheyCame) {
    std::vector<MinimapDot> dots;
    for (int32_t p : {2, -1, 0, -2, -1, 7, 0, 2, -2}) dots.push_back(MinimapDot{0, p});
    std::vector<uint32_t> order{99};
    MinimapDotOrder(dots, order);
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 8, 1, 4, 2, 6, 0, 7, 5}));

    // A crowd: items, NPCs and players of every kind, far past the size
    // where a sort stops working by insertion.
    dots.clear();
    const int32_t kinds[] = {-2, -1, 0, 2, 7};
    for (int32_t i = 0; i < 600; ++i) dots.push_back(MinimapDot{i, kinds[(i * 7 + i / 5) % 5]});
    MinimapDotOrder(dots, order);
    ASSERT_EQ(order.size(), dots.size());
    for (size_t i = 1; i < order.size(); ++i) {
        const MinimapDot &a = dots[order[i - 1]], &b = dots[order[i]];
        ASSERT_TRUE(a.priority < b.priority || (a.priority == b.priority && a.spriteIndex < b.spriteIndex))
            << "at " << i << ": dot " << a.spriteIndex << " (priority " << a.priority << ") before dot "
            << b.spriteIndex << " (priority " << b.priority << ")";
    }
    dots.clear();
    MinimapDotOrder(dots, order);
    EXPECT_TRUE(order.empty());
}

TEST(MinimapOverlay, APlayersDotIsTheFirstRowOfItsCategoryTableThatHolds) {
    MinimapPlayerFacts local, npc, kind1, kind2, team, buddy, flagged, member, other;
    local.local = true;
    npc.shownAsNpc = true;
    kind1.statusKind = 1;
    kind2.statusKind = 2;
    team.sameTeam = true;
    buddy.isFriend = true;
    flagged.statusFlag = true;
    member.member = true;
    // Later rows behind earlier ones: a friend of the player's team is the
    // team's, a member with the flag set is the flag's.
    MinimapPlayerFacts teamFriend = buddy, flaggedMember = member, localNpc = npc, kind3 = other;
    teamFriend.sameTeam = true;
    flaggedMember.statusFlag = true;
    localNpc.local = true;
    kind3.statusKind = 3;
    MinimapPlayerFacts everything = kind2;
    everything.sameTeam = everything.isFriend = everything.statusFlag = everything.member = true;
    const struct {
        const char* what;
        MinimapPlayerFacts facts;
        int32_t frame, priority;
    } cases[] = {
        {"local", local, 0, 8},
        {"shown as an NPC", npc, 1, 1},
        {"status kind 1", kind1, 8, 4},
        {"status kind 2", kind2, 6, 3},
        {"same team", team, 4, 2},
        {"friend", buddy, 3, 7},
        {"status flag", flagged, 7, 5},
        {"member", member, 5, 6},
        {"other", other, 2, 0},
        {"friend on the team", teamFriend, 4, 2},
        {"flagged member", flaggedMember, 7, 5},
        {"local in NPC form", localNpc, 0, 8},
        {"status kind 3", kind3, 2, 0},
        {"status kind 2 and all later rows", everything, 6, 3},
    };
    for (const auto& c : cases) {
        int32_t frame = -1, priority = -1;
        MinimapPlayerDot(c.facts, frame, priority);
        EXPECT_EQ(frame, c.frame) << c.what;
        EXPECT_EQ(priority, c.priority) << c.what;
    }
    EXPECT_EQ(kMinimapLocalPriority, 8);
}

TEST(MinimapHintMarkers, TheyBlinkElevenCyclesOfTwenty) {
    EXPECT_TRUE(MinimapMarkersShown(10));
    EXPECT_FALSE(MinimapMarkersShown(11));
    EXPECT_FALSE(MinimapMarkersShown(19));
    EXPECT_TRUE(MinimapMarkersShown(20));
    int shown = 0;
    for (uint32_t c = 0; c < 20; ++c) shown += MinimapMarkersShown(c);
    EXPECT_EQ(shown, 11);
}

TEST(MinimapHintMarkers, AMarkerIsOnTheMapWithinItsTurnedAndZoomedRectangle) {
    struct Case {
        float dx, dz, angle;
        int32_t w, h;
        float halfZoom;
        bool inside;
        const char* name;
    };
    // At zoom 1 (half 0.5) a 160-wide map reaches 160 x 32 / 0.5 = 10,240 units.
    const Case cases[] = {
        {10240, 0, 0, 160, 160, 0.5f, true, "on the edge"},
        {10241, 0, 0, 160, 160, 0.5f, false, "just past it"},
        {0, 10241, 0, 160, 320, 0.5f, true, "a tall map reaches further down"},
        {6000, 6000, 0, 160, 160, 1.0f, false, "zoomed in the corner leaves"},
        {9000, 9000, 0, 160, 160, 0.5f, true, "the corner at zoom 1"},
        {9000, 9000, 0.7853982f, 160, 160, 0.5f, false, "turned, the corner leaves"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinimapMarkerInside(c.dx, c.dz, c.angle, c.w, c.h, c.halfZoom), c.inside) << c.name;
}

TEST(MinimapHintMarkers, TheEdgeArrowStandsOnTheEdgeTowardTheMarker) {
    // Unturned square map of 160: straight ahead (along z) the arrow stands
    // half the height away; to the side half the width.
    EXPECT_NEAR(MinimapEdgeArrowDistance(0, 20000, 0, 0, 160, 160), 80.0f, 1e-3f);
    EXPECT_NEAR(MinimapEdgeArrowDistance(20000, 0, 0, 1.5707964f, 160, 160), 80.0f, 1e-3f);
    // A map wider than tall: every direction meets the top or bottom edge.
    EXPECT_NEAR(MinimapEdgeArrowDistance(0, 20000, 0, 0, 320, 160), 80.0f, 1e-3f);
    // Diagonally on a tall map: past the corner, a vertical edge.
    const float d = MinimapEdgeArrowDistance(20000, 10000, 0, std::atan2(20000.0f, 10000.0f), 160, 320);
    EXPECT_NEAR(d, 80.0f / std::fabs(std::sin(-std::atan2(20000.0f, 10000.0f))), 1e-2f);
}

TEST(MinimapSettings, AResetShowsTheMinimapAgain) {
    MinimapSettings settings;
    settings.state = 2;
    settings.Reset();
    EXPECT_EQ(settings.state, 0);
    EXPECT_FLOAT_EQ(settings.zoom, 1.0f);
}

TEST(MinimapIcons, AnObjectsIconFollowsItsTilesFlagsToTheLevelDrawn) {
    // Level 1 of square (50, 50): tile (2, 2) a bridge, tile (3, 3) a
    // lower-level tile, tile (4, 4) plain.
    test::GroundWorld world;
    world.LoadTypedLevels(
        50, 50, {{0, {}}, {1, {{{3, 3}, {0x05, 0x01, 0x00, 0x00}}, {{4, 4}, {0x21, 0x01, 0x00, 0x00}}}}});
    SharedRef<SceneryDefinition> house = MakeShared<SceneryDefinition>(nullptr, 1);
    house->value107 = 7;
    std::vector<SharedRef<SceneryObjectPlacement>> placements;
    for (int32_t tile : {2, 3, 4}) {
        placements.push_back(
            SceneryObjectPlacement::Make(1, tile, tile, 1, 10, 0, SceneryObjectTransform{}, 0, 1, 0));
        placements.back()->definition = SharedRef<Definition>(house);
    }
    MinimapRenderer renderer(nullptr, 160, 160);
    renderer.tileXMin = renderer.tileZMin = 0;
    renderer.tileXMax = renderer.tileZMax = 1 << 20;
    struct Case {
        int32_t level;
        std::vector<int32_t> tiles;
    };
    // Level 0 gets the bridge's and the lower-level tile's; level 1 every
    // object on it, whatever its tile says.
    const Case cases[] = {{0, {2, 3}}, {1, {2, 3, 4}}, {2, {}}};
    for (const Case& c : cases) {
        MinimapSquareRecord record{50, 50, c.level, 5, {}, false};
        renderer.CollectLocIcons(placements, world.Grid(), record);
        std::vector<int32_t> tiles;
        for (const MinimapIcon& icon : record.icons) {
            EXPECT_EQ(icon.mapElementId, 7);
            tiles.push_back((icon.x >> 9) - 50 * 64);
        }
        EXPECT_EQ(tiles, c.tiles) << "level " << c.level;
    }
}

// A zone whose models are not ready: one drawn before is marked undrawn
// and holds its square back, to be drawn again once ready; one never drawn
// lets the square finish, for the squares' periodic return to draw it.
TEST(MinimapZones, AZoneNotReadyHoldsItsSquareOnlyWhenItWasDrawnBefore) {
    test::GroundWorld world;
    world.AddSquareWithoutTerrain(50, 50, LoadStatus::kReady);
    MapSquare& square = world.Square(50, 50);
    SharedRef<SceneryDefinition> hut = MakeShared<SceneryDefinition>(nullptr, 1);
    // Tile (10, 20): zone row 1, column 2 of the square's 8 x 8 zones.
    square.sceneryObjectPlacements.push_back(
        SceneryObjectPlacement::Make(0, 10, 20, 1, 10, 0, SceneryObjectTransform{}, 0, 1, 0));
    square.sceneryObjectPlacements.back()->definition = SharedRef<Definition>(hut);
    std::vector<std::unique_ptr<SceneryChunk>> zones;
    square.sceneryChunks.assign(8, std::vector<SceneryChunk*>(8, nullptr));
    for (auto& row : square.sceneryChunks)
        for (SceneryChunk*& zone : row) {
            zones.push_back(std::make_unique<SceneryChunk>(nullptr, nullptr, SharedRef<WorldScene>(), 50, 50,
                                                           0, 0, 7, 7, SceneryPlacementList{}));
            zone = zones.back().get();
        }
    // Still on its way from band 3 to band 1.
    SceneryChunk& zone = *square.sceneryChunks[1][2];
    zone.currentBand = 3;
    zone.targetBand = 1;
    constexpr size_t kZone = 1 * 8 + 2;

    MinimapRenderer renderer(nullptr, 160, 160);
    struct Case {
        uint8_t drawnAt;
        bool finished;
        uint8_t after;
    };
    // Never drawn (5): finished, still undrawn. Drawn at band 3 or 0: held
    // back, and undrawn from then on.
    const Case cases[] = {{5, true, 5}, {3, false, 5}, {0, false, 5}};
    for (const Case& c : cases) {
        MinimapSquareRecord record{50, 50, 0, 1, {}, false};
        record.zoneStages[kZone] = c.drawnAt;
        EXPECT_EQ(renderer.DrawZoneModels(square, record, Matrix4::Identity, Matrix4::Identity), c.finished)
            << "drawn at " << int(c.drawnAt);
        EXPECT_EQ(record.zoneStages[kZone], c.after) << "drawn at " << int(c.drawnAt);
        EXPECT_EQ(renderer.zonesDrawn, 0);
        // Once undrawn, the next turn lets the square finish.
        EXPECT_TRUE(renderer.DrawZoneModels(square, record, Matrix4::Identity, Matrix4::Identity));
    }
    square.sceneryChunks.clear();
    square.sceneryObjectPlacements.clear();
}

TEST(MinimapTerrain, ASquareWaitsForEveryTexturedLevelsTexturesAndKeepsTheirReadiness) {
    SharedRef<TextureAtlas> atlas = MakeShared<TextureAtlas>(AtlasParameters{}, 0, 0, nullptr, false);
    TerrainDrawable ground, bridge, bare;
    ground.textureSet = MakeShared<TextureSet>();
    ground.textureSet->atlas = atlas;
    MaterialRequest grass;
    grass.textures[0] = 11;
    ground.textureSet->requests.push_back(grass);
    bridge.textureSet = MakeShared<TextureSet>();
    bridge.textureSet->atlas = atlas;
    MaterialRequest planks;
    planks.textures[0] = 12;
    bridge.textureSet->requests.push_back(planks);
    std::vector<TerrainDrawable*> levels{&ground, nullptr, &bare, &bridge};

    // An empty list, empty levels and a level without textures wait for nothing.
    EXPECT_TRUE(AllModelTexturesReady({}));
    EXPECT_TRUE(AllModelTexturesReady({nullptr, &bare}));
    // One texture still on its way, on any level, holds the square back.
    atlas->pendingUploads[12] = 0;
    EXPECT_FALSE(AllModelTexturesReady(levels));
    EXPECT_EQ(ground.textureSet->ready, 1) << "the levels before are tested and kept";
    atlas->pendingUploads.erase(12);
    atlas->recentlyUploaded[12] = 1;
    EXPECT_FALSE(AllModelTexturesReady(levels));
    atlas->recentlyUploaded.erase(12);
    EXPECT_TRUE(AllModelTexturesReady(levels));
    // Once ready, a level is not tested again.
    atlas->pendingUploads[11] = 0;
    atlas->pendingUploads[12] = 0;
    EXPECT_TRUE(AllModelTexturesReady(levels));
}

}  // namespace
}  // namespace kel
