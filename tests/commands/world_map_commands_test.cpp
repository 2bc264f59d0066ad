// The world map commands over a world map state of the test's own (an area
// of one rectangle, game (3200, 3136)-(3263, 3199) drawn at map (1000,
// 2000)), and the area queries over areas the loopback update server serves
// in archive 23, which wait while that data loads.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../cache/kx9_test_rig.h"
#include "bench_context.h"
#include "core/memory/shared_block.h"
#include "ui/special/world_map.h"
#include "world/scene/world_map_data.h"

namespace kel::commands_test {
namespace {

using script_test::BenchCase;
using script_test::Ints;
using script_test::Op;
using script_test::RunCases;

// Runs the world map commands as scripts against two set-ups. In the first, SetUp builds a loaded
// map state by hand with one section; in the second there is no map state and the area files come
// through a loopback client, so a query may suspend until they load. Both reach the commands
// through the pointer given to WorldMapSystem::Set, which TearDown clears before the fixture goes.
// Coordinates travel as one int: the level from bit 28, x from bit 14 and z in the low bits. The
// map state keeps its positions relative to its origin.
int32_t Pack(int32_t level, int32_t x, int32_t z) {
    return level << 28 | x << 14 | z;
}

// Only the data is reached; the rest is the drawing's and the loading's.
struct MapHost final : WorldMapHost {
    WorldMapData* Data() override { return data; }
    DefinitionSource* Source() override { return nullptr; }
    bool RegistryReady() override { return false; }
    LoadStatus FindTileGroup(int32_t, int32_t&) override { return LoadStatus::kFailed; }
    Canvas2D* Canvas() override { return nullptr; }
    void PointerPosition(float& x, float& y) override { x = y = 0; }
    bool LocalPlayerTile(int32_t&, int32_t&, int32_t&) override { return false; }
    bool SendWalk(const uint8_t*) override { return false; }
    int64_t NowMs() override { return 0; }
    bool ElementListed(int32_t id) override { return listed.count(id) != 0; }
    WorldMapData* data = nullptr;
    std::set<int32_t> listed;
};

struct WorldMapCommands : BenchContext {
    void SetUp() override {
        BenchContext::SetUp();
        system.host = &host;
        system.state = std::make_unique<WorldMapState>(&host);
        WorldMapSystem::Set(&system);
        WorldMapState& s = *system.state;
        SharedRef<WorldMapArea> area = MakeShared<WorldMapArea>();
        area->areaId = 7;
        WorldMapSection section;
        section.level = 0;
        // Corner, then extent: the edges are inclusive, so 3200 + 63 = 3263 is still inside and
        // the rectangle is 64 tiles wide.
        section.world = {3200, 3136, 63, 63};
        section.map = {1000, 2000, 63, 63};
        area->sections = {section};
        area->ComputeBounds();
        s.area = area;
        s.areaId = 7;
        // 8 is the loaded state: Op 41 gives 1 for it, and the search for the nearest element
        // gives -1 when it is 7.
        s.loadState = 8;
        // The map covers x 960 to 1088 and z 1984 to 2112; the section at 1000, 2000 lies inside
        // it with room on all sides.
        s.originX = 960;
        s.originZ = 1984;
        s.width = s.height = 128;
        // Relative to the origin: 960 + 60 = 1020 and 1984 + 40 = 2024 is the centre the commands
        // report.
        s.positionX = s.targetX = 60;
        s.positionZ = s.targetZ = 40;
        s.zoom = s.targetZoom = WorldMapZoomForPercent(100);
        s.visibleWidth = 320;
        s.visibleHeight = 200;
        s.hiddenById.assign(10, 0);
        s.cacheRefreshMs = 5000;
    }
    void TearDown() override {
        WorldMapSystem::Set(nullptr);
        BenchContext::TearDown();
    }
    WorldMapState& State() { return *system.state; }

    MapHost host;
    WorldMapSystem system;
};

TEST_F(WorldMapCommands, TheViewAndItsCoordinates) {
    // The rows run in order on one state. Clamping works on the offset from the origin: 900 - 960
    // = -60 becomes 0, so 960 is read back, and 1200 - 960 = 240 becomes 128, so 1088. Conversion
    // keeps the offset inside the rectangle: map (1010, 2010) is 10, 10 into the section, hence
    // game (3210, 3146). A game coordinate on level 1 still finds the level-0 section.
    const std::vector<BenchCase> cases = {
        {"the area and its load state", Op(265) + Op(41), {7, 1}},
        {"the centre in map coordinates", Op(1419), {1020, 2024}},
        {"a centre inside the map reads back",
         Ints({Pack(0, 1010, 2030)}) + Op(898) + Op(1419),
         {1010, 2030}},
        {"a centre left of the origin stops at the map's edge",
         Ints({Pack(0, 900, 2030)}) + Op(898) + Op(1419),
         {960, 2030}},
        {"a centre past the far corner stops there",
         Ints({Pack(0, 1200, 2200)}) + Op(898) + Op(1419),
         {1088, 2112}},
        {"the centre as a game coordinate", Ints({Pack(0, 1020, 2024)}) + Op(898) + Op(660), {3220, 3160}},
        {"map to game", Ints({Pack(0, 1010, 2010)}) + Op(130), {3210, 3146}},
        {"map to game on the rectangle's edge", Ints({Pack(0, 1063, 2063)}) + Op(130), {3263, 3199}},
        {"map to game off every rectangle", Ints({Pack(0, 1064, 2010)}) + Op(130), {-1, -1}},
        {"game to map", Ints({Pack(1, 3210, 3146)}) + Op(382), {1010, 2010}},
        {"game to map off the area", Ints({Pack(0, 3100, 3146)}) + Op(382), {-1, -1}},
        {"game to map of no coordinate", Ints({-1}) + Op(382), {-1, -1}},
        {"the visible size the draw stored", Op(319), {320, 200}},
    };
    RunCases(bench, cases);
}

TEST_F(WorldMapCommands, ZoomPercentagesRoundTripThroughTheTargetZoom) {
    // Op 1428 sets the target zoom and Op 72 reads it back as a percentage, so no update is needed
    // between them. The rows hold the limits 25 and 200 and the one percentage that does not come
    // back as itself.
    const std::vector<BenchCase> cases = {
        {"100", Ints({100}) + Op(1428) + Op(72), {100}},
        {"111 comes back as 110", Ints({111}) + Op(1428) + Op(72), {110}},
        {"below 25 is 25", Ints({10}) + Op(1428) + Op(72), {25}},
        {"above 200 is 200", Ints({250}) + Op(1428) + Op(72), {200}},
        {"26", Ints({26}) + Op(1428) + Op(72), {26}},
    };
    RunCases(bench, cases);
    // Goes through the two conversions directly, over the whole allowed range, with 111 left out
    // as it comes back as 110.
    for (int p = 25; p <= 200; ++p)
        if (p != 111) {
            EXPECT_EQ(WorldMapPercentForZoom(WorldMapZoomForPercent(p)), p);
        }
}

TEST_F(WorldMapCommands, AZoomStopsAPanWhereItStands) {
    WorldMapState& s = State();
    RunCases(bench, {{"pan", Ints({Pack(0, 1050, 2050)}) + Op(1337), {}}});
    EXPECT_EQ(s.targetX, 90);
    EXPECT_EQ(s.targetZ, 66);
    // The same zoom leaves the pan going; another stops it.
    RunCases(bench, {{"same zoom", Ints({100}) + Op(1428), {}}});
    EXPECT_EQ(s.targetX, 90);
    RunCases(bench, {{"new zoom", Ints({50}) + Op(1428), {}}});
    // The target drops back to the position, still 60, 40, because no update has moved the view.
    // For the same reason zoom is still at 100 percent: the command set the target zoom.
    EXPECT_EQ(s.targetX, 60);
    EXPECT_EQ(s.targetZ, 40);
    EXPECT_EQ(s.zoom, WorldMapZoomForPercent(100));
}

TEST_F(WorldMapCommands, APanLeftOfTheOriginIsClampedOnceTheViewMoves) {
    WorldMapState& s = State();
    RunCases(bench, {{"pan", Ints({Pack(0, 900, 2024)}) + Op(1337), {}}});
    // The command stores 900 - 960 = -60 as it is; the clamp to 0 comes with the updates below.
    EXPECT_EQ(s.targetX, -60);
    // Twenty updates at most, so a view that never gets to 0 fails the check below instead of
    // looping without end.
    for (int i = 0; i < 20 && s.positionX != 0; ++i) s.ReadyUpdate();
    EXPECT_EQ(s.positionX, 0);
    EXPECT_EQ(s.targetX, 0);
    // Through the area to a game tile: the target only, the view eases.
    RunCases(bench, {{"game pan", Ints({Pack(0, 3210, 3146)}) + Op(91), {}}});
    EXPECT_EQ(s.targetX, 50);
    EXPECT_EQ(s.targetZ, 26);
    EXPECT_EQ(s.positionX, 0);
    RunCases(bench, {{"game pan off the area", Ints({Pack(0, 100, 100)}) + Op(91), {}}});
    EXPECT_EQ(s.targetX, 50);
}

TEST_F(WorldMapCommands, SettingTheAreaKeepsThePendingPointAndTheResetReloads) {
    WorldMapState& s = State();
    // Without the data no other area is found: this one stays, the pending
    // values are replaced each time.
    RunCases(bench, {{"centred on", Ints({9, Pack(0, 3205, 3140)}) + Op(989), {}}});
    EXPECT_EQ(s.areaId, 7);
    EXPECT_EQ(s.pendingX, 3205);
    EXPECT_EQ(s.pendingZ, 3140);
    EXPECT_TRUE(s.centreOnPending);
    RunCases(bench, {{"with a coordinate", Ints({9, Pack(0, 3206, 3141)}) + Op(1186), {}}});
    EXPECT_EQ(s.pendingX, 3206);
    EXPECT_FALSE(s.centreOnPending);
    RunCases(bench, {{"plain", Ints({9}) + Op(235), {}}});
    EXPECT_EQ(s.pendingX, -1);
    EXPECT_EQ(s.pendingZ, -1);

    // Something for the reset to clear: afterwards the load state reads 0 and the elements and
    // flashes are gone, but the area is still 7.
    s.AddElement(4, 0, 10, 10, true);
    s.Flash(s.elementFlashes, 3);
    RunCases(bench, {{"reset", Op(384) + Op(41) + Op(265), {0, 7}}});
    EXPECT_TRUE(s.elements.empty());
    EXPECT_TRUE(s.elementFlashes.empty());
}

TEST_F(WorldMapCommands, TheNearestElementOfADefinition) {
    WorldMapState& s = State();
    // Relative to the origin (960, 1984); the point is (970, 1999), relative (10, 15).
    s.AddElement(6, 0, 10, 15, true);
    // Definition 5 lies at offsets (0, -5) and (3, -4) from the point: both are 5 tiles off, and
    // the one added first wins. The element of definition 6 on the point itself must not be
    // picked. Levels play no part: the point is on level 0, the answers on 1 and 2.
    s.AddElement(5, 1, 10, 10, true);
    s.AddElement(5, 2, 13, 11, true);
    s.AddElement(5, 2, 40, 40, true);
    // The same tile and definition again is not a second element.
    s.AddElement(5, 1, 970, 1994, false);
    ASSERT_EQ(s.elements.size(), 4u);
    const std::string at = Ints({5, Pack(0, 970, 1999)}) + Op(1309);
    RunCases(bench,
             {
                 {"a tie at distance 5: the earlier", at, {Pack(1, 970, 1994)}},
                 {"none of that definition", Ints({8, Pack(0, 970, 1999)}) + Op(1309), {-1}},
                 {"nearer to the far one", Ints({5, Pack(0, 999, 2023)}) + Op(1309), {Pack(2, 1000, 2024)}},
             });
    s.loadState = 7;
    RunCases(bench, {{"not loaded", at, {-1}}});
}

TEST_F(WorldMapCommands, TheElementCursorWalksTheListedElements) {
    WorldMapState& s = State();
    // Op 650 starts at the first listed element and Op 966 goes to the next; each gives the
    // definition and the packed map coordinate, or -1 twice when there is none.
    RunCases(bench, {{"no elements", Op(650) + Op(966) + Op(966), {-1, -1, -1, -1, -1, -1}}});
    s.AddElement(4, 1, 10, 20, true);
    s.AddElement(5, 0, 11, 21, true);
    s.AddElement(6, 2, 12, 22, true);
    // Definition 5 is left out, so the walk must pass over it from 4 to 6.
    host.listed = {4, 6};
    RunCases(bench, {
                        {"the listed ones in list order, then the end, which stays",
                         Op(650) + Op(966) + Op(966) + Op(966),
                         {4, Pack(1, 970, 2004), 6, Pack(2, 972, 2006), -1, -1, -1, -1}},
                        {"the first again", Op(966) + Op(650), {-1, -1, 4, Pack(1, 970, 2004)}},
                    });
}

TEST_F(WorldMapCommands, CentringOnAGameCoordinateJumpsTheViewInsideTheMap) {
    WorldMapState& s = State();
    RunCases(bench, {{"a tile of the area", Ints({Pack(0, 3200, 3146)}) + Op(896) + Op(1419), {1000, 2010}}});
    EXPECT_EQ(s.targetX, 40);
    EXPECT_EQ(s.targetZ, 26);
    RunCases(
        bench,
        {{"off the area: nothing moves", Ints({Pack(0, 3100, 3146)}) + Op(896) + Op(1419), {1000, 2010}}});
    // A rectangle drawn left of the map's origin.
    WorldMapSection west;
    // Game x 3010 is 10 into this rectangle, map x 910. That is 50 left of the origin, so the
    // position stops at 0, read back as 960.
    west.world = {3000, 3136, 63, 63};
    west.map = {900, 2000, 63, 63};
    s.area->sections.push_back(west);
    RunCases(bench,
             {{"left of the origin: x 0", Ints({Pack(0, 3010, 3146)}) + Op(896) + Op(1419), {960, 2010}}});
    EXPECT_EQ(s.targetX, 0);
    // Without an area there is nothing to convert through: the command leaves the position, and Op
    // 1419 still reads it.
    s.area = {};
    RunCases(bench, {{"no area", Ints({Pack(0, 3200, 3180)}) + Op(896) + Op(1419), {960, 2010}}});
}

TEST_F(WorldMapCommands, HidingByDefinitionCategoryLayerAndLabelSize) {
    WorldMapState& s = State();
    // Setters take the index and then the flag, and a flag other than 1 shows the thing again, as
    // the row with 2 does after the row that hid definition 4. A category not yet in the map reads
    // as shown.
    RunCases(
        bench,
        {
            {"a definition", Ints({4, 1}) + Op(16) + Ints({4}) + Op(1407) + Ints({5}) + Op(1407), {1, 0}},
            {"only 1 hides", Ints({4, 2}) + Op(16) + Ints({4}) + Op(1407), {0}},
            {"a category not in the map", Ints({9}) + Op(75), {0}},
            {"a category", Ints({9, 1}) + Op(573) + Ints({9}) + Op(75), {1}},
            {"the walls layer", Ints({1, 1}) + Op(228) + Ints({1}) + Op(1423) + Ints({0}) + Op(1423), {1, 0}},
            {"label size 2", Ints({2, 1}) + Op(761) + Ints({2}) + Op(726) + Ints({1}) + Op(726), {1, 0}},
            {"the script flag", Ints({1}) + Op(956) + Op(1157) + Ints({7}) + Op(956) + Op(1157), {1, 0}},
        });
    EXPECT_TRUE(s.hideWalls);
    EXPECT_FALSE(s.hideElements);
    EXPECT_FALSE(s.hideMapScenes);
    EXPECT_TRUE(s.hideLabelSize[2]);
    EXPECT_EQ(s.categoryHidden.at(9), true);
    EXPECT_EQ(s.cacheRefreshMs, 0);

    // Each change forces the element cache's refresh.
    for (const std::string& body :
         {Ints({3, 1}) + Op(16), Ints({8, 0}) + Op(573), Ints({2, 1}) + Op(228), Ints({0, 1}) + Op(761)}) {
        // Set back for each body, or the 0 left by the first would hide a later command that
        // forces nothing. Showing a category, as {8, 0} does, counts as a change too.
        s.cacheRefreshMs = 5000;
        RunCases(bench, {{"refresh", body, {}}});
        EXPECT_EQ(s.cacheRefreshMs, 0) << body;
    }
    EXPECT_TRUE(s.hideMapScenes);
}

TEST_F(WorldMapCommands, AnIndexOutsideItsRangeEndsTheRun) {
    WorldMapState& s = State();
    // The last member says that the run must fail. Layers and label sizes run from 0 to 2,
    // definitions from 0 to 9.
    RunCases(bench, {
                        {"layer 3", Ints({3}) + Op(1423), {}, {}, true},
                        {"label size -1", Ints({-1}) + Op(726), {}, {}, true},
                        {"a definition past the table", Ints({10}) + Op(1407), {}, {}, true},
                        {"a negative definition", Ints({-1, 1}) + Op(16), {}, {}, true},
                    });
    // The refresh is forced before the layer is found wanting.
    s.cacheRefreshMs = 5000;
    RunCases(bench, {{"setting layer 3", Ints({3, 1}) + Op(228), {}, {}, true}});
    EXPECT_EQ(s.cacheRefreshMs, 0);
    s.cacheRefreshMs = 5000;
    RunCases(bench, {{"setting label size 3", Ints({3, 1}) + Op(761), {}, {}, true}});
    EXPECT_EQ(s.cacheRefreshMs, 0);
    EXPECT_FALSE(s.hideElements || s.hideWalls || s.hideMapScenes);
}

TEST_F(WorldMapCommands, FlashesAreKeptInKeyOrderAndRestartWithTheCurrentSettings) {
    WorldMapState& s = State();
    // Count and period are settings read when a flash starts, so Ops 1091 and 831 come before Op
    // 803.
    RunCases(bench, {{"flash 9 then 3 with count 5, period 7",
                      Ints({5}) + Op(1091) + Ints({7}) + Op(831) + Ints({9}) + Op(803) + Ints({3}) + Op(803),
                      {}}});
    ASSERT_EQ(s.elementFlashes.size(), 2u);
    EXPECT_EQ(s.elementFlashes[0].key, 3);
    EXPECT_EQ(s.elementFlashes[1].key, 9);
    EXPECT_EQ(s.elementFlashes[1].count, 5);
    EXPECT_EQ(s.elementFlashes[1].timer, 7);
    // Stands for a flash that has nearly run out. Flashing 9 again must restart this entry with
    // the reset settings, 3 and 50, and not add a second one.
    s.elementFlashes[1].count = 1;
    RunCases(
        bench,
        {{"9 again after the resets", Op(1301) + Op(701) + Ints({9}) + Op(803) + Ints({4}) + Op(1197), {}}});
    ASSERT_EQ(s.elementFlashes.size(), 2u);
    EXPECT_EQ(s.elementFlashes[1].count, 3);
    EXPECT_EQ(s.elementFlashes[1].timer, 50);
    ASSERT_EQ(s.categoryFlashes.size(), 1u);
    EXPECT_EQ(s.categoryFlashes[0].key, 4);
    RunCases(bench, {{"forever", Ints({1}) + Op(1107), {}}});
    EXPECT_TRUE(s.flashForever);
    RunCases(bench, {{"forever only for 1", Ints({2}) + Op(1107), {}}});
    EXPECT_FALSE(s.flashForever);
    RunCases(bench, {{"clear", Op(71), {}}});
    EXPECT_TRUE(s.elementFlashes.empty());
    EXPECT_TRUE(s.categoryFlashes.empty());
}

TEST_F(WorldMapCommands, WithoutAWorldMapTheCommandsChangeNothing) {
    // The system stays registered but has no state. The setters then do nothing, and none of them
    // makes a new state.
    system.state.reset();
    RunCases(
        bench,
        {
            {"no area", Op(265) + Op(41), {-1, 0}},
            {"a set-up that nothing keeps", Ints({4}) + Op(235) + Ints({1, 1}) + Op(228) + Op(265), {-1}},
            {"the reset", Op(384), {}},
            {"no area to convert through", Ints({Pack(0, 1010, 2010)}) + Op(130), {-1, -1}},
        });
    EXPECT_FALSE(system.state);
    // Without data to read, every area is missing.
    RunCases(bench, {{"no data",
                      Ints({3}) + Op(1063) + Ints({3}) + Op(995) + Ints({Pack(0, 3210, 3150)}) + Op(972),
                      {-1, 0, 0, -1}}});
}

TEST(WorldMapCommandTable, EveryOpcodeHasItsOwnHandler) {
    ExpectOwnHandlers({16,   41,   71,   72,   75,   91,   130,  228,  235,  265,  319,  349,
                       382,  384,  573,  660,  701,  726,  761,  789,  803,  831,  898,  937,
                       956,  972,  989,  995,  1046, 1063, 1091, 1107, 1157, 1186, 1197, 1301,
                       1309, 1337, 1407, 1419, 1423, 1428, 650,  966,  896});
}

// ---------------------------------------------------------------- the areas of the data

using Bytes = std::vector<uint8_t>;

void U16(Bytes& b, uint16_t v) {
    // High byte first: 3200 is 0x0C80 and goes out as 0x0C, 0x80.
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void Text(Bytes& b, const char* text) {
    for (const char* c = text; *c; ++c) b.push_back(static_cast<uint8_t>(*c));
    b.push_back(0);
}

// An area file: the names, the default position, the colour, the listed
// flag, the zoom percentage and one level-0 rectangle, game (3200, 3136)-
// (3263, 3199) at map (1000, 2000)-(1063, 2063).
Bytes AreaFile(const char* internal, const char* name, uint32_t position, uint8_t listed, uint8_t zoom) {
    Bytes b;
    Text(b, internal);
    Text(b, name);
    // Four bytes, high byte first. shift has to be signed, as the loop ends when it goes below 0.
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(position >> shift));
    b.insert(b.end(), {0xFF, 0xFF, 0xFF, 0xFF, listed, zoom, 1, 0});
    // Rectangles are stored as two corners, unlike the extents of the section built by hand; the
    // size read back is 3263 - 3200 = 63.
    for (uint16_t v : {3200, 3136, 3263, 3199, 1000, 2000, 1063, 2063}) U16(b, v);
    return b;
}
// No squares, no zones, the two bytes after.
const Bytes kNoLists{0, 0, 0, 0, 1, 1};

class WorldMapAreaCommands : public test::LoopbackClientTest {
protected:
    void SetUp() override {
        test::LoopbackClientTest::SetUp();
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        bench.engine.client.scriptManager = bench.engine.manager.get();
        probe = std::make_unique<ScopedScriptHandler>(script_test::CommandBench::kProbe,
                                                      &script_test::TakeOutcome);
        // Area 2, first in the list, is not listed: the lookups by tile pass it by.
        kx9peer::SourceArchive worldMap{23, {}};
        kx9peer::SourceGroup areas, lists;
        areas.id = 0;
        areas.files = {
            {2, AreaFile("unlisted", "Hidden", 0xFFFFFFFFu, 0, 50)},
            {3, AreaFile("vale", "Lake Vale", static_cast<uint32_t>(Pack(0, 3210, 3150)), 1, 100)}};
        lists.id = 1;
        lists.files = {{2, kNoLists}, {3, kNoLists}};
        worldMap.groups = {areas, lists};
        // The archive has to be on the server before the client starts and asks for it.
        Serve({worldMap});
        StartClient();
        data = std::make_unique<WorldMapData>(client_.get(), table_->Get(23));
        host.data = data.get();
        // system.state stays null: the area queries read the data through the host and need no map
        // state.
        system.host = &host;
        WorldMapSystem::Set(&system);
    }
    void TearDown() override {
        WorldMapSystem::Set(nullptr);
        probe.reset();
        test::LoopbackClientTest::TearDown();
    }
    // The first run waits for the data; the update client's ticks bring it,
    // and the manager's next tick resumes the run from the same command. The
    // manager is not ticked meanwhile: a run waits at most so many of its ticks.
    script_test::ScriptOutcome RunAgainstTheData(const std::string& body, bool& waited) {
        script_test::ScriptOutcome out = bench.Run(body);
        waited = out.suspended;
        EXPECT_TRUE(TickUntil([&] { return data->EnsureLoaded() == LoadStatus::kReady; })) << body;
        if (out.suspended) out = bench.Tick();
        EXPECT_FALSE(out.suspended) << body;
        return out;
    }

    script_test::CommandBench bench;
    std::unique_ptr<ScopedScriptHandler> probe;
    std::unique_ptr<WorldMapData> data;
    MapHost host;
    WorldMapSystem system;
};

TEST_F(WorldMapAreaCommands, AreaQueriesWaitForTheDataThenReadTheArea) {
    bool waited = false;
    // Two arguments below the area query: both come back in their order.
    const script_test::ScriptOutcome first =
        RunAgainstTheData(Ints({Pack(0, 3263, 3199), 3}) + Op(937) + Ints({3}) + Op(1063), waited);
    EXPECT_TRUE(waited) << "the data was there before the update client asked for it";
    EXPECT_FALSE(first.failed);
    // The 1 needs both arguments of Op 937, so they must be back on the stack when the suspended
    // command starts again.
    EXPECT_EQ(first.ints, (std::vector<int32_t>{1, 100}));

    // The data is loaded now, so the rows run straight through. A missing area answers differently
    // by query: -1 for the zoom, 0 for the bounds, size and default position, an empty name. The
    // -1 default position of area 2 is its 0xFFFFFFFF read as an int. Area 2 has the same
    // rectangle as 3 but is unlisted, so the tile lookup answers 3, and the test against area 2
    // answers 0. A level-1 tile still counts as inside area 3.
    const std::vector<BenchCase> cases = {
        {"the zoom percentage", Ints({3}) + Op(1063) + Ints({99}) + Op(1063), {100, -1}},
        {"the bounds: min x, max z, max x, min z", Ints({3}) + Op(1046), {3200, 3199, 3263, 3136}},
        {"no such area's bounds", Ints({99}) + Op(1046), {0, 0, 0, 0}},
        {"the size", Ints({3}) + Op(995) + Ints({99}) + Op(995), {63, 63, 0, 0}},
        {"the default position", Ints({3}) + Op(349) + Ints({99}) + Op(349), {Pack(0, 3210, 3150), 0}},
        {"an area without one", Ints({2}) + Op(349), {-1}},
        {"the name", Ints({3}) + Op(789) + Ints({99}) + Op(789), {}, {"Lake Vale", ""}},
        {"the listed area holding a tile", Ints({Pack(0, 3210, 3150)}) + Op(972), {3}},
        {"no area holds it", Ints({Pack(0, 3100, 3150)}) + Op(972), {-1}},
        {"in the area, on its far corner", Ints({Pack(1, 3263, 3199), 3}) + Op(937), {1}},
        {"an unlisted area holds nothing", Ints({Pack(0, 3210, 3150), 2}) + Op(937), {0}},
        {"outside the area", Ints({Pack(0, 3264, 3150), 3}) + Op(937), {0}},
    };
    RunCases(bench, cases);
}

}  // namespace
}  // namespace kel::commands_test
