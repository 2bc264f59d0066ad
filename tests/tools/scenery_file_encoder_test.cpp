// The scenery part of the map builder against bytes typed from the scenery
// object file's layout, its text source and the default world's village.
#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <algorithm>

#include "gamedata/record_encoders.h"
#include "gamedata/scenery_file_encoder.h"
#include "peer_test_util.h"

namespace kel::gamedata {
namespace {

using kx9peer::testing::Hex;

std::string FileHex(const std::string& source) {
    const kx9peer::Bytes out = EncodeSceneryFile(ReadScenerySource(source));
    return Hex(out.data(), out.size());
}

TEST(SceneryFileEncoderTest, FilesMatchTheLayoutsBytes) {
    struct Case {
        const char* what;
        const char* source;
        const char* hex;
    };
    const Case cases[] = {
        {"no object: the id delta 0 alone", "", "00"},
        // id delta 2 (from -1), position delta 1 (pos 0), attributes shape
        // 10 << 2, end of the id, end of the file.
        {"one plain object at tile 0,0", "object 1 0 0 0", "02 01 28 00 00"},
        // pos = 1 << 12 | 3 << 6 | 5 = 0x10C5; delta 0x10C6 + 0x8000.
        {"a level and a tile", "object 1 1 3 5 shape=0 rot=3", "02 90 C6 03 00 00"},
        // Two of one id: the second's delta is its pos less the first's, plus 1.
        {"two of one id", "object 1 0 1 0\nobject 1 0 0 0", "02 01 28 41 28 00 00"},
        {"two ids", "object 7 0 0 0\nobject 4 0 0 1", "05 02 28 00 03 01 28 00 00"},
        // 32771 - -1 = 32772: 32767 then 5.
        {"a large id", "object 32771 0 0 0", "FF FF 05 01 28 00 00"},
        // Attributes 0x80 | 2 << 2; flags 0x10; 256.
        {"a corner scaled by 2", "object 1 0 0 0 shape=2 scale=256", "02 01 88 10 01 00 00 00"},
        // Flags 0x01 | 0x04 | 0x20 | 0x80: the four words, y negated, x
        // and z scale.
        {"a turned, raised, stretched object", "object 1 0 0 0 quat=1,-2,3,4 move=,40, scale=64,,-128",
         "02 01 A8 A5 0001 FFFE 0003 0004 FFD8 0040 FF80 00 00"},
    };
    for (const Case& c : cases) {
        std::string want = c.hex;
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        std::string got = FileHex(c.source);
        got.erase(std::remove(got.begin(), got.end(), ' '), got.end());
        EXPECT_EQ(got, want) << c.what;
    }
}

TEST(SceneryFileEncoderTest, TheSourceRejectsWhatTheFileCannotHold) {
    for (const char* bad : {"object 1 4 0 0", "object 1 0 64 0", "object 1 0 0 0 shape=32", "object 1 0 0 0 rot=4",
                            "tree 1 0 0 0", "object 1 0 0", "object 1 0 0 0 colour=3", "object 1 0 0 0 quat=1,2"}) {
        EXPECT_THROW(ReadScenerySource(bad), SourceError) << bad;
    }
}

TEST(SceneryFileEncoderTest, TheDefaultVillageGoesIntoFileZeroOfItsSquare) {
    const auto squares = ReadScenerySources(kel::gamedata::kDefaultDataDir);
    ASSERT_FALSE(squares.empty());
    std::vector<kx9peer::SourceArchive> archives;
    AddSceneryGroups(kel::gamedata::kDefaultDataDir, archives);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].id, 5u);
    bool village = false;
    for (const auto& s : squares) {
        if (s.x != 50 || s.z != 50) continue;
        village = true;
        int houses = 0, trees = 0, rocks = 0, fences = 0;
        for (const auto& p : s.placements) {
            houses += p.id == 4;
            trees += p.id == 1;
            rocks += p.id == 5;
            fences += p.id == 6;
        }
        EXPECT_GE(houses, 1);
        EXPECT_GE(trees, 3);
        EXPECT_GE(rocks, 2);
        EXPECT_GE(fences, 3);
    }
    EXPECT_TRUE(village);
    const auto& group = archives[0].groups;
    const uint32_t id = 50u << 7 | 50u;
    auto it = std::find_if(group.begin(), group.end(), [&](const auto& g) { return g.id == id; });
    ASSERT_NE(it, group.end());
    EXPECT_EQ(it->files.count(kSceneryListFile), 1u);
    EXPECT_EQ(it->files.count(kUnderwaterSceneryFile), 0u) << "nothing of the village is under water";
}

}  // namespace
}  // namespace kel::gamedata
