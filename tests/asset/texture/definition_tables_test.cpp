// The material and texture definition files against bytes typed from their
// layouts, damaged files, and the tables built from a group.
#include "asset/texture/definition_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definition_group_memory.h"

namespace kel::test {
namespace {

constexpr float kUnit = 6.0560167e-05f;

MaterialFileRecord Decode(const std::vector<uint8_t>& bytes) {
    MaterialFileRecord m;
    std::string why;
    EXPECT_TRUE(DecodeMaterialFile(bytes.data(), bytes.size(), m, &why)) << why;
    return m;
}

// Format 0 with every optional part present.
const std::vector<uint8_t> kFormat0 = {
    0x00,                    // format
    0x02,                    // size code: 256
    0x00, 0x00, 0x00, 0x13,  // flags A: A0, A1, A4
    0x00, 0x00, 0x01, 0x02,  // id A1 = 258
    0x00, 0x00, 0x00, 0x07,  // id A2 = 7 (A1 set)
    0x19,                    // J1 = 1, J2 = 3
    0x00, 0x00, 0x08, 0x1D,  // flags B: F0, F1, F2, bit 4, bit 11
    0x3F, 0x80, 0x00, 0x00,  // F3 = 1
    0x40, 0x00, 0x00, 0x00,  // B1 = 2
    0x40, 0x40, 0x00, 0x00,  // F4 = 3 (A1 set)
    0x01,                    // H0
    0x03,                    // mode G
    0x01, 0x80,              // mode H = 1, then H1 = 128
    0x3F, 0x00, 0x00, 0x00,  // F5 = 0.5
    0x40, 0x80, 0x00, 0x00,  // F6 = 4
    0xBF, 0x80, 0x00, 0x00,  // F7 = -1
    0x03,                    // both angles follow
    0x40, 0x00,              // E1 = 16384 units
    0xC0, 0x00,              // E2 = -16384 units
    0x01,                    // block C:
    0xFF, 0x05,              // C1 = -1, C2 = 5
    0xDE, 0xAD, 0xBE, 0xEF,  // word C
    0x07, 0x01, 0x09,        // C3, C4, C5
    0x00, 0x01,              // C6, C7
    0x0A, 0x0B,              // C8, C9
    0x01, 0x02,              // slot index
};

TEST(MaterialFileTest, FormatZeroReadsEveryPart) {
    const MaterialFileRecord m = Decode(kFormat0);
    EXPECT_EQ(m.format, 0);
    EXPECT_EQ(m.size, 256);
    EXPECT_TRUE(m.flagA[0] && m.flagA[1] && m.flagA[4]);
    EXPECT_FALSE(m.flagA[2] || m.flagA[3]);
    EXPECT_EQ(m.idA1, 258);
    EXPECT_EQ(m.idA2, 7);
    EXPECT_EQ(m.modeJ1, 1);
    EXPECT_EQ(m.modeJ2, 3);
    EXPECT_TRUE(m.flagF0);
    EXPECT_FALSE(m.flagB1);
    EXPECT_TRUE(m.flagF1);
    EXPECT_TRUE(m.flagF2);
    EXPECT_EQ(m.valueF3, 1.0f);
    EXPECT_EQ(m.valueB1, 2.0f);
    EXPECT_EQ(m.valueF4, 3.0f);
    EXPECT_TRUE(m.flagH0);
    EXPECT_EQ(m.modeG, 3);
    EXPECT_EQ(m.modeH, 1);
    EXPECT_EQ(m.h1, 128u);
    EXPECT_EQ(m.valueF5, 0.5f);
    EXPECT_EQ(m.valueF6, 4.0f);
    EXPECT_EQ(m.valueF7, -1.0f);
    EXPECT_EQ(m.angleE1, 16384.0f * kUnit);
    EXPECT_EQ(m.angleE2, -16384.0f * kUnit);
    EXPECT_TRUE(m.blockC);
    EXPECT_EQ(m.c1, -1);
    EXPECT_EQ(m.c2, 5);
    EXPECT_EQ(m.wordC, 0xDEADBEEFu);
    EXPECT_EQ(m.c3, 7u);
    EXPECT_TRUE(m.flagC4);
    EXPECT_EQ(m.c5, 9u);
    EXPECT_FALSE(m.flagC6);
    EXPECT_TRUE(m.flagC7);
    EXPECT_EQ(m.c8, 10);
    EXPECT_EQ(m.c9, 11);
    EXPECT_EQ(m.slotIndex, 0x0102);
    EXPECT_EQ(m.reservedId, -1);
    // Fields of the other format keep their defaults.
    EXPECT_EQ(m.valueN6, 32.0f);
    EXPECT_EQ(m.idN[0], -1);
}

TEST(MaterialFileTest, FormatZeroOptionalPartsFollowTheirFlags) {
    // Flags A bit 4 alone still carries id A1 and no id A2; mode H 0 takes no
    // extra byte; no angles, no block C.
    const MaterialFileRecord m = Decode({0x00, 0x07, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x2A,
                                         0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(m.size, 0) << "size code 7 maps to 0";
    EXPECT_TRUE(m.flagA[4]);
    EXPECT_EQ(m.idA1, 42);
    EXPECT_EQ(m.idA2, -1);
    EXPECT_TRUE(m.flagB1);
    EXPECT_FALSE(m.flagF1);
    EXPECT_EQ(m.valueF4, 1.0f);
    EXPECT_EQ(m.modeG, 2);
    EXPECT_EQ(m.modeH, 0);
    EXPECT_EQ(m.h1, 255u);
    EXPECT_FALSE(m.blockC);
}

// Format 1 chosen by byte 0 = 2.
const std::vector<uint8_t> kFormat1 = {
    0x02,                          // any non-zero byte: format 1
    0x00, 0x01, 0x55, 0x61,        // flags: 0, 5, 6, 8, 10, 12, 14, 16
    0x01, 0x00, 0x00, 0x00, 0x10,  // size N1 128, id N1 16
    0x03, 0x00, 0x00, 0x00, 0x11,  // size N2 512, id N2 17
    0x3F, 0x80, 0x00, 0x00,        // F3 = 1
    0x40, 0x00, 0x00, 0x00,        // N4 = 2
    0x41, 0x00, 0x00, 0x00,        // N6 = 8
    0x41, 0x20, 0x00, 0x00,        // N7 = 10
    0x00, 0x01,                    // E1 = 1 unit
    0x0A,                          // J1 = 2, J2 = 1
    0x00,                          // mode G
    0x02,                          // mode D
    0x00,                          // mode H 0: no H1
    0x03, 0x04,                    // slot index
    0xEE,                          // skipped
};

TEST(MaterialFileTest, FormatOneReadsItsFlaggedParts) {
    const MaterialFileRecord m = Decode(kFormat1);
    EXPECT_EQ(m.format, 2);
    EXPECT_TRUE(m.flagF0);
    EXPECT_FALSE(m.flagF1);
    EXPECT_FALSE(m.flagF2);
    EXPECT_TRUE(m.flagN);
    EXPECT_EQ(m.sizeN[0], 128);
    EXPECT_EQ(m.idN[0], 16);
    EXPECT_EQ(m.sizeN[1], 512);
    EXPECT_EQ(m.idN[1], 17);
    EXPECT_EQ(m.sizeN[2], 0);
    EXPECT_EQ(m.idN[2], -1);
    EXPECT_EQ(m.valueF3, 1.0f);
    EXPECT_EQ(m.valueF4, 1.0f);
    EXPECT_EQ(m.valueN4, 2.0f);
    EXPECT_EQ(m.valueN6, 8.0f);
    EXPECT_EQ(m.valueN7, 10.0f);
    EXPECT_EQ(m.valueN8, 0.03f);
    EXPECT_EQ(m.angleE1, kUnit);
    EXPECT_EQ(m.angleE2, 0.0f);
    EXPECT_EQ(m.modeJ1, 2);
    EXPECT_EQ(m.modeJ2, 1);
    EXPECT_EQ(m.modeG, 0);
    EXPECT_EQ(m.modeD, 2);
    EXPECT_EQ(m.modeH, 0);
    EXPECT_EQ(m.slotIndex, 0x0304);
    EXPECT_EQ(m.size, 64);
}

TEST(MaterialFileTest, DamagedFilesFailWithTheirPlace) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* place;
    };
    std::vector<uint8_t> cutZero(kFormat0.begin(), kFormat0.end() - 1);
    std::vector<uint8_t> cutOne(kFormat1.begin(), kFormat1.end() - 1);
    std::vector<uint8_t> badH = kFormat1;
    badH[badH.size() - 4] = 0x02;  // mode H has two values
    std::vector<uint8_t> badD = kFormat1;
    badD[badD.size() - 5] = 0x03;  // mode D has three
    const Case cases[] = {
        {{}, "format"},        {{0x00}, "size code"}, {cutZero, "slot index"},
        {cutOne, "last byte"}, {badH, "mode H"},      {badD, "mode D"},
    };
    for (const Case& c : cases) {
        MaterialFileRecord m;
        std::string why;
        EXPECT_FALSE(DecodeMaterialFile(c.bytes.data(), c.bytes.size(), m, &why)) << c.place;
        EXPECT_NE(why.find(c.place), std::string::npos) << why;
    }
}

TEST(TextureDefinitionTest, OpcodesSetTheirFields) {
    const std::vector<uint8_t> bytes = {0x01, 0x01, 0x2C, 0x02, 0xFF, 0xFF, 0x00, 0x7F, 0x03,
                                        0x99, 0x04, 0x00, 0x05, 0x03, 0x06, 0x07, 0x00};
    TextureDefinition d;
    std::string why;
    ASSERT_TRUE(DecodeTextureDefinition(bytes.data(), bytes.size(), d, &why)) << why;
    EXPECT_TRUE(d.loaded);
    EXPECT_EQ(d.sourceId, 300);
    EXPECT_EQ(d.width, 65536) << "0xFFFF + 1";
    EXPECT_EQ(d.height, 128);
    EXPECT_EQ(d.modeA, 0);
    EXPECT_EQ(d.modeB, 3);
    EXPECT_TRUE(d.flagA);
    EXPECT_TRUE(d.flagB);

    TextureDefinition none;
    const std::vector<uint8_t> noSource = {0x01, 0xFF, 0xFF, 0x00};
    ASSERT_TRUE(DecodeTextureDefinition(noSource.data(), noSource.size(), none, nullptr));
    EXPECT_EQ(none.sourceId, -1);
    EXPECT_EQ(none.width, 64);
    EXPECT_EQ(none.modeA, 2);
    EXPECT_EQ(none.modeB, 1);
}

TEST(TextureDefinitionTest, UnknownOpcodesAndCutListsStayNotLoaded) {
    const std::vector<uint8_t> cases[] = {{0x06, 0x08, 0x00}, {0x02, 0x00}, {0x06}, {0x04, 0x04, 0x00}, {}};
    for (const auto& bytes : cases) {
        TextureDefinition d;
        std::string why;
        EXPECT_FALSE(DecodeTextureDefinition(bytes.data(), bytes.size(), d, &why));
        EXPECT_FALSE(d.loaded);
        EXPECT_FALSE(why.empty());
    }
}

TEST(DefinitionTablesTest, MaterialTableWaitsForItsGroupThenKeepsWhatLoaded) {
    MemoryDefinitionSource source;
    source.Put(kMaterialArchive, 0, kFormat0);
    source.Put(kMaterialArchive, 1, {0x00, 0x01});  // damaged
    source.Put(kMaterialArchive, 3, kFormat1);
    source.late.insert(2);                // listed but not ready: stays empty
    source.limits[kMaterialArchive] = 5;  // id 4 is listed and absent
    source.pending.insert(kMaterialArchive);

    MaterialDefinitionTable table;
    int32_t loaded = -1;
    EXPECT_FALSE(LoadMaterialTable(source, table, loaded));
    EXPECT_TRUE(table.records.empty());

    source.pending.clear();
    ASSERT_TRUE(LoadMaterialTable(source, table, loaded));
    EXPECT_EQ(loaded, 2);
    ASSERT_EQ(table.records.size(), 5u);
    const bool present[5] = {true, false, false, true, false};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(table.records[i].present, present[i]) << "id " << i;
    EXPECT_EQ(table.records[0].definition.threeTextures, 0);
    EXPECT_EQ(table.records[0].definition.wrapS, TextureWrap::Repeat);
    EXPECT_EQ(table.records[0].definition.wrapT, TextureWrap::ClampToEdge);
    EXPECT_EQ(table.records[3].definition.threeTextures, 1);
    EXPECT_EQ(table.records[3].definition.wrapS, TextureWrap::Mirrored);
    // Absent ids answer the default record.
    EXPECT_EQ(table.Find(1), &table.defaultRecord.definition);
}

TEST(DefinitionTablesTest, TextureTableCountsEveryListedId) {
    MemoryDefinitionSource source;
    source.Put(kTextureDefinitionArchive, 0, {0x02, 0x00, 0x1F, 0x00, 0x0F, 0x00});
    source.Put(kTextureDefinitionArchive, 2, {0x09});  // unknown opcode
    TextureDefinitionTable table;
    ASSERT_TRUE(LoadTextureDefinitionTable(source, table));
    EXPECT_TRUE(table.built);
    EXPECT_EQ(table.count, 3);
    ASSERT_EQ(table.entries.size(), 3u);
    EXPECT_TRUE(table.entries[0].loaded);
    EXPECT_EQ(table.entries[0].width, 32);
    EXPECT_EQ(table.entries[0].height, 16);
    EXPECT_FALSE(table.entries[1].loaded);
    EXPECT_EQ(table.entries[1].index, 1);
    EXPECT_FALSE(table.entries[2].loaded);
    EXPECT_EQ(table.entries[2].width, 64);

    TextureDefinitionTable empty;
    MemoryDefinitionSource none;
    none.limits[kTextureDefinitionArchive] = 0;
    ASSERT_TRUE(LoadTextureDefinitionTable(none, empty));
    EXPECT_EQ(empty.count, 0);
}

}  // namespace
}  // namespace kel::test
