// The appearance configuration the default game data gives a player's look:
// its hand slots, what the main hand hides, and the colour choices of the
// kits' top and trousers, read from the start-up records as the builder
// writes them.
#include <gtest/gtest.h>

#include "defs/registry/records/startup_records.h"
#include "defs/types/models/appearance_configuration.h"
#include "gamedata/game_data_source.h"

namespace kel {
namespace {

constexpr uint16_t Hsl(int h, int s, int l) {
    return static_cast<uint16_t>(h << 10 | s << 7 | l);
}

std::vector<uint16_t> Values(const U16Array& a) {
    return std::vector<uint16_t>(a.Data(), a.Data() + a.Count());
}

StartupRecords DefaultRecords() {
    StartupRecords records;
    for (const auto& archive : gamedata::DefaultGameData()) {
        if (archive.id != 28) continue;
        for (const auto& group : archive.groups) {
            const std::vector<uint8_t>& bytes = group.files.at(0);
            ByteBuffer file(bytes.size());
            file.WriteBytes(bytes.data(), bytes.size());
            file.SetPosition(0);
            DecodeStartupRecord(static_cast<int32_t>(group.id), file, records);
        }
    }
    return records;
}

TEST(AppearanceConfiguration, TheDefaultDataNamesTheHandsAndTheColourChoices) {
    const StartupRecords records = DefaultRecords();
    ASSERT_TRUE(records.record3 && records.record6);
    const AppearanceConfiguration c = ReadAppearanceConfiguration(*records.record3, *records.record6);
    EXPECT_EQ(c.mainHandSlot, 3);
    EXPECT_EQ(c.offHandSlot, 5);
    EXPECT_EQ(c.mainHandHidden, (std::vector<uint32_t>{5}));
    EXPECT_TRUE(c.offHandHidden.empty());
    // Ten choice slots, each with four values to find and a palette per value.
    ASSERT_EQ(c.colourFind.Size(), 10u);
    ASSERT_EQ(c.colourPalettes.Size(), 10u);
    EXPECT_EQ(Values(c.colourFind[0]), (std::vector<uint16_t>{Hsl(42, 5, 50), 0, 0, 0}));
    EXPECT_EQ(Values(c.colourFind[1]), (std::vector<uint16_t>{Hsl(6, 3, 35), 0, 0, 0}));
    ASSERT_EQ(c.colourPalettes[0].Size(), 4u);
    // Choice 0 keeps the kit's own colour.
    EXPECT_EQ(Values(c.colourPalettes[0][0]),
              (std::vector<uint16_t>{Hsl(42, 5, 50), Hsl(0, 7, 100), Hsl(21, 7, 110), Hsl(0, 0, 127)}));
    EXPECT_EQ(Values(c.colourPalettes[1][0]),
              (std::vector<uint16_t>{Hsl(6, 3, 35), Hsl(42, 7, 90), Hsl(0, 0, 10), Hsl(8, 3, 120)}));
    EXPECT_EQ(c.colourPalettes[0][1].Count(), 0u);
    EXPECT_EQ(c.colourPalettes[9][0].Count(), 0u);
    // The data has no texture table: no texture swaps.
    EXPECT_TRUE(c.textureFind.Empty());
    EXPECT_TRUE(c.texturePalettes.Empty());
}

TEST(AppearanceConfiguration, RecordsWithoutTheirOpcodesGiveNoHandsAndNoSwaps) {
    const AppearanceConfiguration c = ReadAppearanceConfiguration(StartupRecord3{}, StartupRecord6{});
    EXPECT_EQ(c.mainHandSlot, -1);
    EXPECT_EQ(c.offHandSlot, -1);
    EXPECT_TRUE(c.mainHandHidden.empty());
    EXPECT_TRUE(c.colourFind.Empty());
    EXPECT_TRUE(c.colourPalettes.Empty());
}

}  // namespace
}  // namespace kel
