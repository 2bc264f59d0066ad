// The map square's gathering, the square area tables and the world map data
// against the loopback update server: what is fetched, what the files name,
// what a missing or damaged square does to the others.
#include "world/scene/map_square_resource.h"

#include <gtest/gtest.h>

#include <string>

#include "../../cache/kx9_test_rig.h"
#include "core/captured_log.h"
#include "defs/registry/definition_registry.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/square_area_table.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/world_map_data.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

using test::Bytes;
using test::Join;
using test::Section;

// Runs the loading classes against served archives and ticks the client until an answer settles. A
// test first serves its files, which also starts the client, then looks up an archive and polls,
// with kNotYet meaning ask again. A map square goes through a fetch, an id scan and a wait for
// tile definitions, so an unready registry holds it after the scan, where its ids can be
// inspected. Area tables and world map areas are polled the same way. Failures are checked by
// status, emptied results and captured log text.
uint32_t Group(int32_t x, int32_t z) {
    // z goes above the low seven bits that hold x, so (1, 1) is 129 and (10, 10) is 1290; x has to
    // stay within 0 to 127 or it would spill into z.
    return static_cast<uint32_t>(z << 7 | x);
}

// A tile with base 6 (smart 7, colour 0x1234), cover smart 0: no shape byte.
const Bytes kBaseOnly{0x02, 0x03, 0x07, 0x12, 0x34, 0x00};
// A water tile: base smart 5 and colour, cover smart 3 (cover 2), water
// cover smart 9 (cover 8), shape byte, water base smart 2 (base 1).
const Bytes kWaterTile{0x10, 0x04, 0x01, 0x05, 0x00, 0x10, 0x03, 0x09, 0x04, 0x02};
// A cover 11 on a tile without base.
const Bytes kCoverOnly{0x02, 0x05, 0x00, 0x0C, 0x08};

// Level 0 names bases 6, 4 and 1 and covers 2 and 8, level 2 names cover 11 alone, and levels 1
// and 3 have no section, so ids filed under a wrong level show up.
const Bytes kTwoLevels =
    Join({Section(0, {{{1, 1}, kBaseOnly}, {{2, 2}, kWaterTile}}), Section(2, {{{3, 3}, kCoverOnly}})});

class MapSquareRequestTest : public test::LoopbackClientTest {
protected:
    void ServeSquares(const std::map<uint32_t, Bytes>& groups,
                      const std::map<uint32_t, Bytes>& areaFiles = {}) {
        kx9peer::SourceArchive squares{kMapSquareArchive, {}};
        for (const auto& [group, bytes] : groups) {
            kx9peer::SourceGroup g;
            g.id = group;
            g.files[kMapSquareTerrainFile] = bytes;
            squares.groups.push_back(g);
        }
        kx9peer::SourceArchive worldMap{kWorldMapArchive, {}};
        kx9peer::SourceGroup areas;
        areas.id = kSquareAreaGroup;
        areas.files = areaFiles;
        // With no area files given, the area group is still served, holding one empty file 0.
        if (areas.files.empty()) areas.files[0] = {};
        worldMap.groups.push_back(areas);
        Serve({squares, worldMap});
        StartClient();
    }
    const ArchiveDescriptor* Archive(uint32_t id) { return table_->Get(id); }

    SharedRef<MapSquareRequest> Request(int32_t x, int32_t z, const SharedRef<SquareZoneMap>& layout = {}) {
        // Without a layout the request is for the square's own file; with one, the files come from
        // the layout's source squares. The target byte 3 is there to be found again in the load
        // data.
        MapSquareRequestArgs args;
        args.squareX = x;
        args.squareZ = z;
        args.targetByte = 3;
        args.zoneLayout = layout;
        return MakeShared<MapSquareRequest>(Archive(kMapSquareArchive), args, MapSquareMaterials{});
    }
    // Polls once a tick until the answer is not "not yet" or `until` holds.
    template <typename Until>
    LoadStatus PollUntil(MapSquareRequest& request, DefinitionRegistry* registry, Until until) {
        // The last poll's status is what returns, so kNotYet means that `until` held; running out
        // of ticks would return it too, but fails the EXPECT.
        LoadStatus status = LoadStatus::kNotYet;
        EXPECT_TRUE(TickUntil([&] {
            status = request.Poll(client_.get(), registry);
            return status != LoadStatus::kNotYet || until();
        }));
        return status;
    }
};

TEST_F(MapSquareRequestTest, SquareFetchesItsFileAndCollectsIdsPerLevel) {
    ServeSquares({{Group(50, 49), kTwoLevels}});
    auto request = Request(50, 49);
    DefinitionRegistry unready;
    // Stopping on a filled file list is needed here, as the unready registry would keep a wait for
    // a final status from ending.
    const LoadStatus status = PollUntil(*request, &unready, [&] { return !request->Data()->files.empty(); });
    // The registry is not ready: after the fetch and the scan the answer stays not yet.
    EXPECT_EQ(status, LoadStatus::kNotYet);
    EXPECT_EQ(request->Poll(client_.get(), &unready), LoadStatus::kNotYet);
    const MapSquareLoadData& data = *request->Data();
    ASSERT_EQ(data.files.size(), 1u);
    EXPECT_EQ(data.files[0].group, static_cast<int32_t>(Group(50, 49)));
    EXPECT_EQ(data.files[0].bytes.Length(), kTwoLevels.size());
    EXPECT_EQ(data.squareX, 50);
    EXPECT_EQ(data.squareZ, 49);
    EXPECT_EQ(data.target, 3);
    using Ids = std::set<int32_t>;
    EXPECT_EQ(request->BaseIds()[0], (Ids{1, 4, 6}));
    EXPECT_EQ(request->CoverIds()[0], (Ids{2, 8}));
    EXPECT_EQ(request->BaseIds()[1], Ids{});
    EXPECT_EQ(request->CoverIds()[2], (Ids{11}));
    EXPECT_EQ(request->BaseIds()[2], Ids{});
    EXPECT_EQ(request->CoverIds()[3], Ids{});
}

TEST_F(MapSquareRequestTest, ZoneBuiltSquareWaitsForEverySourceAndFailsOnAnyMissing) {
    ServeSquares({{Group(10, 10), Section(0)}, {Group(11, 10), Section(1)}, {Group(12, 10), Section(2)}});
    auto layout = MakeShared<SquareZoneMap>();
    layout->sourceSquares = {{12, 10}, {10, 10}, {11, 10}};
    // No group is served for (40, 40) itself, so the files can come just from the sources, and
    // they must keep the layout's order: groups 1292, 1290, 1291 rather than sorted.
    auto request = Request(40, 40, layout);
    DefinitionRegistry unready;
    PollUntil(*request, &unready, [&] { return !request->Data()->files.empty(); });
    const MapSquareLoadData& data = *request->Data();
    ASSERT_EQ(data.files.size(), 3u);
    EXPECT_EQ(data.files[0].group, static_cast<int32_t>(Group(12, 10)));
    EXPECT_EQ(data.files[1].group, static_cast<int32_t>(Group(10, 10)));
    EXPECT_EQ(data.files[2].group, static_cast<int32_t>(Group(11, 10)));
    EXPECT_EQ(request->BaseIds()[2], std::set<int32_t>{});

    layout = MakeShared<SquareZoneMap>();
    layout->sourceSquares = {{10, 10}, {13, 10}};
    auto missing = Request(41, 40, layout);
    test::CapturedLog log;
    // A condition that stays false leaves a final status as the one way to end the polling.
    EXPECT_EQ(PollUntil(*missing, &unready, [] { return false; }), LoadStatus::kFailed);
    // One of the two sources exists, yet no file is kept: a square is gathered whole or not at
    // all.
    EXPECT_TRUE(missing->Data()->files.empty());
    EXPECT_NE(log.Text().find("map square archive 5 group " + std::to_string(Group(13, 10))),
              std::string::npos)
        << log.Text();
}

TEST_F(MapSquareRequestTest, DamagedSquareFailsAloneWithOneLine) {
    // A level byte of 4 after a whole section: the level table has 0..3.
    const Bytes levelFour = Join({Section(0), Bytes{0x04}});
    // A section cut short in its 100th record.
    const Bytes section = Section(1);
    // 1 + 200 + 1 = 202 bytes: the level byte, 100 whole two-byte records and the attributes byte
    // of the record starting at offset 201.
    const Bytes cut(section.begin(), section.begin() + 1 + 2 * 100 + 1);
    ServeSquares({{Group(1, 1), levelFour}, {Group(2, 1), cut}, {Group(3, 1), kTwoLevels}});
    DefinitionRegistry unready;
    struct Case {
        int32_t x;
        std::string line;
    } cases[] = {
        {1, "map square archive 5 group 129: level byte 4 above 3 at offset 8713"},
        {2, "map square archive 5 group 130: section cut short in the record at offset 201"},
    };
    for (const Case& c : cases) {
        test::CapturedLog log;
        auto request = Request(c.x, 1);
        EXPECT_EQ(PollUntil(*request, &unready, [] { return false; }), LoadStatus::kFailed) << c.line;
        const std::string text = log.Text();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        // A failed square gets exactly one log line; a report repeated by a second poll or another
        // layer would raise the count to 2.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    // The healthy square next to them gathers on.
    auto healthy = Request(3, 1);
    EXPECT_EQ(PollUntil(*healthy, &unready, [&] { return !healthy->Data()->files.empty(); }),
              LoadStatus::kNotYet);
    EXPECT_EQ(healthy->CoverIds()[2], std::set<int32_t>{11});
}

TEST_F(MapSquareRequestTest, ReadyWhenTheRegistryHasNoSuchDefinitions) {
    ServeSquares({{Group(5, 6), kTwoLevels}});
    auto request = Request(5, 6);
    // A ready registry without the tile types: the ids can never arrive, so
    // the square goes on without them rather than waiting for ever.
    DefinitionRegistry registry;
    registry.state = DefinitionRegistry::kReady;
    EXPECT_EQ(PollUntil(*request, &registry, [] { return false; }), LoadStatus::kReady);
    const MapSquareLoadData& data = *request->Data();
    EXPECT_TRUE(data.baseDefinitions.empty());
    EXPECT_TRUE(data.coverDefinitions.empty());
    for (const auto& map : data.levelMaterials) {
        // Each level has a map object even with nothing in it, so users of the load data meet an
        // empty map and not a null one.
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->empty());
    }
    EXPECT_TRUE(request->LoadData());
}

TEST(MapSquareRequestPriorityTest, PriorityFromSelectorRingAndBand) {
    const struct {
        bool selector;
        int32_t ring;
        bool rising;
        int32_t priority;
    } cases[] = {{false, 4, false, 65536}, {true, 0, false, 65548}, {false, 1, false, 65540},
                 {false, 2, false, 65538}, {false, 3, true, 65536}, {true, 5, true, 65542},
                 {false, 9, true, 65534}};
    // The rows fit 65536, plus 8 for the selector, plus 4 for rings 0 and 1 or 2 for rings 2 and
    // 3, less 2 when rising: {true, 5, true} gives 65536 + 8 - 2 = 65542, and {false, 9, true}
    // falls below the base at 65534.
    for (const auto& c : cases)
        EXPECT_EQ(MapSquareRequest::PriorityOf(c.selector, c.ring, c.rising), c.priority)
            << c.selector << " " << c.ring << " " << c.rising;
}

TEST_F(MapSquareRequestTest, AreaTablesAreFetchedDecodedAndKept) {
    ServeSquares({{Group(0, 0), Section(0)}}, {{Group(50, 50), {0x00, 0x00, 0x07, 64}},
                                               {Group(51, 50), {0x00, 0x00, 0x07, 8, 0x00, 0x00, 0x02}}});
    SquareAreaTableList list(client_.get(), Archive(kWorldMapArchive), 1);
    SharedRef<SquareAreaTable> table;
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(TickUntil([&] { return (status = list.Get(table, 50, 50)) != LoadStatus::kNotYet; }));
    ASSERT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(table->uniformId, 7);
    ASSERT_TRUE(TickUntil([&] { return (status = list.Get(table, 51, 50)) != LoadStatus::kNotYet; }));
    ASSERT_EQ(status, LoadStatus::kReady);
    // A second run makes the table mixed, so uniformId turns to -1: the 8 after the first id ends
    // its run, index 7 still reads 7 and index 8 reads 2. The first file's 64 covered the whole
    // table with one id.
    EXPECT_EQ(table->uniformId, -1);
    EXPECT_EQ(table->areaIds[7], 7);
    EXPECT_EQ(table->areaIds[8], 2);
    // A budget of one keeps the last table only.
    EXPECT_EQ(list.Size(), 1u);
    ASSERT_TRUE(TickUntil([&] { return (status = list.Get(table, 9, 9)) != LoadStatus::kNotYet; }));
    EXPECT_EQ(status, LoadStatus::kFailed);
}

// An area file of one level-0 section over tiles (x0, z0)-(x1, z1).
Bytes AreaFile(char name, uint8_t shown, uint16_t x0, uint16_t z0, uint16_t x1, uint16_t z1) {
    // High byte first: 300 = 0x012C becomes 0x01, 0x2C.
    auto u16 = [](uint16_t v) { return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; };
    return Join({{static_cast<uint8_t>(name), 0, 0},
                 {0xFF, 0xFF, 0xFF, 0xFF},
                 {0xFF, 0xFF, 0xFF, 0xFF},
                 {shown, 0, 1, 0},
                 u16(x0),
                 u16(z0),
                 u16(x1),
                 u16(z1),
                 u16(0),
                 u16(0),
                 u16(1),
                 u16(1)});
}
const Bytes kNoLists{0, 0, 0, 0, 1, 1};

class WorldMapDataTest : public MapSquareRequestTest {
protected:
    // Group 0 holds the areas and group 1 their lists, passed separately so that a test can leave
    // out or damage a list without touching its area.
    void ServeAreas(const std::map<uint32_t, Bytes>& areas, const std::map<uint32_t, Bytes>& lists) {
        kx9peer::SourceArchive worldMap{kWorldMapArchive, {}};
        kx9peer::SourceGroup g0, g1;
        g0.id = 0;
        g0.files = areas;
        g1.id = 1;
        g1.files = lists;
        worldMap.groups = {g0, g1};
        Serve({worldMap});
        StartClient();
    }
    LoadStatus Find(WorldMapData& data, SharedRef<WorldMapArea>& out, uint32_t x, uint32_t z) {
        LoadStatus status = LoadStatus::kNotYet;
        EXPECT_TRUE(TickUntil([&] {
            return (status = data.FindArea(out, CoordGrid{0, x, z})) != LoadStatus::kNotYet;
        }));
        return status;
    }
};

TEST_F(WorldMapDataTest, FirstShownAreaHoldingTheTileWins) {
    ServeAreas({{2, AreaFile('H', 0, 100, 100, 200, 200)},
                {5, AreaFile('A', 1, 150, 150, 300, 300)},
                {9, AreaFile('B', 1, 100, 100, 400, 400)}},
               {{2, kNoLists}, {5, kNoLists}, {9, kNoLists}});
    WorldMapData data(client_.get(), Archive(kWorldMapArchive));
    SharedRef<WorldMapArea> area;
    // (120, 120) also lies in area 2, which is hidden, and outside area 5, which starts at 150, so
    // area 9 answers.
    ASSERT_EQ(Find(data, area, 120, 120), LoadStatus::kReady);
    EXPECT_STREQ(area->firstName.CStr(), "B");  // the hidden area is never returned
    ASSERT_EQ(Find(data, area, 300, 150), LoadStatus::kReady);
    EXPECT_EQ(area->areaId, 5);  // on the edge x = x1, and before area 9
    // 401 is one past area 9's edge of 400. The failure also clears the reference left by the find
    // before.
    EXPECT_EQ(Find(data, area, 401, 100), LoadStatus::kFailed);
    EXPECT_FALSE(area);
    EXPECT_EQ(data.AreaCount(), 3u);
}

TEST_F(WorldMapDataTest, NoAreasIsReadyAndStaysUnloaded) {
    ServeAreas({}, {{0, kNoLists}});
    WorldMapData data(client_.get(), Archive(kWorldMapArchive));
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(TickUntil([&] { return (status = data.EnsureLoaded()) != LoadStatus::kNotYet; }));
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(data.AreaCount(), 0u);
    // A filled reference goes in, so the last check proves that a failed find empties it.
    SharedRef<WorldMapArea> area = MakeShared<WorldMapArea>();
    EXPECT_EQ(data.FindArea(area, CoordGrid{0, 10, 10}), LoadStatus::kFailed);
    EXPECT_FALSE(area);
}

TEST_F(WorldMapDataTest, AreaWithoutListOrWithDamagedFileIsLeftOut) {
    // Area 4's list is cut short; area 6 has no list at its position.
    ServeAreas({{1, AreaFile('A', 1, 0, 0, 10, 10)},
                {4, AreaFile('B', 1, 0, 0, 50, 50)},
                {6, AreaFile('C', 1, 0, 0, 90, 90)}},
               {{1, kNoLists}, {4, Bytes{0, 1, 0}}});
    WorldMapData data(client_.get(), Archive(kWorldMapArchive));
    test::CapturedLog log;
    SharedRef<WorldMapArea> area;
    // The rectangles of areas 4 and 6 both cover (40, 40), so the find fails just because those
    // areas were left out.
    EXPECT_EQ(Find(data, area, 40, 40), LoadStatus::kFailed);
    // Dropped areas keep their places as empty references: index 1 is area 4 and index 2 is area
    // 6. Code walking the list must test each entry.
    ASSERT_EQ(data.AreaCount(), 3u);
    EXPECT_TRUE(data.Areas()[0]);
    EXPECT_FALSE(data.Areas()[1]);
    EXPECT_FALSE(data.Areas()[2]);
    EXPECT_NE(log.Text().find("world map archive 23 group 1 file 4"), std::string::npos) << log.Text();
    // Area 1 still answers, even at its far corner, since the edge tiles belong to the area.
    ASSERT_EQ(Find(data, area, 10, 10), LoadStatus::kReady);
    EXPECT_EQ(area->areaId, 1);
}

}  // namespace
}  // namespace kel
