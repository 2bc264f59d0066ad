// The world map's decisions apart from drawing: the tile data and overview
// file from hand-typed bytes, the pattern masks, the zoom of a percentage,
// the area set-up, the screen mapping's inverse, the easing, the drag, the
// bytes of the walk a click sends, the element cache, the label fonts and
// where an element's sprite and flash go, and the wall lines, symbols and
// elements the tile data's objects give.
#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/scenery_definition.h"
#include "gamedata/world_map_encoder.h"
#include "ui/component_factory.h"
#include "ui/special/world_map.h"
#include "world/scene/world_map_data.h"

namespace kel {
namespace {

std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// A cell record with the given 64 tile records after it.
std::vector<uint8_t> CellFile(const std::string& firstTile, int fill = 248) {
    std::vector<uint8_t> out = Hex("00 00 01 31 31 02 03 01");
    const std::vector<uint8_t> first = Hex(firstTile);
    out.insert(out.end(), first.begin(), first.end());
    for (int i = 0; i < 63; ++i) out.push_back(static_cast<uint8_t>(fill));
    return out;
}

struct Tiles {
    std::vector<uint8_t> flags = std::vector<uint8_t>(24 * 24, 0);
    std::vector<WorldMapObject> objects;
    void Decode(const std::vector<uint8_t>& bytes) {
        DecodeWorldMapTiles(bytes.data(), bytes.size(), 3136, 3136, 24, 24, flags, objects);
    }
};

TEST(WorldMapTiles, TileRecordsReadWhatTheirFirstByteNames) {
    struct Case {
        const char* name;
        const char* tile;
        size_t objects;
    };
    const Case cases[] = {
        {"248 has nothing after it", "F8", 0},
        {"250 has nothing after it", "FA", 0},
        {"252 is followed by one compact value", "FC 05", 0},
        {"254 by a compact value and a signed one", "FE 80 10 41", 0},
        {"2 by a signed compact value", "02 41", 0},
        {"0x13: two levels, each a value, a count and its objects", "13 05 01 00 07 0A 85 12 00", 1},
        {"0xF9: a value, a signed compact value, a byte, a count and the objects",
         "F9 05 41 00 02 00 07 0A 80 00 01 00 16", 2},
        {"one level, one object", "11 05 01 00 09 0A", 1},
    };
    for (const Case& c : cases) {
        Tiles t;
        ASSERT_NO_THROW(t.Decode(CellFile(c.tile))) << c.name;
        EXPECT_EQ(t.objects.size(), c.objects) << c.name;
        // The cell of square (49, 49) cell (2, 3), less the origin's cells.
        EXPECT_EQ(t.flags[3 * 24 + 2], 1) << c.name;
    }
}

TEST(WorldMapTiles, AnObjectKeepsItsLevelTileIdAndSignExtendedShape) {
    Tiles t;
    t.Decode(CellFile("13 05 00 81 00 01 00 07 CA"));
    ASSERT_EQ(t.objects.size(), 1u);
    const WorldMapObject& o = t.objects[0];
    EXPECT_EQ(o.level, 1);
    // The first tile of cell (2, 3) of square (49, 49), relative to the origin.
    EXPECT_EQ(o.x, 16);
    EXPECT_EQ(o.z, 24);
    EXPECT_EQ(o.id, 7);
    EXPECT_EQ(o.shape, static_cast<int8_t>(0xCA));
}

TEST(WorldMapTiles, ASquareRecordsFlagBytesAreColumnsAndTheirBitsRows) {
    std::vector<uint8_t> file = Hex("00 00 00 31 31 81 00 00 00 00 00 00 00");
    for (int i = 0; i < 4096; ++i) file.push_back(248);
    Tiles t;
    t.Decode(file);
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(t.flags[size_t(row) * 24], row == 0 || row == 7 ? 1 : 0) << row;
    EXPECT_EQ(t.flags[1], 0);
}

TEST(WorldMapTiles, DataThatEndsEarlyFailsNamingTheOffset) {
    std::vector<uint8_t> file = CellFile("F8");
    file.resize(file.size() - 10);
    Tiles t;
    try {
        t.Decode(file);
        FAIL() << "decoded";
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.Message()).find("world map tile data"), std::string::npos) << e.Message();
    }
}

// The valley's tile data as the builder writes it from the default world:
// every cell of its ground flagged, and the objects the map shows.
TEST(WorldMapTiles, TheDefaultValleysTileDataHoldsItsGroundAndItsWallsAndSymbols) {
    std::vector<kx9peer::SourceArchive> archives;
    gamedata::AddWorldMapGroups(kel::gamedata::kDefaultDataDir, archives);
    const kx9peer::Bytes* file = nullptr;
    for (const auto& a : archives)
        if (a.id == gamedata::kWorldMapTileArchive)
            for (const auto& g : a.groups)
                if (g.name == "Myr Valley") file = &g.files.at(0);
    ASSERT_NE(file, nullptr) << "no tile data named as the valley";
    Tiles t;
    ASSERT_NO_THROW(t.Decode(*file));
    EXPECT_EQ(std::count(t.flags.begin(), t.flags.end(), 1), 24 * 24);
    // Eight fence pieces, four rocks (one at the hill's foot) and seven
    // oaks; the houses and the chimney show nothing of their own.
    std::map<int32_t, int> byLoc;
    for (const WorldMapObject& o : t.objects) ++byLoc[o.id];
    EXPECT_EQ(byLoc, (std::map<int32_t, int>{{1, 7}, {5, 4}, {6, 5}, {8, 3}}));
    // The village's turned fence post at (3243, 3236), relative to the origin.
    const auto post = std::find_if(t.objects.begin(), t.objects.end(), [](const WorldMapObject& o) {
        return o.id == 6 && o.x == 3243 - 3136 && o.z == 3236 - 3136;
    });
    ASSERT_NE(post, t.objects.end());
    EXPECT_EQ(post->shape, 0 | 1 << 6);
    EXPECT_EQ(post->level, 0);
}

TEST(WorldMapOverviewFile, PatternRecordsGoToTheirSquareWithColoursAsRgba) {
    // No picture: the squares come from the map's width alone once one was read.
    WorldMapOverview o;
    o.width = o.height = 128;
    o.squaresX = o.squaresZ = 2;
    // Tile (65, 2) of a 128-wide map: square (1, 0), tile (1, 2) in it.
    const std::vector<uint8_t> file =
        Hex("00000000 00000141 FF102030 80405060 01 41 00001FFF 00000000 00000000 00 01");
    DecodeWorldMapOverview(file.data(), file.size(), 128, o);
    ASSERT_EQ(o.patterns.size(), 4u);
    ASSERT_GE(o.patterns[1].size(), 1u);
    const WorldMapPattern& p = o.patterns[1][0];
    EXPECT_EQ(p.x, 1);
    EXPECT_EQ(p.z, 2);
    EXPECT_EQ(std::vector<uint8_t>(p.colourA, p.colourA + 4), Hex("102030FF"));
    EXPECT_EQ(std::vector<uint8_t>(p.colourB, p.colourB + 4), Hex("40506080"));
    EXPECT_TRUE(p.blend);
    EXPECT_EQ(p.pattern, 0x41);
    // Index 0x1FFF: tile (127, 63), the last of square (1, 0).
    ASSERT_EQ(o.patterns[1].size(), 2u);
    EXPECT_EQ(o.patterns[1][1].x, 63);
    EXPECT_EQ(o.patterns[1][1].z, 63);
    EXPECT_EQ(o.patterns[0].size() + o.patterns[2].size() + o.patterns[3].size(), 0u);
}

TEST(WorldMapOverviewFile, APictureLongerThanTheFileFails) {
    WorldMapOverview o;
    const std::vector<uint8_t> file = Hex("00000010 0102");
    EXPECT_THROW(DecodeWorldMapOverview(file.data(), file.size(), 64, o), KelException);
}

TEST(WorldMapMasks, EverySmallestMaskIsSetAndMaskZeroIsTheLowerTriangle) {
    const WorldMapState state(nullptr);
    const WorldMapMasks& m = state.masks;
    for (int i = 0; i < 32; ++i) EXPECT_EQ(m.Mask(i, 1)[0], 1) << i;
    int set = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t bit = m.Mask(0, 8)[size_t(y) * 8 + size_t(x)];
            set += bit;
            EXPECT_EQ(bit, x <= y ? 1 : 0) << x << "," << y;
        }
    EXPECT_EQ(set, 36);
    // The half-tile shape: five columns at 8 pixels.
    EXPECT_EQ(m.Mask(20, 8)[4], 1);
    EXPECT_EQ(m.Mask(20, 8)[5], 0);
}

// Rows of masks 5, 20 and 31 at every size, as the table gives them.
TEST(WorldMapMasks, EachSizeHoldsItsTablesRows) {
    const WorldMapState state(nullptr);
    auto rows = [&](int32_t mask, int32_t n) {
        std::vector<int32_t> out;
        const std::vector<uint8_t>& m = state.masks.Mask(mask, n);
        EXPECT_EQ(m.size(), size_t(n) * size_t(n)) << mask << " at " << n;
        for (int32_t y = 0; y < n; ++y) {
            int32_t row = 0;
            for (int32_t x = 0; x < n; ++x) row = row << 1 | m[size_t(y * n + x)];
            out.push_back(row);
        }
        return out;
    };
    EXPECT_EQ(rows(5, 8), (std::vector<int32_t>{0xFF, 0x3F, 0x0F, 0x03, 0, 0, 0, 0}));
    EXPECT_EQ(rows(5, 4), (std::vector<int32_t>{0xF, 0x3, 0, 0}));
    EXPECT_EQ(rows(5, 2), (std::vector<int32_t>{0b11, 0b00}));
    EXPECT_EQ(rows(20, 8), (std::vector<int32_t>(8, 0xF8)));
    EXPECT_EQ(rows(20, 4), (std::vector<int32_t>(4, 0xE)));
    EXPECT_EQ(rows(31, 8), (std::vector<int32_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFC, 0xF8}));
    EXPECT_EQ(rows(31, 4), (std::vector<int32_t>{0xF, 0xF, 0xF, 0xE}));
    EXPECT_EQ(rows(31, 2), (std::vector<int32_t>{0b11, 0b11}));
    EXPECT_EQ(rows(24, 2), (std::vector<int32_t>{0b00, 0b10}));
}

TEST(WorldMapStateConstruction, ANewStateStartsWithNoAreaAndItsShapeBuffers) {
    const WorldMapState s(nullptr);
    EXPECT_EQ(s.loadState, 0);
    EXPECT_EQ(s.elementCursor, -1);
    EXPECT_EQ(s.pendingX, -1);
    EXPECT_EQ(s.pendingZ, -1);
    EXPECT_EQ(s.positionX, -1);
    EXPECT_EQ(s.positionZ, -1);
    EXPECT_EQ(s.targetX, -1);
    EXPECT_EQ(s.targetZ, -1);
    EXPECT_EQ(s.width, -1);
    EXPECT_EQ(s.height, -1);
    EXPECT_EQ(s.cellsX, -1);
    EXPECT_EQ(s.cellsZ, -1);
    EXPECT_EQ(s.originX, -1);
    EXPECT_EQ(s.originZ, -1);
    EXPECT_EQ(s.playerX, -1);
    EXPECT_EQ(s.playerZ, -1);
    EXPECT_FLOAT_EQ(s.zoom, 0.8f);
    EXPECT_FLOAT_EQ(s.targetZoom, 0.8f);
    EXPECT_EQ(s.areaId, -1);
    EXPECT_TRUE(s.categoryHidden.empty());
    EXPECT_EQ(s.flashPeriod, 50);
    EXPECT_EQ(s.flashCount, 3);
    EXPECT_TRUE(s.overview.pixels.empty());
    EXPECT_TRUE(s.restrictedView);
    using Points = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(s.triangleBuffer.points, Points(3, {0, 0}));
    EXPECT_EQ(s.triangleBuffer.indices, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(s.quadBuffer.points, Points(4, {0, 0}));
    EXPECT_EQ(s.quadBuffer.indices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
}

// A world map owns the state while it lives: a second one replaces the
// first one's state, and destroying the first then empties the system
// while the second still stands.
TEST(WorldMapStateConstruction, EachWorldMapBuildsAStateAndDestroyingOneTakesWhicheverIsThere) {
    WorldMapSystem system;
    WorldMapSystem::Set(&system);
    WorldMapComponent::Register();
    ComponentRef first = CreateComponent(nullptr, nullptr, 0, 1400);
    ASSERT_TRUE(first);
    ASSERT_TRUE(system.state);
    const WorldMapState* firstState = system.state.get();
    system.state->SetArea(7, 1, 2, true);
    ComponentRef second = CreateComponent(nullptr, nullptr, 0, 1400);
    ASSERT_TRUE(second && system.state);
    EXPECT_NE(system.state.get(), firstState);
    EXPECT_EQ(system.state->pendingX, -1) << "the second world map kept the first one's state";
    first.reset();
    EXPECT_FALSE(system.state) << "the first world map left the state the second installed";
    EXPECT_TRUE(second);
    second.reset();
    EXPECT_FALSE(system.state);
    // An overview makes no state.
    ComponentRef overview = CreateComponent(nullptr, nullptr, 0, 1401);
    EXPECT_TRUE(overview);
    EXPECT_FALSE(system.state);
    overview.reset();
    SetSpecialComponentMaker(1400, nullptr);
    SetSpecialComponentMaker(1401, nullptr);
    WorldMapSystem::Set(nullptr);
}

TEST(WorldMapZoom, PercentagesGiveTheirZooms) {
    const std::pair<int, float> cases[] = {{0, 2.0f},     {25, 2.0f},   {26, 2.08f}, {100, 8.0f},
                                           {199, 15.92f}, {200, 16.0f}, {500, 16.0f}};
    for (auto [p, z] : cases) EXPECT_NEAR(WorldMapZoomForPercent(p), z, 1e-4) << p;
}

// The default world's area: map and game rectangles alike.
SharedRef<WorldMapArea> ValleyArea() {
    SharedRef<WorldMapArea> a = MakeShared<WorldMapArea>();
    a->areaId = 0;
    WorldMapSection s;
    s.level = 0;
    s.world = {3136, 3136, 191, 191};
    s.map = {3136, 3136, 191, 191};
    a->sections.push_back(s);
    a->value = 100;
    a->ComputeBounds();
    return a;
}

TEST(WorldMapArea, GameToMapHoldsTheFarEdgeAndTheLevelsAbove) {
    SharedRef<WorldMapArea> a = ValleyArea();
    a->sections[0].map.x = 100;
    int32_t mx = 0, mz = 0, level = -1, gx = 0, gz = 0;
    EXPECT_TRUE(a->GameToMap(2, 3136 + 191, 3200, mx, mz));
    EXPECT_EQ(mx, 100 + 191);
    EXPECT_EQ(mz, 3200);
    EXPECT_FALSE(a->GameToMap(0, 3136 + 192, 3200, mx, mz));
    EXPECT_TRUE(a->MapToGame(100, 3136, level, gx, gz));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(gx, 3136);
}

class WorldMapStateTest : public ::testing::Test {
protected:
    WorldMapStateTest() : state(nullptr) {
        state.area = ValleyArea();
        state.areaId = 0;
        state.loadState = 1;
    }
    WorldMapState state;
};

TEST_F(WorldMapStateTest, TheAreaOpensOnThePlayerAtItsDefaultZoom) {
    ASSERT_TRUE(state.RunLoadStage(0, 3232, 3236, true));
    EXPECT_EQ(state.originX, 3136);
    EXPECT_EQ(state.width, 192);
    EXPECT_EQ(state.cellsX, 24);
    EXPECT_EQ(state.positionX, 96);
    EXPECT_EQ(state.positionZ, 100);
    EXPECT_EQ(state.targetX, 96);
    EXPECT_FLOAT_EQ(state.zoom, 8.0f);
    EXPECT_EQ(state.coverage.size(), 24u * 24u);
    EXPECT_EQ(state.coverage[0], 1);
}

TEST_F(WorldMapStateTest, ARectanglesCellsRunFromItsFirstCellToThatPlusItsSizePlusOneOverEight) {
    // Rectangles at map (3200 + 8 x column, 3200 + 8 x row) of a map from
    // 3200: the covered cells are columns c0 to c0 + (width + 1) / 8 and
    // rows likewise, upper ends exclusive.
    const struct {
        int32_t column, row, width, height;
        std::vector<std::pair<int32_t, int32_t>> cells;  // column, row
    } cases[] = {
        {2, 3, 6, 6, {}},
        {2, 3, 7, 7, {{2, 3}}},
        {2, 3, 15, 7, {{2, 3}, {3, 3}}},
        {2, 3, 14, 7, {{2, 3}}},
        {2, 3, 7, 15, {{2, 3}, {2, 4}}},
        // Clipped at the map's far edge: the map is 8 cells across.
        {7, 0, 23, 7, {{7, 0}}},
    };
    for (const auto& c : cases) {
        state.area->sections.clear();
        WorldMapSection s;
        s.world = s.map = {3200 + 8 * c.column, 3200 + 8 * c.row, c.width, c.height};
        state.area->sections.push_back(s);
        state.area->mapBounds = {3200, 3200, 63, 63};
        state.loadState = 1;
        state.RunLoadStage(0, 0, 0, false);
        ASSERT_EQ(state.cellsX, 8);
        std::vector<std::pair<int32_t, int32_t>> covered;
        for (int32_t r = 0; r < state.cellsZ; ++r)
            for (int32_t col = 0; col < state.cellsX; ++col)
                if (state.coverage[size_t(r) * size_t(state.cellsX) + size_t(col)])
                    covered.emplace_back(col, r);
        EXPECT_EQ(covered, c.cells) << c.width << " x " << c.height << " at cell " << c.column << ", "
                                    << c.row;
    }
}

TEST_F(WorldMapStateTest, AnAreaWhoseBoundsStartAt100RoundsOutToWholeSquares) {
    state.area->mapBounds = {100, 100, 60, 60};
    state.area->sections.clear();
    state.RunLoadStage(0, 0, 0, false);
    EXPECT_EQ(state.originX, 64);
    EXPECT_EQ(state.width, 128);
}

TEST_F(WorldMapStateTest, APendingCoordinateWinsOverThePlayerAndIsCleared) {
    state.pendingX = 3150;
    state.pendingZ = 3160;
    state.centreOnPending = true;
    state.RunLoadStage(0, 3232, 3236, true);
    EXPECT_EQ(state.positionX, 14);
    EXPECT_EQ(state.positionZ, 24);
    EXPECT_EQ(state.pendingX, -1);
    EXPECT_FALSE(state.centreOnPending);
}

TEST_F(WorldMapStateTest, ZoomAndPositionEaseTowardTheirTargets) {
    state.RunLoadStage(0, 3136, 3136, true);
    state.loadState = 8;
    state.zoom = 4.0f;
    state.targetZoom = 8.0f;
    state.positionX = state.targetX = 0;
    state.targetX = 100;
    std::vector<int32_t> xs;
    int frames = 0;
    for (; frames < 100 && state.positionX != 100; ++frames) {
        state.ReadyUpdate();
        xs.push_back(state.positionX);
        if (frames == 6) {
            EXPECT_NEAR(state.zoom, 7.795f, 1e-2);
        }
        if (frames == 7) {
            EXPECT_FLOAT_EQ(state.zoom, 8.0f);
        }
    }
    EXPECT_EQ(frames, 31);
    EXPECT_EQ((std::vector<int32_t>(xs.begin(), xs.begin() + 6)),
              (std::vector<int32_t>{12, 23, 32, 40, 47, 53}));
}

TEST_F(WorldMapStateTest, AScreenPointMapsBackToItsTileAndOffTheMapToNothing) {
    state.RunLoadStage(0, 3232, 3232, true);
    state.zoom = 4.0f;  // 16 pixels a cell, 2 a tile
    int32_t level = -1, x = 0, z = 0;
    // The centre of an 800 x 600 component at (0, 0) shows the position.
    ASSERT_TRUE(state.ScreenToGame(400, 300, 0, 0, 800, 600, level, x, z));
    EXPECT_EQ(x, 3136 + 96);
    // Row 0's bottom edge lies half a tile below the position's row.
    EXPECT_EQ(z, 3136 + 97);
    ASSERT_TRUE(state.ScreenToGame(420, 300, 0, 0, 800, 600, level, x, z));
    EXPECT_EQ(x, 3136 + 106);
    EXPECT_FALSE(state.ScreenToGame(400 - 96 * 2 - 4, 300, 0, 0, 800, 600, level, x, z));
}

TEST_F(WorldMapStateTest, FlashesCountDownAndEndUnlessForever) {
    state.flashPeriod = 5;
    state.elementFlashes = {{7, 1, 1}, {9, 2, 1}};
    state.TickFlashes(state.elementFlashes);
    ASSERT_EQ(state.elementFlashes.size(), 1u);
    EXPECT_EQ(state.elementFlashes[0].key, 9);
    EXPECT_EQ(state.elementFlashes[0].timer, 5);
    state.flashForever = true;
    state.elementFlashes = {{7, 1, 1}};
    state.TickFlashes(state.elementFlashes);
    EXPECT_EQ(state.elementFlashes.size(), 1u);
    EXPECT_EQ(state.elementFlashes[0].count, 0);
}

// The world map component's input against a host that records the walk.
class RecordingHost : public WorldMapHost {
public:
    WorldMapData* Data() override { return nullptr; }
    DefinitionSource* Source() override { return nullptr; }
    bool RegistryReady() override { return true; }
    LoadStatus FindTileGroup(int32_t, int32_t&) override { return LoadStatus::kFailed; }
    Canvas2D* Canvas() override { return nullptr; }
    void PointerPosition(float& x, float& y) override {
        x = px;
        y = py;
    }
    bool LocalPlayerTile(int32_t& level, int32_t& x, int32_t& z) override {
        level = 0;
        x = z = 3232;
        return true;
    }
    bool SendWalk(const uint8_t bytes[4]) override {
        walks.emplace_back(bytes, bytes + 4);
        return connected;
    }
    int64_t NowMs() override { return now; }
    void RaiseElementTrigger(int32_t trigger, int32_t id, int32_t category, int32_t x, int32_t y) override {
        triggers.push_back({trigger, id, category, x, y});
    }
    bool ClickTeleports() override { return teleports; }
    void FinishMenuPress(int32_t x, int32_t y) override { menuPressesAt.push_back({x, y}); }
    std::vector<std::array<int32_t, 2>> menuPressesAt;
    void Teleport(int32_t level, int32_t x, int32_t z) override { teleported.push_back({level, x, z}); }
    bool teleports = false;
    std::vector<std::array<int32_t, 3>> teleported;
    int64_t now = 0;
    std::vector<std::array<int32_t, 5>> triggers;
    float px = 0, py = 0;
    bool connected = true;
    std::vector<std::vector<uint8_t>> walks;
};

// The load's element stage: it waits for the list and for every definition
// it names, places the list's elements (the restricted ones only when the
// login allows them), and a second element on the same tile of the same
// definition is one element.
class ElementListHost final : public RecordingHost {
public:
    bool RequestAreaElements(MapAreaData& list) override {
        names.push_back(list.groupName);
        if (!listReady) return false;
        list.elements = served;
        list.loaded = true;
        return true;
    }
    bool ShowsRestrictedElements() override { return restricted; }
    bool MapElementLoaded(int32_t id) override { return id != pendingDefinition; }
    bool listReady = false, restricted = false;
    int32_t pendingDefinition = -1;
    std::vector<MapAreaElement> served;
    std::vector<std::string> names;
};

TEST(WorldMapLoad, TheAreaElementStagePlacesTheListOnceItAndItsDefinitionsAreThere) {
    auto element = [](uint32_t x, uint32_t z, int32_t id, uint8_t flag) {
        MapAreaElement e;
        e.coordinate.level = 0;
        e.coordinate.x = x;
        e.coordinate.z = z;
        e.value = id;
        e.flag = flag;
        return e;
    };
    struct Case {
        const char* what;
        bool restricted;
        std::vector<int32_t> ids;
    } cases[] = {{"plain login", false, {3, 4}}, {"restricted shown", true, {3, 4, 9}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElementListHost host;
        host.restricted = c.restricted;
        host.served = {element(3251, 3243, 3, 0), element(3210, 3262, 4, 0), element(3251, 3243, 3, 0),
                       element(3170, 3180, 9, 1)};
        WorldMapState state(&host);
        state.area = ValleyArea();
        state.area->firstName.AppendCString("Myr Valley");
        state.areaId = 0;
        state.loadState = 1;
        ASSERT_TRUE(state.RunLoadStage(0, 3232, 3232, true));
        state.loadState = 4;
        EXPECT_FALSE(state.RunLoadStage(0, 3232, 3232, true)) << "the list is still loading";
        host.listReady = true;
        host.pendingDefinition = 4;
        EXPECT_FALSE(state.RunLoadStage(0, 3232, 3232, true)) << "the farm's definition is still loading";
        EXPECT_TRUE(state.elements.empty());
        host.pendingDefinition = -1;
        ASSERT_TRUE(state.RunLoadStage(0, 3232, 3232, true));
        EXPECT_EQ(state.loadState, 5);
        EXPECT_EQ(host.names.back(), "Myr Valley") << "the list is named as the area";
        std::vector<int32_t> ids;
        for (const WorldMapElement& e : state.elements) ids.push_back(e.definitionId);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(state.elements[0].x, 3251 - state.originX) << "kept relative to the origin";
        EXPECT_EQ(state.elements[0].z, 3243 - state.originZ);
    }
}

class WorldMapInputTest : public ::testing::Test {
protected:
    WorldMapInputTest() : component(nullptr, nullptr, 0, 1400) {
        system.host = &host;
        system.state = std::make_unique<WorldMapState>(&host);
        system.state->area = ValleyArea();
        system.state->areaId = 0;
        system.state->loadState = 1;
        system.state->RunLoadStage(0, 3232, 3232, true);
        system.state->loadState = 8;
        system.state->zoom = system.state->targetZoom = 3.0f;  // 12 pixels a cell
        component.computedWidth = 800;
        component.computedHeight = 600;
        WorldMapSystem::Set(&system);
    }
    ~WorldMapInputTest() override { WorldMapSystem::Set(nullptr); }
    WorldMapState& State() { return *system.state; }
    RecordingHost host;
    WorldMapSystem system;
    WorldMapComponent component;
};

TEST_F(WorldMapInputTest, AClickWalksToTheTileOnceTheButtonIsReleased) {
    host.px = 400;
    host.py = 300;
    component.HandleInput(0, 0, true, true, true, false);
    EXPECT_EQ(system.pressState, 1);
    EXPECT_TRUE(host.walks.empty());
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(system.pressState, 0);
    ASSERT_EQ(host.walks.size(), 1u);
    // Level 0, x 3232, z 3232: P = 0x0328_0CA0 sent as P>>16, P>>24, P, P>>8.
    const uint32_t p = 3232u << 14 | 3232u;
    EXPECT_EQ(host.walks[0],
              (std::vector<uint8_t>{uint8_t(p >> 16), uint8_t(p >> 24), uint8_t(p), uint8_t(p >> 8)}));
    EXPECT_FALSE(system.walkPending);
}

// With the teleport modifier and the login's leave a click teleports to
// the tile under the pointer instead: no walk, and the press is left as it
// was, so the pointer's moves drag nothing.
TEST_F(WorldMapInputTest, AClickWithTheTeleportModifierTeleportsAndLeavesThePressAlone) {
    host.px = 400;
    host.py = 300;
    host.teleports = true;
    component.pressX = component.pressY = -7;
    component.HandleInput(0, 0, true, true, true, false);
    ASSERT_EQ(host.teleported.size(), 1u);
    EXPECT_EQ(host.teleported[0], (std::array<int32_t, 3>{0, 3232, 3232}));
    EXPECT_EQ(system.pressState, 0);
    EXPECT_EQ(component.pressX, -7);
    EXPECT_FALSE(system.walkPending);
    host.px = 460;
    component.HandleInput(0, 0, false, true, true, false);
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_TRUE(host.walks.empty());
    EXPECT_EQ(host.teleported.size(), 1u);
    // Off the map there is nothing to teleport to: the press starts.
    host.px = -5000;
    component.HandleInput(0, 0, true, true, true, false);
    EXPECT_EQ(host.teleported.size(), 1u);
    EXPECT_EQ(system.pressState, 1);
}

// A press that ends where it began finishes the menu's held-back press at
// the press point; one that dragged the map leaves the menu alone.
TEST_F(WorldMapInputTest, APlainClickFinishesTheMenusPressAtItsPressPointAndADragDoesNot) {
    host.px = 400;
    host.py = 300;
    component.HandleInput(0, 0, true, true, true, false);
    EXPECT_TRUE(host.menuPressesAt.empty()) << "finished while the button is down";
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.menuPressesAt, (std::vector<std::array<int32_t, 2>>{{400, 300}}));
    // No press: nothing to close.
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.menuPressesAt.size(), 1u);
    component.HandleInput(0, 0, true, true, true, false);
    host.px = 430;
    component.HandleInput(0, 0, false, true, true, false);
    ASSERT_TRUE(component.dragged);
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.menuPressesAt.size(), 1u) << "a drag finished the menu's press";
}

TEST_F(WorldMapInputTest, TheWalkBytesOfLevel1At3200) {
    component.clickedLevel = 1;
    component.clickedX = 3200;
    component.clickedZ = 3200;
    system.walkPending = true;
    component.HandleInput(0, 0, false, false, false, false);
    ASSERT_EQ(host.walks.size(), 1u);
    EXPECT_EQ(host.walks[0], (std::vector<uint8_t>{0x20, 0x13, 0x80, 0x0C}));
}

TEST_F(WorldMapInputTest, AWalkWithoutAConnectionStaysPending) {
    host.connected = false;
    system.walkPending = true;
    component.HandleInput(0, 0, false, false, false, false);
    EXPECT_TRUE(system.walkPending);
}

TEST_F(WorldMapInputTest, DraggingMovesTheViewByTheTilesUnderThePointer) {
    host.px = 400;
    host.py = 300;
    component.HandleInput(0, 0, true, true, true, false);
    const int32_t x0 = State().positionX, z0 = State().positionZ;
    // 30 pixels left at 1.5 pixels a tile: 20 tiles toward higher x.
    host.px = 370;
    component.HandleInput(0, 0, false, true, true, false);
    EXPECT_EQ(system.pressState, 2);
    EXPECT_EQ(State().positionX, x0 + 20);
    EXPECT_EQ(State().targetX, x0 + 20);
    // One pixel down: z grows by one.
    host.py = 301;
    component.HandleInput(0, 0, false, true, true, false);
    EXPECT_EQ(State().positionZ, z0 + 1);
    // Released: the walk of the first click still goes.
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.walks.size(), 1u);
}

// The pointer over the boxes the last frame drew: entering raises 15 for
// each element, staying raises 17 for the last one only, leaving raises 16;
// an element not shown takes no input.
TEST_F(WorldMapInputTest, ElementsUnderThePointerRaiseTheirEnterStayAndLeaveTriggers) {
    WorldMapState& s = State();
    s.AddElement(3, 0, 10, 10, true);
    s.AddElement(4, 0, 11, 10, true);
    s.AddElement(5, 0, 12, 10, true);
    const int32_t boxes[3][4] = {{100, 100, 20, 20}, {110, 110, 20, 20}, {100, 100, 40, 40}};
    for (size_t i = 0; i < 3; ++i) {
        std::copy(boxes[i], boxes[i] + 4, s.elements[i].box);
        s.elements[i].skip = i == 2;
    }
    host.px = 115;
    host.py = 115;
    component.HandleInput(0, 0, false, false, true, false);
    using T = std::array<int32_t, 5>;
    // The empty default definition while none is loaded: category -1.
    EXPECT_EQ(host.triggers,
              (std::vector<T>{{15, 3, -1, 115, 115}, {15, 4, -1, 115, 115}, {17, 4, -1, 115, 115}}));
    host.triggers.clear();
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.triggers, (std::vector<T>{{17, 4, -1, 115, 115}})) << "entered once";
    host.triggers.clear();
    // On the box's right edge of the first element only.
    host.px = 120;
    host.py = 105;
    component.HandleInput(0, 0, false, false, true, false);
    EXPECT_EQ(host.triggers, (std::vector<T>{{16, 4, -1, 120, 105}, {17, 3, -1, 120, 105}}));
    EXPECT_TRUE(s.elements[0].hovered);
    EXPECT_FALSE(s.elements[1].hovered);
    EXPECT_FALSE(s.elements[2].hovered) << "a skipped element is never under the pointer";
}

// The element cache against a host that holds a few definitions: an
// element shows only with its world-map flag and its conditions met, and
// not while its id, its category or its label size is hidden; a shown one
// stays shown until the cache is refreshed.
class ElementCacheHost final : public RecordingHost {
public:
    SharedRef<Definition> MapElement(int32_t id) override {
        auto it = held.find(id);
        return it != held.end() ? it->second : SharedRef<Definition>{};
    }
    MapElementDefinition& Add(int32_t id) {
        SharedRef<Definition> ref = MakeShared<MapElementDefinition>(nullptr, id);
        held[id] = ref;
        return *DefinitionAs<MapElementDefinition>(ref);
    }
    std::map<int32_t, SharedRef<Definition>> held;
};

class WorldMapElementCacheTest : public ::testing::Test {
protected:
    WorldMapElementCacheTest() : state(&host) {
        state.elementCache.resize(8);
        state.hiddenById.assign(8, 0);
        for (int32_t id : {1, 2, 3, 4, 5}) state.AddElement(id, 0, id, id, true);
    }
    std::vector<int32_t> Shown() {
        std::vector<int32_t> out;
        for (int32_t id = 0; id < 8; ++id)
            if (state.CachedElement(id) != nullptr) out.push_back(id);
        return out;
    }
    ElementCacheHost host;
    WorldMapState state;
};

TEST_F(WorldMapElementCacheTest, OnlyElementsForTheMapWithTheirConditionsMetAndNothingHiddenShow) {
    host.Add(1);
    host.Add(2).flag8 = 0;  // not for the world map
    host.Add(3).value19 = 40;
    MapElementDefinition& labelled = host.Add(4);
    labelled.name = "Farm";
    labelled.value6 = 1;
    // Condition 1 names a variable and there is no store: hidden.
    host.Add(5).condition1.varp = 7;
    state.hiddenById[1] = 0;
    state.categoryHidden[40] = true;
    state.hideLabelSize[1] = true;
    state.RefreshElementCache();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{1}));
    EXPECT_EQ(state.categoryHidden.count(-1), 1u) << "the default category was met and entered";
    EXPECT_FALSE(state.categoryHidden[-1]);

    // Shown ones stay until the refresh; the hidden ones are decided again.
    state.hiddenById[1] = 1;
    state.categoryHidden[40] = false;
    state.hideLabelSize[1] = false;
    state.RefreshElementCache();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{1, 3, 4}));
    state.loadState = 8;
    state.width = state.height = 64;
    state.cacheRefreshMs = 0;
    host.now = 10000;
    state.ReadyUpdate();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{3, 4})) << "the refresh hides the element hidden by id";
    EXPECT_EQ(state.cacheRefreshMs, 10000);
}

TEST_F(WorldMapElementCacheTest, AVariantThatResolvesToNothingIsNotShown) {
    // Every entry -1, the default included: nothing to show.
    MapElementDefinition& chooser = host.Add(1);
    chooser.variants = {-1, -1};
    host.Add(2);
    state.RefreshElementCache();
    EXPECT_EQ(Shown(), (std::vector<int32_t>{2}));
}

// The label fonts come from the configuration's table once each can draw;
// until then the font stage waits.
class FontHost final : public RecordingHost {
public:
    const StartupRecord10* Config() override { return configured ? &config : nullptr; }
    const FontMetrics* LabelFont(int32_t id) override { return id == waitingFor ? nullptr : &metrics; }
    StartupRecord10 config;
    FontMetrics metrics;
    bool configured = true;
    int32_t waitingFor = -1;
};

TEST(WorldMapLoad, TheFontStageTakesTheConfiguredFontsOnceEachCanDraw) {
    FontHost host;
    for (int size = 0; size < 3; ++size)
        for (int band = 0; band < 5; ++band) host.config.table[size][band] = size * 5 + band;
    host.waitingFor = 7;
    WorldMapState state(&host);
    state.area = ValleyArea();
    state.areaId = 0;
    state.loadState = 5;
    EXPECT_FALSE(state.RunLoadStage(0, 3232, 3232, true)) << "font 7 cannot draw yet";
    EXPECT_EQ(state.labelFonts[1][1], 6);
    EXPECT_EQ(state.labelFonts[1][2], -1);
    host.waitingFor = -1;
    ASSERT_TRUE(state.RunLoadStage(0, 3232, 3232, true));
    EXPECT_EQ(state.loadState, 6);
    EXPECT_EQ(state.labelFonts[1][2], 7);
    EXPECT_EQ(state.labelFonts[2][4], 14);
    // A reset keeps the fonts, as a new area needs the same ones.
    state.Reset();
    EXPECT_EQ(state.labelFonts[2][4], 14);

    FontHost bare;
    bare.configured = false;
    WorldMapState unconfigured(&bare);
    unconfigured.area = ValleyArea();
    unconfigured.loadState = 5;
    EXPECT_TRUE(unconfigured.RunLoadStage(0, 0, 0, false)) << "no configuration: no labels, no wait";
    EXPECT_EQ(unconfigured.labelFonts[0][0], -1);
}

TEST(WorldMapDrawing, LabelBandsFollowTheTargetZoom) {
    const std::pair<float, int32_t> cases[] = {{16.0f, 4}, {8.0f, 4}, {7.9f, 3}, {6.0f, 3},
                                               {4.0f, 2},  {3.5f, 1}, {2.0f, 0}, {1.9f, -1}};
    for (const auto& [zoom, band] : cases) EXPECT_EQ(WorldMapLabelBand(zoom), band) << zoom;
}

TEST(WorldMapDrawing, ASpriteSpansItsPointByItsAlignment) {
    struct Case {
        int32_t point, size, alignment, low, high;
    } cases[] = {
        {100, 20, 1, 90, 110},                          // 20 wide, centred
        {200, 10, 2, 190, 200},                         // 10 high, bottom at the point
        {100, 9, 1, 95, 105},                           // an odd size takes a pixel more
        {100, 9, 0, 100, 109},  {100, 9, 3, 100, 100},  // an unknown alignment has no extent
    };
    for (const Case& c : cases) {
        int32_t low = 0, high = 0;
        WorldMapSpan(c.point, c.size, c.alignment, low, high);
        EXPECT_EQ(low, c.low) << c.size << " aligned " << c.alignment;
        EXPECT_EQ(high, c.high) << c.size << " aligned " << c.alignment;
    }
}

TEST(WorldMapDrawing, ASymbolIsSizedByItsSpriteOrByItsLocsFootprint) {
    struct Case {
        const char* what;
        int32_t u, tileX, tileZ;
        bool byLoc;
        int32_t spriteW, spriteH, locX, locZ, rotation;
        std::array<int32_t, 4> rect;
    } cases[] = {
        // 3 of the 5 pixels at 8 pixels a tile, times 0.2857143: 6; raised
        // by its tile row plus one, 40, and half its height less 2.
        {"a 5 x 5 sprite, 64 pixels a cell", 64, 3, 4, false, 5, 5, 1, 1, 0, {123, 459, 6, 6}},
        {"a wider sprite at 16 a cell", 16, 0, 0, false, 30, 16, 1, 1, 2, {99, 496, 16, 8}},
        // Two tiles of 2 pixels high, 3 wide; 35 % of the height higher.
        {"a 3 x 2 loc", 16, 0, 0, true, 5, 5, 3, 2, 0, {99, 497, 6, 4}},
        {"turned a quarter its footprint swaps", 16, 0, 0, true, 5, 5, 3, 2, 1, {99, 495, 4, 6}},
        {"turned twice it does not", 16, 0, 0, true, 5, 5, 3, 2, 2, {99, 497, 6, 4}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorldMapSymbolRect(100, 500, c.u, c.tileX, c.tileZ, c.byLoc, c.spriteW, c.spriteH, c.locX,
                                     c.locZ, c.rotation),
                  c.rect)
            << c.what;
}

TEST(WorldMapDrawing, AFlashRisesToItsMiddleAndFadesAgain) {
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {10, 51}, {25, 127}, {40, 51}, {50, 0}};
    for (const auto& [timer, alpha] : cases) EXPECT_EQ(WorldMapFlashAlpha(timer, 50), alpha) << timer;
    EXPECT_EQ(WorldMapFlashAlpha(3, 0), 0) << "a period of 0 divides nothing";
}

// A closed cell's cover painted into a grid of the cell's pixels: 'g' the
// fill, 'o' the line colour, '.' nothing; triangles are left to their own
// check.
std::vector<std::string> PaintCover(int32_t size, uint8_t bits) {
    std::vector<std::string> rows(size_t(size), std::string(size_t(size), '.'));
    const CoveredCellShapes shapes = CoverCell(0, size, size, bits);
    for (const CoveredCellShapes::Rect& r : shapes.rects)
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) rows[size_t(y)][size_t(x)] = r.line ? 'o' : 'g';
    return rows;
}

TEST(WorldMapDrawing, AClosedCellIsBandedAndLinedTowardItsOpenNeighbours) {
    // A cell of 40 has a band of 10 and lines of 2; one of 8 a band of 2
    // and lines of 1. An open cell above lines the top edge from corner to
    // corner; one to the left the left edge.
    {
        const std::vector<std::string> top = PaintCover(40, 1u << 0);
        for (int32_t x = 0; x < 40; ++x) {
            EXPECT_EQ(top[0][size_t(x)], 'o') << x;
            EXPECT_EQ(top[1][size_t(x)], 'o') << x;
            EXPECT_EQ(top[2][size_t(x)], 'g') << x;
        }
        EXPECT_EQ(top[39], std::string(40, 'g')) << "no line where the cell below is closed";
    }
    {
        const std::vector<std::string> left = PaintCover(8, 1u << 6);
        for (int32_t y = 0; y < 8; ++y) {
            EXPECT_EQ(left[size_t(y)].substr(0, 2), "og") << y;
            EXPECT_EQ(left[size_t(y)][7], 'g') << y;
        }
    }
    // Nothing open around it: one fill over the whole cell.
    const CoveredCellShapes closed = CoverCell(100, 200, 16, 0);
    ASSERT_EQ(closed.rects.size(), 1u);
    EXPECT_EQ(closed.rects[0], (CoveredCellShapes::Rect{100, 184, 16, 16, false}));
    EXPECT_TRUE(closed.polygons.empty());
    // Only the cell above to the left open: a 2 x 2 dot of the line in the
    // corner of a 40 cell, the rest filled.
    const std::vector<std::string> dot = PaintCover(40, 1u << 7);
    EXPECT_EQ(dot[0].substr(0, 3), "oog");
    EXPECT_EQ(dot[1].substr(0, 3), "oog");
    EXPECT_EQ(dot[2].substr(0, 3), "ggg");
    EXPECT_EQ(dot[0][39], 'g');
}

TEST(WorldMapDrawing, OpenCellsAboveAndLeftBevelTheTopLeftCorner) {
    // Cell 40 with its left edge at 0 and its bottom at 40: t 10, f 2.
    const CoveredCellShapes shapes = CoverCell(0, 40, 40, (1u << 0) | (1u << 6));
    ASSERT_EQ(shapes.polygons.size(), 2u) << "only the top-left corner is cut";
    using P = std::vector<std::pair<int32_t, int32_t>>;
    EXPECT_EQ(shapes.polygons[0].points, (P{{0, 10}, {10, 0}, {10, 10}}));
    EXPECT_FALSE(shapes.polygons[0].line);
    EXPECT_EQ(shapes.polygons[1].points, (P{{0, 10}, {10, 0}, {10, 2}, {2, 10}}));
    EXPECT_TRUE(shapes.polygons[1].line);
    // The outer triangle of the corner stays empty: no rectangle there.
    const std::vector<std::string> rows = PaintCover(40, (1u << 0) | (1u << 6));
    EXPECT_EQ(rows[0].substr(0, 10), "..........");
    EXPECT_EQ(rows[5][5], '.');
    // The other corners continue their one open side's line.
    EXPECT_EQ(rows[0].substr(30, 10), "oooooooooo");
    EXPECT_EQ(rows[35].substr(0, 2), "oo");
    EXPECT_EQ(rows[39][39], 'g');
}

TEST(WorldMapDrawing, ACellsOpenNeighboursAreItsBitsClockwiseFromAbove) {
    RecordingHost host;
    WorldMapState state(&host);
    state.cellsX = state.cellsZ = 3;
    state.cellFlags.assign(9, 0);
    // Rows run upward: row 2 is drawn above row 1.
    const struct {
        int32_t column, row, bit;
    } cases[] = {{1, 2, 0}, {2, 2, 1}, {2, 1, 2}, {2, 0, 3}, {1, 0, 4}, {0, 0, 5}, {0, 1, 6}, {0, 2, 7}};
    for (const auto& c : cases) {
        std::fill(state.cellFlags.begin(), state.cellFlags.end(), 0);
        state.cellFlags[size_t(c.row) * 3 + size_t(c.column)] = 1;
        EXPECT_EQ(state.OpenNeighbours(1, 1), 1u << c.bit) << c.column << "," << c.row;
    }
    // Beyond the grid counts as closed.
    std::fill(state.cellFlags.begin(), state.cellFlags.end(), 1);
    EXPECT_EQ(state.OpenNeighbours(0, 0), (1u << 0) | (1u << 1) | (1u << 2));
}

// The tile data's objects against a host that holds a few locs: walls give
// lines by their shape and turn, a loc with a map scene a symbol, a loc
// with a map element for the map an element; a loc still loading holds the
// stage at its object.
class LocHost final : public RecordingHost {
public:
    LoadStatus Loc(int32_t id, SharedRef<Definition>& out) override {
        if (id == pending) return LoadStatus::kNotYet;
        auto it = locs.find(id);
        if (it == locs.end()) return LoadStatus::kFailed;
        out = it->second;
        return LoadStatus::kReady;
    }
    SharedRef<Definition> MapElement(int32_t id) override {
        auto it = elements.find(id);
        return it != elements.end() ? it->second : SharedRef<Definition>{};
    }
    SceneryDefinition& AddLoc(int32_t id) {
        SharedRef<Definition> ref = MakeShared<SceneryDefinition>(nullptr, id);
        locs[id] = ref;
        return *DefinitionAs<SceneryDefinition>(ref);
    }
    MapElementDefinition& AddElement(int32_t id) {
        SharedRef<Definition> ref = MakeShared<MapElementDefinition>(nullptr, id);
        elements[id] = ref;
        return *DefinitionAs<MapElementDefinition>(ref);
    }
    int32_t pending = -1;
    std::map<int32_t, SharedRef<Definition>> locs, elements;
};

class WorldMapObjectsTest : public ::testing::Test {
protected:
    WorldMapObjectsTest() : state(&host) {
        state.area = ValleyArea();
        state.areaId = 0;
        state.loadState = 1;
        state.RunLoadStage(0, 3232, 3232, true);
    }
    // An object of a loc at a tile relative to the origin, shape | turn << 6.
    void Place(int32_t loc, int32_t x, int32_t z, int32_t shape, int32_t turn, int32_t level = 0) {
        state.objects.push_back(WorldMapObject{level, x, z, loc, static_cast<int8_t>(shape | turn << 6)});
    }
    const std::vector<WorldMapLine>& Lines(int32_t x, int32_t z) {
        return state.cellLines[size_t(z / 8) * size_t(state.cellsX) + size_t(x / 8)];
    }
    const std::vector<WorldMapIcon>& Icons(int32_t x, int32_t z) {
        return state.cellIcons[size_t(z / 8) * size_t(state.cellsX) + size_t(x / 8)];
    }
    LocHost host;
    WorldMapState state;
};

TEST_F(WorldMapObjectsTest, WallsGiveTheLinesOfTheirShapeAndTurn) {
    host.AddLoc(6);
    struct Case {
        const char* what;
        int32_t shape, turn;
        std::vector<std::array<float, 4>> lines;
    };
    // At tile offset (2, 5): x0 0.25, x1 0.375, z0 0.625, z1 0.75.
    const Case cases[] = {
        {"straight, west side", 0, 0, {{0.25f, 0.625f, 0.25f, 0.75f}}},
        {"straight, turned once: north side", 0, 1, {{0.25f, 0.75f, 0.375f, 0.75f}}},
        {"straight, east side", 0, 2, {{0.375f, 0.625f, 0.375f, 0.75f}}},
        {"straight, south side", 0, 3, {{0.25f, 0.625f, 0.375f, 0.625f}}},
        {"corner, west and north", 2, 0, {{0.25f, 0.625f, 0.25f, 0.75f}, {0.25f, 0.75f, 0.375f, 0.75f}}},
        {"corner, north and east", 2, 1, {{0.25f, 0.75f, 0.375f, 0.75f}, {0.375f, 0.75f, 0.375f, 0.625f}}},
        {"corner, east and south", 2, 2, {{0.375f, 0.625f, 0.375f, 0.75f}, {0.25f, 0.625f, 0.375f, 0.625f}}},
        {"corner, south and west", 2, 3, {{0.25f, 0.625f, 0.375f, 0.625f}, {0.25f, 0.625f, 0.25f, 0.75f}}},
        {"diagonal", 9, 0, {{0.25f, 0.625f, 0.375f, 0.75f}}},
        {"diagonal turned", 9, 1, {{0.375f, 0.625f, 0.25f, 0.75f}}},
        {"diagonal turned twice", 9, 2, {{0.25f, 0.625f, 0.375f, 0.75f}}},
        {"diagonal turned thrice", 9, 3, {{0.375f, 0.625f, 0.25f, 0.75f}}},
        {"the corner of shape 3 draws nothing", 3, 0, {}},
        {"nor does a plain object", 10, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto& lines : state.cellLines) lines.clear();
        Place(6, 8 * 4 + 2, 8 * 7 + 5, c.shape, c.turn);
        ASSERT_TRUE(state.ProcessObjects());
        const std::vector<WorldMapLine>& got = Lines(8 * 4 + 2, 8 * 7 + 5);
        ASSERT_EQ(got.size(), c.lines.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ((std::array<float, 4>{got[i].x0, got[i].z0, got[i].x1, got[i].z1}), c.lines[i]) << i;
            EXPECT_EQ(got[i].colour, 0xCCCCCCFFu);
        }
    }
}

TEST_F(WorldMapObjectsTest, AWallThePlayerWorksIsRedAndALocWithAMapSceneIsASymbolNotAWall) {
    host.AddLoc(2).interactivity = 1;
    SceneryDefinition& rock = host.AddLoc(5);
    rock.value102 = 0;
    SceneryDefinition& tree = host.AddLoc(1);
    tree.value102 = 3;
    tree.flag97 = 1;
    tree.byte101 = 3;
    tree.flag105 = 1;
    Place(2, 10, 10, 0, 1);
    Place(5, 11, 12, 0, 2);
    Place(1, 13, 14, 10, 2);
    ASSERT_TRUE(state.ProcessObjects());
    ASSERT_EQ(Lines(10, 10).size(), 1u);
    EXPECT_EQ(Lines(10, 10)[0].colour, 0xCC0000FFu);
    const std::vector<WorldMapIcon>& icons = Icons(10, 10);
    ASSERT_EQ(icons.size(), 2u) << "both symbols lie in cell (1, 1)";
    EXPECT_EQ(icons[0].mapScene, 0);
    EXPECT_EQ(icons[0].loc, 5);
    EXPECT_EQ(icons[0].rotation, 0) << "a loc that does not turn its symbol keeps it upright";
    EXPECT_EQ(icons[0].tileX, 3);
    EXPECT_EQ(icons[0].tileZ, 4);
    EXPECT_EQ(icons[1].mapScene, 3);
    EXPECT_EQ(icons[1].rotation, 1) << "turned twice, plus its offset of three";
    EXPECT_EQ(icons[1].flags, 1);
    EXPECT_EQ(icons[1].x, 13);
    EXPECT_EQ(icons[1].z, 14);
    EXPECT_EQ(Lines(11, 12).size(), 1u) << "the wall of the door alone";
}

TEST_F(WorldMapObjectsTest, ALocStillLoadingHoldsTheStageAtItsObjectAndElementsArePlacedOnce) {
    host.AddLoc(6);
    SceneryDefinition& house = host.AddLoc(4);
    house.value107 = 3;
    host.AddElement(3);
    host.AddLoc(8).value107 = 5;
    host.AddElement(5).flag8 = 0;  // not for the world map
    Place(6, 20, 20, 0, 0);
    Place(4, 30, 31, 10, 0);
    Place(4, 30, 31, 10, 1);
    Place(8, 40, 41, 10, 0);
    Place(77, 42, 41, 0, 0);  // no such loc: nothing
    host.pending = 4;
    EXPECT_FALSE(state.ProcessObjects());
    EXPECT_EQ(state.nextObject, 1u);
    EXPECT_EQ(Lines(20, 20).size(), 1u);
    host.pending = -1;
    ASSERT_TRUE(state.ProcessObjects());
    EXPECT_EQ(Lines(20, 20).size(), 1u) << "the wall before the wait was not added again";
    ASSERT_EQ(state.elements.size(), 1u) << "two objects of one element on one tile are one element";
    EXPECT_EQ(state.elements[0].definitionId, 3);
    EXPECT_EQ(state.elements[0].x, 30);
    EXPECT_EQ(state.elements[0].z, 31);
    EXPECT_TRUE(Lines(42, 41).empty());
}

}  // namespace
}  // namespace kel
