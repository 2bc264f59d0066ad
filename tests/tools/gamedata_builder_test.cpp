// The game-data builder's encoders against bytes typed from the file formats'
// field tables, its source reading, and the default set kept in the repo.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include "build_paths.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "gamedata/game_data_source.h"
#include "gamedata/record_encoders.h"
#include "gamedata/script_groups.h"
#include "peer_test_util.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using kx9peer::testing::Hex;
using kx9peer::testing::ReadBytes;
using kx9peer::testing::RunShell;
using kx9peer::testing::TempDir;

using test::Parse;

std::string HexOf(const Bytes& b) {
    return Hex(b.data(), b.size());
}

TEST(GameDataEncodersTest, StartupRecordsMatchTheirOpcodeTables) {
    struct Case {
        int32_t group;
        const char* source;
        const char* hex;
    };
    const Case cases[] = {
        {1, R"({"value1": 3, "value10": 12})",
         "010003"
         "0A000C"
         "00"},
        {4, R"({"value1": 65535})", "01FFFF00"},
        {12, R"({"first": -1, "second": 65536})",
         "01"
         "7FFF"
         "80010000"
         "00"},
        {12, R"({"first": 32766})",
         "01"
         "7FFE"
         "7FFF"
         "00"},
        {6, R"({"kinds": [0, 2, 2], "kindOffsets": [-1, 0, 4], "value3": 4, "list5": [9]})",
         "0103000202"
         "0304"
         "050109"
         "07000105"
         "00"},
        {10, R"({"colour2": 287454020, "table": [[1, 2], [3], [null, null, null, null, 4]]})",
         "0244112233"
         "640001"
         "6C0002"
         "650003"
         "860004"
         "00"},
        {3, R"({"pairCount": 6})",
         "0306"
         "00"},
        {3, R"({"pairs": [[-1, 5], [1, -32768]]})",
         "0302"
         "01"
         "FFFF0005"
         "00018000"
         "00"},
        {3,
         R"({"flag4": false, "flag16": true, "value12": [65535, 1], "value5": 1049091, "value20": [7, 9]})",
         "04"
         "05100203"
         "0CFFFF0001"
         "10"
         "14000709"
         "00"},
        {3, R"({"ids22": {"a": [1, -1], "signed": [-2, 5], "b": [40000]}})",
         "16"
         "0001"
         "7FFF"
         "7FFF7FFF7FFF7FFF"
         "FE05"
         "80009C40"
         "7FFF7FFF7FFF7FFF7FFF7FFF"
         "00"},
        {7,
         R"({"binding1": {"kind": 0, "a": -1, "b": 2, "keys": [81]}, "binding2": {"kind": 1, "a": 3, "b": 1},
                "heldKeys5": [81, 82], "discarded8": {"kind": 7}, "flag11": true, "value12": 256})",
         "0100FF020151"
         "02010301"
         "05025152"
         "0807"
         "0B"
         "0C00000100"
         "00"},
        {9, R"({"tables": {"count": 2, "replace": {"1": [10, 20, 30]}},
                "curves": [{"slot": 1, "levelLimit": 99, "capped": true, "capLevel": 99, "last": 1},
                           {"slot": 0, "levelLimit": 5, "capped": true, "capLevel": 2, "table": 1, "levelBase": 0}]})",
         "0202"
         "010003"
         "0000000A"
         "00000014"
         "0000001E"
         "FF"
         "0102"
         "010063036301"
         "0000050F02010000"
         "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(HexOf(EncodeStartupRecord(c.group, Parse(c.source))), c.hex);
    }
}

TEST(GameDataEncodersTest, RecordThreeTableWritesTenEntriesOfFourLists) {
    Bytes out = EncodeStartupRecord(3, Parse(R"({"table7": [{"values": [1, 2], "lists": [[10, 11]]}]})"));
    ASSERT_EQ(out.size(), 1u + 160 + 4 + 1);
    EXPECT_EQ(Hex(out.data(), 13),
              "07"
              "0001"
              "0002"
              "000A"
              "000B"
              "0002"
              "0000");
    EXPECT_EQ(out.back(), 0);
}

// Face colours in a table are written as their hue, saturation and
// lightness; a value that is neither a number nor that form is refused.
TEST(GameDataEncodersTest, RecordThreeTableTakesFaceColoursAsHsl) {
    Bytes out = EncodeStartupRecord(
        3,
        Parse(R"({"table7": [{"values": ["hsl 42 5 50"], "lists": [["hsl 0 7 100", 3, "hsl 63 7 127"]]}]})"));
    ASSERT_EQ(out.size(), 1u + 160 + 6 + 1);
    // 42 << 10 | 5 << 7 | 50 = 0xAAB2; 7 << 7 | 100 = 0x03E4; all bits = 0xFFFF
    EXPECT_EQ(Hex(out.data(), 15),
              "07"
              "AAB2"
              "0003"
              "03E4"
              "0003"
              "FFFF"
              "0000"
              "0000");
    for (const char* bad :
         {R"("hsl 64 0 0")", R"("hsl 1 8 0")", R"("hsl 1 2")", R"("rgb 1 2 3")", R"("hsl 1 2 3 4")"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(EncodeStartupRecord(3, Parse(std::string(R"({"table7": [{"values": [)") + bad + "]}]}")),
                     SourceError);
    }
}

TEST(GameDataEncodersTest, FontMetricsLayOutAtTheirOffsets) {
    Bytes plain = EncodeFontMetrics(Parse(R"({"widths": {"all": 6, "65": 7}, "heights": 9, "tops": {"65": 2},
        "headerValues": [12, 256], "x": {"all": 0, "step": 8}, "y": {"65": 65534}, "baseline": 11,
        "metrics": [1, 2, 10, 3]})"));
    ASSERT_EQ(plain.size(), 1804u);
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[1], 0);
    EXPECT_EQ(plain[2 + 64], 6);
    EXPECT_EQ(plain[2 + 65], 7);
    EXPECT_EQ(plain[258 + 65], 9);
    EXPECT_EQ(plain[514 + 65], 2);
    EXPECT_EQ(Hex(&plain[770], 4), "000C0100");
    EXPECT_EQ(Hex(&plain[774 + 2 * 65], 2), "0208");  // 65 x 8
    EXPECT_EQ(Hex(&plain[1286 + 2 * 65], 2), "FFFE");
    EXPECT_EQ(Hex(&plain[1798], 6), "0B01020A0301");

    Bytes kerned = EncodeFontMetrics(Parse(R"({"heights": {"65": 2, "32": 3}, "scale": 2,
        "kerning": {"left": {"65": [1, 1]}, "right": {"all": [1, -1, 5]}}})"));
    ASSERT_EQ(kerned.size(), 1803u + 2 * 5);
    EXPECT_EQ(kerned[1], 1);
    // Left: the space's three rows, then A's; right: the "all" list cut to each height.
    EXPECT_EQ(Hex(&kerned[1798], 10),
              "0000000101"
              "01FF0501FF");
    EXPECT_EQ(kerned.back(), 2);
}

TEST(GameDataEncodersTest, OpcodeStreamFields) {
    Bytes out = EncodeOpcodeStream(Parse(R"([{"op": 2, "fields": [["string", "Oak"], ["u16", 513]]},
        {"op": 4, "fields": [["i8", -1], ["smart", 200], ["smart", 5], ["i32", -2], ["u24", 65536], ["hex", "ABCD"]]},
        {"op": 9}])"));
    EXPECT_EQ(HexOf(out),
              "02"
              "4F616B00"
              "0201"
              "04"
              "FF"
              "80C8"
              "05"
              "FFFFFFFE"
              "010000"
              "ABCD"
              "09"
              "00");
}

TEST(GameDataEncodersTest, WrongSourcesNameTheirKey) {
    const struct {
        int32_t group;
        const char* source;
        const char* key;
    } cases[] = {
        {1, R"({"value2": 1})", "value2"},
        {4, R"({"value1": 70000})", "value1"},
        {6, R"({"kindOffsets": [1]})", "kindOffsets"},
        {3, R"({"pairCount": 2, "pairs": [[1, 2]]})", "pairs"},
        {2, R"({})", "group 2"},
    };
    for (const auto& c : cases) {
        try {
            EncodeStartupRecord(c.group, Parse(c.source));
            ADD_FAILURE() << c.source << " was accepted";
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos) << e.what();
        }
    }
}

TEST(GameDataSourceTest, FilesGroupsAndDamage) {
    auto archive = ReadArchiveSource(Parse(R"({"groups": [
        {"id": 4, "files": [{"id": 0, "opcodes": []}, {"id": 3, "hex": "0102", "append": "FF"}]},
        {"id": 1, "name": "font", "text": "ab"},
        {"ids": [6, 7], "fill": {"size": 5}},
        {"id": 9, "opcodes": [{"op": 1, "fields": [["u32", 1]]}], "truncate": 2}]})"),
                                     13);
    ASSERT_EQ(archive.groups.size(), 5u);
    EXPECT_EQ(archive.groups[0].id, 1u);
    EXPECT_EQ(archive.groups[0].name, "font");
    EXPECT_EQ(HexOf(archive.groups[1].files.at(3)), "0102FF");
    EXPECT_EQ(HexOf(archive.groups[1].files.at(0)), "00");
    EXPECT_EQ(archive.groups[2].files.at(0).size(), 5u);
    EXPECT_NE(archive.groups[2].files.at(0), archive.groups[3].files.at(0));
    EXPECT_EQ(HexOf(archive.groups[4].files.at(0)), "01000000");
    EXPECT_THROW(
        ReadArchiveSource(Parse(R"({"groups": [{"id": 1, "text": "a"}, {"id": 1, "text": "b"}]})"), 2),
        SourceError);
    EXPECT_THROW(ReadArchiveSource(Parse(R"({"groups": [{"id": 1, "startup": {}}]})"), 2), SourceError);
}

TEST(GameDataSourceTest, DefaultSetCoversTheRegistrysStartUp) {
    auto archives = ReadGameDataSource(kel::gamedata::kDefaultDataDir);
    std::set<uint32_t> ids;
    for (const auto& a : archives) ids.insert(a.id);
    for (uint32_t polled : {2, 16, 17, 18, 19, 20, 21, 22, 28, 13, 12, 3, 8, 24, 25, 27, 29, 26})
        EXPECT_TRUE(ids.count(polled)) << "archive " << polled;
    for (const auto& a : archives) {
        if (a.id == 28) {
            std::set<uint32_t> groups;
            for (const auto& g : a.groups) groups.insert(g.id);
            EXPECT_EQ(groups, (std::set<uint32_t>{1, 3, 4, 6, 7, 9, 10, 12}));
        }
        if (a.id == 13) {
            bool kerned = false;
            for (const auto& g : a.groups) kerned |= g.files.at(0)[1] == 1;
            EXPECT_TRUE(kerned) << "no font with kerning";
        }
        if (a.id == 2) {
            std::set<uint32_t> groups;
            for (const auto& g : a.groups) groups.insert(g.id);
            for (uint32_t type : {11, 41, 40, 5, 69, 66, 67, 62, 65, 61, 60, 80, 32, 1,
                                  4,  46, 72, 3, 36, 34, 35, 77, 31, 29, 76, 33, 83})
                EXPECT_TRUE(groups.count(type)) << "type " << type;
        }
    }
}

TEST(GameDataSourceTest, TheLoopbackWorldsNpcsAndSpotEffectAsTyped) {
    // The wanderers of the loopback game server: the guard's models recoloured.
    const std::string villager =
        "010307D007D107D2"              // models 2000, 2001, 2002
        "0256696C6C6167657200"          // "Villager"
        "1E54616C6B2D746F00"            // option 1 "Talk-to"
        "2803004656A80028199E003E1A1E"  // tunic, trousers, hair
        "3C010834"                      // head view 2100
        "860003FFFF0008FFFF10"          // loops: standing, walking; 16 tiles
        "8CC8"                          // at volume 200
        "A802"                          // heard fully within 2 tiles
        "B5000100"                      // picked by its screen box
        "00";
    const std::string farmer =
        "010307D007D107D2"
        "024661726D657200"  // "Farmer"
        "1E54616C6B2D746F00"
        "2802004626370028A21E"  // straw tunic, blue trousers
        "3C010834"
        "8E0004"  // the farm's map element
        "00";
    std::map<std::pair<uint32_t, uint32_t>, std::string> found;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        for (const auto& g : a.groups)
            for (const auto& [id, bytes] : g.files)
                if ((a.id == 18 && g.id == 0 && id >= 4) || (a.id == 21 && g.id == 0 && id == 3))
                    found[{a.id, id}] = HexOf(bytes);
    EXPECT_EQ(found[std::make_pair(18u, 4u)], villager);
    EXPECT_EQ(found[std::make_pair(18u, 5u)], farmer);
    // A sparkle that plays its turn, sequence 10, once, so that it ends.
    EXPECT_EQ(found[std::make_pair(21u, 3u)],
              "01000702000A"
              "00");
}

// What the minimap shows of the valley beyond its terrain: the oak's map
// scene, the tree symbol tinted green; the farmers' map element, the farm
// icon; and the sprite store's fifth slot, the edge arrows.
TEST(GameDataSourceTest, TheMinimapsSceneIconAndArrowsAsTyped) {
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> found;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        for (const auto& g : a.groups)
            for (const auto& [id, bytes] : g.files) found[{a.id, g.id, id}] = HexOf(bytes);
    EXPECT_EQ(found[std::make_tuple(2u, 34u, 3u)],
              "010021"    // sprite 33
              "0240C040"  // green tint
              "00");
    EXPECT_EQ(found[std::make_tuple(2u, 36u, 4u)].substr(0, 18),
              "010022"         // sprite 34
              "034661726D00")  // "Farm"
        << "the farm's icon and label (its world map looks: below)";
    const std::string oak = found[std::make_tuple(16u, 0u, 1u)];
    EXPECT_NE(oak.find("660003"), std::string::npos) << "the oak names map scene 3: " << oak;
    const std::string record3 = found[std::make_tuple(28u, 3u, 0u)];
    // Opcode 22's first six big smarts: slots 0 to 5, the world texts' font
    // in slot 2 (the plain font, 0), the click marker in slot 3, the arrows
    // in slot 4.
    EXPECT_NE(record3.find("16"
                           "0001"
                           "0002"
                           "0000"
                           "0024"
                           "0023"
                           "0020"),
              std::string::npos)
        << record3;
}

// The valley's elements on the world map: the house labelled in white at
// label size 0, the farm in yellow at size 1 on a dark box with a grey rim;
// and the configuration of start-up record 10: labels drawn with a black
// shadow, size 0 in the plain font (0), sizes 1 and 2 in the bold one (1)
// from the middle zoom bands up.
TEST(GameDataSourceTest, TheWorldMapsLabelsAndTheirFontsAsTyped) {
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::string> found;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        for (const auto& g : a.groups)
            for (const auto& [id, bytes] : g.files) found[{a.id, g.id, id}] = HexOf(bytes);
    EXPECT_EQ(found[std::make_tuple(2u, 36u, 3u)],
              "01001F"          // sprite 31
              "03486F75736500"  // label "House"
              "04FFFFFF"        // in white
              "0A4C6F6F6B00"    // option 1 "Look"
              "0C4B6E6F636B00"  // option 3 "Knock"
              "11486F75736500"  // named "House" in menus
              "00");
    EXPECT_EQ(found[std::make_tuple(2u, 36u, 4u)],
              "010022"        // sprite 34
              "034661726D00"  // label "Farm"
              "04FFE080"      // in yellow
              "0601"          // label size 1
              "114661726D00"  // named "Farm"
              "15FFCCCCCC"    // outline, ARGB
              "16C0000000"    // background, ARGB
              "00");
    const std::string record10 = found[std::make_tuple(28u, 10u, 0u)];
    EXPECT_NE(record10.find("03FF000000"), std::string::npos) << "black label shadow: " << record10;
    EXPECT_NE(record10.find("640000"
                            "6C0000"
                            "740000"
                            "7C0000"
                            "840000"
                            "650000"
                            "6D0000"
                            "750001"
                            "7D0001"
                            "850001"
                            "660001"
                            "6E0001"
                            "760001"
                            "7E0001"
                            "860001"
                            "00"),
              std::string::npos)
        << record10;
}

// The shield the loopback server dresses the test account in: worn model
// 1220 on both body types, moved onto the left arm by (180, 480, 0).
TEST(GameDataSourceTest, TheWornShieldAsTyped) {
    const std::string shield =
        "0104C4"                          // ground model 1220
        "02576F6F64656E20736869656C6400"  // "Wooden shield"
        "04044C"                          // picture zoom 1100
        "0C00000028"                      // cost 40
        "1704C4"
        "1904C4"  // worn models of body types 0 and 1
        "23576965"
        "6C6400"
        "2744726F7000"  // "Wield", "Drop"
        "7D2D7800"
        "7E2D7800"  // offsets 45, 120, 0 (in fours)
        "00";
    std::string found;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        for (const auto& g : a.groups)
            for (const auto& [id, bytes] : g.files)
                if (a.id == 19 && g.id == 0 && id == 5) found = HexOf(bytes);
    EXPECT_EQ(found, shield);
}

// The health bar and the hitmark the loopback server puts over actors: the
// bar's green fill over its red back, 300 cycles, fading from 250; the red
// splat with the number in the bold font, 100 cycles, fading from 80.
TEST(GameDataSourceTest, TheHealthBarAndHitmarkAsTyped) {
    const std::string bar =
        "0201"    // order 1
        "05012C"  // stays 300
        "07001C"
        "08001D"  // fill sprite 28, back sprite 29
        "0B00FA"  // fades from 250
        "00";
    const std::string mark =
        "010001"      // font 1
        "02FFFFFF"    // white text
        "05001B"      // middle sprite 27
        "0800253100"  // "%1"
        "090064"      // 100 cycles
        "0DFFFD"      // text 3 up
        "0E0050"      // fades from 80
        "00";
    std::map<std::pair<uint32_t, uint32_t>, std::string> found;
    for (const auto& a : ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        for (const auto& g : a.groups)
            for (const auto& [id, bytes] : g.files)
                if (a.id == 2 && (g.id == 72 || g.id == 46) && id == 3) found[{g.id, id}] = HexOf(bytes);
    EXPECT_EQ(found[std::make_pair(72u, 3u)], bar);
    EXPECT_EQ(found[std::make_pair(46u, 3u)], mark);
}

TEST(GameDataSourceTest, ToolOutputIsWhatKx9BuildDataReads) {
    TempDir dir;
    const std::string tools = kel::test_paths::kToolsDir;
    ASSERT_EQ(RunShell(tools + "/myr-build-gamedata --in " + std::string(kel::gamedata::kDefaultDataDir) +
                       " --out " + (dir / "source") + " --seeds " + (dir / "seeds")),
              0);
    auto archives = ReadGameDataSource(kel::gamedata::kDefaultDataDir);
    auto read = kx9peer::ReadSourceFolder(dir / "source");
    // The folder reader walks in directory order.
    std::sort(read.begin(), read.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    for (auto& a : read)
        std::sort(a.groups.begin(), a.groups.end(), [](const auto& x, const auto& y) { return x.id < y.id; });
    ASSERT_EQ(read.size(), archives.size());
    for (size_t a = 0; a < archives.size(); ++a) {
        ASSERT_EQ(read[a].groups.size(), archives[a].groups.size()) << "archive " << archives[a].id;
        for (size_t g = 0; g < archives[a].groups.size(); ++g)
            EXPECT_EQ(read[a].groups[g].files, archives[a].groups[g].files)
                << "archive " << archives[a].id << " group " << archives[a].groups[g].id;
    }
    Bytes seed = ReadBytes(dir / "seeds/startup_1");
    ASSERT_FALSE(seed.empty());
    EXPECT_EQ(seed[0], 1);  // the selector of group 1
    ASSERT_EQ(RunShell(tools + "/kx9-build-data --in " + (dir / "source") + " --out " + (dir / "data") +
                       " --key " + (dir / "key.pem") + " --new-key --type mixed >/dev/null 2>&1"),
              0);
    EXPECT_FALSE(ReadBytes(dir / "data/255/28").empty());  // archive 28's index
}

}  // namespace
}  // namespace kel::gamedata

namespace kel::gamedata {
namespace {

// A script's ".trigger" line names its group by the trigger's key, so that
// the client finds it for that trigger and subject; a bad line is refused.
TEST(ScriptGroupsTest, ATriggerLineGivesTheGroupItsTriggerKeyAsNameHash) {
    const kx9peer::testing::TempDir temp;
    const std::string dir = temp.Path();
    std::filesystem::create_directories(dir + "/scripts");
    std::ofstream(dir + "/scripts/3-bound.myrs") << ".name \"bound\"\n.trigger 24 11\n    Return\n";
    std::ofstream(dir + "/scripts/4-plain.myrs") << ".name \"plain\"\n    Return\n";
    std::vector<kx9peer::SourceArchive> archives;
    AddScriptGroups(dir, archives);
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_EQ(archives[0].groups.size(), 2u);
    ASSERT_TRUE(archives[0].groups[0].nameHash);
    EXPECT_EQ(*archives[0].groups[0].nameHash, 24 | 11 << 10);
    EXPECT_FALSE(archives[0].groups[1].nameHash);
    // The line is gone from what was assembled: the same text without it.
    std::ofstream(dir + "/scripts/3-bound.myrs") << ".name \"bound\"\n\n    Return\n";
    std::vector<kx9peer::SourceArchive> again;
    AddScriptGroups(dir, again);
    EXPECT_EQ(again[0].groups[0].files.at(0), archives[0].groups[0].files.at(0));
    for (const char* bad : {".trigger 1024 1", ".trigger 24", ".trigger 24 65536"}) {
        std::ofstream(dir + "/scripts/3-bound.myrs") << ".name \"bound\"\n" << bad << "\n    Return\n";
        std::vector<kx9peer::SourceArchive> refused;
        EXPECT_THROW(AddScriptGroups(dir, refused), SourceError) << bad;
    }
}

}  // namespace
}  // namespace kel::gamedata
