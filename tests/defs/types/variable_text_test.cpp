// The text form of a typed value before the definitions are there: the types
// that name definitions show the empty default definition's name, every other
// type its decimal number; and the value-type rows as the table fixes them.
#include <gtest/gtest.h>

#include <string>

#include "defs/registry/definition_registry.h"
#include "defs/types/value_type_rows.h"
#include "defs/types/variable_text.h"

namespace kel {
namespace {

TEST(VariableText, DefinitionTypesNameNothingUntilTheRegistryIsReady) {
    DefinitionRegistry notReady;  // stays in its first state
    for (int32_t type = 0; type < 17; ++type) {
        const ValueTypeRow& row = *ValueTypeRowOf(type);
        const bool names = type == 0 || type == 1 || type == 6 || type == 7 || type == 10 || type == 11 || type == 16;
        for (DefinitionRegistry* registry : {static_cast<DefinitionRegistry*>(nullptr), &notReady})
            EXPECT_EQ(FormatVariableValue(registry, row, -42), names ? "" : "-42")
                << "type " << type << (registry ? " before the registry is ready" : " without a registry");
    }
}

TEST(VariableText, ARowNotOfTheTableIsANumber) {
    const ValueTypeRow copy = *ValueTypeRowOf(0);
    EXPECT_EQ(FormatVariableValue(nullptr, copy, 7), "7") << "rows are known by identity, not by their columns";
}

TEST(ValueTypeRows, TheTableAndItsLookups) {
    const ValueTypeRow expected[17] = {{0, 2, 2, 1},  {1, 2, 2, 0},  {2, 4, 4, 0},  {-1, 0, 0, 0}, {4, 1, 1, 1},
                                       {-1, 0, 0, 0}, {6, 0, 4, 2},  {7, 0, 1, 1},  {8, 0, 4, 1},  {9, 0, 4, 1},
                                       {10, 2, 2, 0}, {11, 0, 1, 2}, {12, 0, 1, 0}, {13, 0, 1, 0}, {14, 0, 4, 1},
                                       {15, 0, 1, 0}, {16, 0, 4, 2}};
    for (int32_t type = 0; type < 17; ++type) {
        const ValueTypeRow* row = ValueTypeRowOf(type);
        ASSERT_NE(row, nullptr) << type;
        EXPECT_EQ(row->typeId, expected[type].typeId) << type;
        EXPECT_EQ(row->byteCount, expected[type].byteCount) << type;
        EXPECT_EQ(row->width, expected[type].width) << type;
        EXPECT_EQ(row->valueCount, expected[type].valueCount) << type;
        EXPECT_EQ(ValueTypeNumberOf(*row), type);
    }
    EXPECT_EQ(ValueTypeRowOf(-1), nullptr);
    EXPECT_EQ(ValueTypeRowOf(17), nullptr);
}

}  // namespace
}  // namespace kel
