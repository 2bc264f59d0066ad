// The built-in game, language and environment tables and the rows the
// launcher parameters select from them.
#include <gtest/gtest.h>

#include <cstring>

#include "app/builtin_tables.h"

namespace kel {
namespace {

// The tables are compared row by row with literal copies, and the lookups are then tried at and
// past the ends. Where a table's size is asserted first, a wrong count stops the test before its
// loop can read past the expected rows. Strings are compared by their text, rows and environment
// links by address.
TEST(BuiltinTables, GameRows) {
    struct Row {
        int32_t id;
        const char* display;
        const char* shortName;
    };
    const Row expected[] = {{0, "Vornhaven", "vornhaven"},
                            {1, "Cindermoor", "cindermoor"},
                            {2, "Hollow Tide", "hollowtide"},
                            {3, "Gearwrights", "gearwrights"},
                            {4, "Draftling", "draftling"}};
    ASSERT_EQ(kGameRowCount, std::size(expected));
    for (size_t i = 0; i < kGameRowCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GameTable[i].id, expected[i].id);
        EXPECT_STREQ(GameTable[i].displayName, expected[i].display);
        EXPECT_STREQ(GameTable[i].shortName, expected[i].shortName);
    }
}

TEST(BuiltinTables, LanguageRowsAndTheirEnvironments) {
    struct Row {
        const char* code;
        // An index into EnvironmentTable, not the value stored there.
        size_t environment;
        const char* country;
    };
    const Row expected[] = {{"en", 0, "GB"}, {"de", 0, "DE"}, {"fr", 0, "FR"},   {"pt", 0, "BR"},
                            {"nl", 3, "NL"}, {"es", 3, "ES"}, {"es-mx", 3, "MX"}};
    ASSERT_EQ(kLanguageRowCount, std::size(expected));
    for (size_t i = 0; i < kLanguageRowCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LanguageTable[i].id, static_cast<int32_t>(i));
        EXPECT_STREQ(LanguageTable[i].languageCode, expected[i].code);
        // The link must point into the table itself; a pointer to an equal number elsewhere fails.
        // For "nl" that is the address of row 3.
        EXPECT_EQ(LanguageTable[i].environment, &EnvironmentTable[expected[i].environment]);
        EXPECT_STREQ(LanguageTable[i].countryCode, expected[i].country);
    }
    const LanguageRow* six = LanguageRowAt(6);
    ASSERT_NE(six, nullptr);
    EXPECT_STREQ(six->languageCode, "es-mx");
    EXPECT_STREQ(six->countryCode, "MX");
}

TEST(BuiltinTables, EnvironmentAndArchiveClassValues) {
    // Value and row number agree except in rows 7 to 9, which hold -1.
    const int32_t environments[] = {0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 10};
    for (size_t i = 0; i < kEnvironmentRowCount; ++i)
        EXPECT_EQ(EnvironmentTable[i], environments[i]) << "row " << i;
    for (size_t i = 0; i < kArchiveClassCount; ++i) EXPECT_EQ(ArchiveClassTable[i], static_cast<int32_t>(i));
}

TEST(BuiltinTables, LookupsAreBoundsCheckedAndRowsCompareByIdentity) {
    // Just outside either end the answer is null: five game rows make 4 the last valid index, so
    // -1 and 5 both miss.
    EXPECT_EQ(GameRowAt(-1), nullptr);
    EXPECT_EQ(GameRowAt(5), nullptr);
    EXPECT_EQ(LanguageRowAt(7), nullptr);
    EXPECT_EQ(EnvironmentRowAt(11), nullptr);
    EXPECT_EQ(EnvironmentRowAt(10), &EnvironmentTable[10]);
    EXPECT_EQ(GameRowAt(2), GameRowAt(2));
    // The copy has equal fields but its own address, so code that compares row pointers must keep
    // the pointer it was given.
    GameRow copy = *GameRowAt(2);
    EXPECT_NE(&copy, GameRowAt(2)) << "a copy of a row is not the row";
}

}  // namespace
}  // namespace kel
