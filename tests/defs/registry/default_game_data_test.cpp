// The fonts and start-up records of the default game data, written by the
// project's own builder, read back by the client's decoders; and damaged
// files from the same builder.
#include <gtest/gtest.h>

#include <map>

#include "core/diag/kel_exception.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"
#include "defs/registry/stat_info.h"
#include "gamedata/game_data_source.h"

namespace kel {
namespace {

ByteBuffer Buffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

std::map<uint32_t, std::vector<uint8_t>> FilesZero(uint32_t archive) {
    std::map<uint32_t, std::vector<uint8_t>> files;
    for (const auto& a : gamedata::ReadGameDataSource(kel::gamedata::kDefaultDataDir))
        if (a.id == archive)
            for (const auto& g : a.groups) files[g.id] = g.files.at(0);
    return files;
}

TEST(DefaultGameDataTest, EveryFontDecodes) {
    auto fonts = FilesZero(13);
    ASSERT_EQ(fonts.size(), 3u);
    for (const auto& [id, bytes] : fonts) {
        SCOPED_TRACE(testing::Message() << "font " << id);
        ByteBuffer file = Buffer(bytes);
        FontMetrics font;
        ASSERT_NO_THROW(font.Decode(file, static_cast<int32_t>(id)));
        EXPECT_EQ(file.Position(), bytes.size());
        EXPECT_EQ(font.glyphs.count, 256);
    }
    ByteBuffer plainFile = Buffer(fonts[0]);
    FontMetrics plain;
    plain.Decode(plainFile, 0);
    EXPECT_EQ(plain.kerning, nullptr);
    EXPECT_EQ(plain.baseline, 9);  // one row over the block's eight above the baseline
    EXPECT_EQ((std::vector<int>{plain.metrics[2], plain.metrics[3]}), (std::vector<int>{9, 2}));
    // 'A' is a capital: six wide with its gap, seven rows from the cap line.
    EXPECT_EQ((std::vector<int>{plain.widths[65], plain.heights[65], plain.tops[65]}),
              (std::vector<int>{6, 7, 2}));
    // 'g' hangs two rows below the baseline.
    EXPECT_EQ(plain.tops[103] + plain.heights[103], plain.baseline + 2);
    EXPECT_EQ(plain.glyphs[65][2], plain.widths[65]);

    ByteBuffer kernedFile = Buffer(fonts[1]), halfFile = Buffer(fonts[2]);
    FontMetrics kerned, half;
    kerned.Decode(kernedFile, 1);
    half.Decode(halfFile, 2);
    ASSERT_NE(kerned.kerning, nullptr);
    ASSERT_NE(half.kerning, nullptr);
    EXPECT_EQ(kerned.baseline, 9);  // the space: on the baseline, no rows
    EXPECT_EQ(half.baseline, 4);
    // 'T' tucks over 'o' by the clear row above the small letter; 'L' and 'T'
    // close up until one clear column stands between the foot and the stem.
    EXPECT_EQ(kerned.kerning->Get('T', 'o'), -1);
    EXPECT_EQ(kerned.kerning->Get('L', 'T'), -2);
    EXPECT_EQ(kerned.kerning->Get('H', 'H'), 0);
    EXPECT_EQ(kerned.kerning->Get('A', ' '), 0);
    EXPECT_EQ(half.kerning->Get('L', 'T'), -1);
    EXPECT_EQ(half.widths[65], kerned.widths[65] / 2);
    EXPECT_EQ(half.glyphs[65][1], kerned.glyphs[65][1]);
    EXPECT_EQ(half.glyphs[65][2], kerned.glyphs[65][2]);
}

TEST(DefaultGameDataTest, EveryStartupRecordDecodes) {
    auto files = FilesZero(28);
    StartupRecords records;
    for (int32_t group : kStartupRecordGroups) {
        SCOPED_TRACE(testing::Message() << "group " << group);
        ASSERT_TRUE(files.count(static_cast<uint32_t>(group)));
        ByteBuffer file = Buffer(files[static_cast<uint32_t>(group)]);
        ASSERT_NO_THROW(DecodeStartupRecord(group, file, records));
        EXPECT_EQ(file.Position(), file.Length());
    }
    EXPECT_EQ(records.record1->value1, 3);
    EXPECT_EQ(records.record1->value10, 12);
    EXPECT_EQ(records.record3->pairCount, 5);
    EXPECT_EQ(records.record3->pairSecond.back(), 80);
    EXPECT_EQ(records.record3->ids22b[6], 40000);
    // The kits' top (hsl 42 5 50) and its three other colour choices.
    EXPECT_EQ(records.record3->table7[0].lists[0], (std::vector<uint16_t>{0xAAB2, 0x03E4, 0x57EE, 0x007F}));
    EXPECT_EQ(records.record6->kindTwoCount, 2);
    EXPECT_EQ(records.record6->kindOffsets[5], 4);
    // The menu's mouse bindings: left selects, shifted left (key 81) selects
    // the second entry, right opens, left chooses, a held alt (key 86) swaps.
    const StartupRecord7& bindings = *records.record7;
    for (const InputBinding* b : {bindings.binding1.get(), bindings.binding2.get(), bindings.binding3.get(),
                                  bindings.binding4.get()}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Kind(), 0);
    }
    EXPECT_EQ(static_cast<const ButtonBinding&>(*bindings.binding2).keys, (std::vector<int32_t>{81}));
    EXPECT_EQ(static_cast<const ButtonBinding&>(*bindings.binding3).a, 2);
    EXPECT_EQ(bindings.heldKeys5->keys, (std::vector<int32_t>{86}));
    EXPECT_EQ(bindings.heldKeys6->keys, (std::vector<int32_t>{82, 86}));
    EXPECT_EQ(records.record9->curves[0].cappedThreshold, 130344310);
    EXPECT_EQ(records.record9->curves[1].cappedThreshold, 1042731670);  // level 120: 10 x entry 118
    EXPECT_EQ(records.record9->curves[2].cappedThreshold, 7000);        // 10 x entry 3 of table 1
    EXPECT_EQ(records.record9->curves[3].cappedThreshold, -1);
    EXPECT_EQ(static_cast<uint32_t>(records.record10->colour2), 0xFF102030u);
    EXPECT_EQ(records.record10->table[2][4], 1);
    EXPECT_EQ(records.record12->first, 40);
    EXPECT_EQ(records.record12->second, -1);
}

// The stat list the registry hands out: one stat per curve of the default
// record 9, each field from its curve.
TEST(DefaultGameDataTest, TheStatListIsTheLevelCurvesOfRecord9) {
    auto files = FilesZero(28);
    StartupRecords records;
    ByteBuffer file = Buffer(files.at(9));
    DecodeStartupRecord(9, file, records);
    const std::vector<StatInfo> stats = StatsFromLevelCurves(*records.record9);
    ASSERT_EQ(stats.size(), 4u);
    // Limit 99 capped at 99 on the default table: ten times the level-99 threshold.
    EXPECT_EQ(stats[0].maxLevel, 99u);
    EXPECT_EQ(stats[0].baseLevel, 1u);
    EXPECT_TRUE(stats[0].restricted);
    EXPECT_EQ(stats[0].valueCap, 130344310);
    EXPECT_EQ(stats[0].levelCap, 99u);
    ASSERT_EQ(stats[0].thresholds.size(), 120u);
    EXPECT_EQ((std::vector<uint32_t>(stats[0].thresholds.begin(), stats[0].thresholds.begin() + 5)),
              (std::vector<uint32_t>{83, 174, 276, 388, 512}));
    EXPECT_EQ(stats[0].thresholds[97], 13034431u);
    EXPECT_EQ(stats[1].maxLevel, 120u);
    EXPECT_EQ(stats[1].levelCap, 120u);
    // Its own table, capped at level 5: ten times the level-5 threshold of that table.
    EXPECT_EQ(stats[2].thresholds, (std::vector<uint32_t>{0, 100, 300, 700, 1500}));
    EXPECT_EQ(stats[2].valueCap, 7000);
    EXPECT_EQ(stats[2].levelCap, 5u);
    // Not capped: no value cap, and the base of 0 it names.
    EXPECT_FALSE(stats[3].restricted);
    EXPECT_EQ(stats[3].valueCap, -1);
    EXPECT_EQ(stats[3].maxLevel, 10u);
    EXPECT_EQ(stats[3].baseLevel, 0u);
    EXPECT_EQ(stats[3].thresholds.size(), 120u);
}

TEST(DefaultGameDataTest, DamagedFilesFromTheBuilderFailCleanly) {
    Json::Value source;
    Json::Reader().parse(R"({"groups": [
        {"id": 9, "startup": {"curves": [{"slot": 0, "levelLimit": 9}]}, "truncate": 3},
        {"id": 7, "startup": {"binding1": {"kind": 0, "keys": [1, 2, 3]}}, "truncate": 2},
        {"id": 3, "startup": {"table23": []}, "truncate": 50}]})",
                         source);
    auto archive = gamedata::ReadArchiveSource(source, 28);
    for (const auto& group : archive.groups) {
        SCOPED_TRACE(testing::Message() << "group " << group.id);
        StartupRecords records;
        ByteBuffer file = Buffer(group.files.at(0));
        EXPECT_THROW(DecodeStartupRecord(static_cast<int32_t>(group.id), file, records), KelException);
        ByteBuffer again = Buffer(group.files.at(0));
        EXPECT_FALSE(DecodeStartupRecordOrDefaults(static_cast<int32_t>(group.id), again, records));
    }
}

}  // namespace
}  // namespace kel
