// Sorting two int arrays of a run together, and walking the item and value
// search results the command host keeps: tables of arrays and what the sort
// leaves, and the walks to their end and past it.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "command_fixture.h"
#include "defs/types/var_definitions.h"
#include "script/instructions/script_command_host.h"

namespace kel::commands_test {
namespace {

using ScriptStateCommands = CommandFixture;

// Fills arrays 0 (keys) and 1 (values), sorts `count` with 432 and reads both back.
std::string SortScript(const std::vector<int32_t>& keys, const std::vector<int32_t>& values, int32_t count) {
    std::string s = Push({static_cast<int32_t>(keys.size())}) + "    DefineArray 0 0\n" +
                    Push({static_cast<int32_t>(values.size())}) + "    DefineArray 1 0\n";
    for (size_t i = 0; i < keys.size(); ++i)
        s += Push({static_cast<int32_t>(i), keys[i]}) + "    ArrayStore 0\n";
    for (size_t i = 0; i < values.size(); ++i)
        s += Push({static_cast<int32_t>(i), values[i]}) + "    ArrayStore 1\n";
    s += Push({count, 0, 1}) + Op(432);
    for (size_t i = 0; i < keys.size(); ++i) s += Push({static_cast<int32_t>(i)}) + "    ArrayLoad 0\n";
    for (size_t i = 0; i < values.size(); ++i) s += Push({static_cast<int32_t>(i)}) + "    ArrayLoad 1\n";
    return s;
}

TEST_F(ScriptStateCommands, SortIntArraysSortsTheKeysAndMovesTheValuesAlong) {
    struct Case {
        std::vector<int32_t> keys, values;
        int32_t count;
        std::vector<int32_t> keysAfter, valuesAfter;
    } cases[] = {
        {{3, 1, 2}, {30, 10, 20}, 3, {1, 2, 3}, {10, 20, 30}},
        {{3, 1, 2}, {30, 10, 20}, 2, {1, 3, 2}, {10, 30, 20}},
        {{5, 4}, {50, 40}, 1, {5, 4}, {50, 40}},
        {{2147483647, -2147483647 - 1, 0}, {1, 2, 3}, 3, {-2147483647 - 1, 0, 2147483647}, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(SortScript(c.keys, c.values, c.count)));
        std::vector<int32_t> expected = c.keysAfter;
        expected.insert(expected.end(), c.valuesAfter.begin(), c.valuesAfter.end());
        EXPECT_EQ(TakenInts(), expected) << "count " << c.count;
    }
    // Equal keys, worked by hand: the middle pivot goes to the end, a key
    // equal to it counts as smaller only at odd positions, so the first pass
    // leaves values 3, 1, 2, 0 and the second changes nothing.
    ASSERT_TRUE(Run(SortScript({7, 7, 7, 7}, {0, 1, 2, 3}, 4)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{7, 7, 7, 7, 3, 1, 2, 0}));
}

TEST_F(ScriptStateCommands, SortIntArraysRefusesOneArrayTwiceAShortArrayAndAMissingOne) {
    const std::string arrays = Push({2}) + "    DefineArray 0 0\n" + Push({2}) + "    DefineArray 1 0\n";
    EXPECT_FALSE(Run(arrays + Push({2, 0, 0}) + Op(432))) << "the same array";
    EXPECT_FALSE(Run(arrays + Push({3, 0, 1}) + Op(432))) << "a count past the length";
    EXPECT_FALSE(Run(arrays + Push({2, 0, 5}) + Op(432))) << "array 5";
    EXPECT_FALSE(Run(arrays + Push({2, -1, 1}) + Op(432))) << "array -1";
}

TEST_F(ScriptStateCommands, TheValueAndItemResultWalks) {
    ScriptCommandHost& host = CommandHost();
    host.dbResults.rows = {4, 9, 2};
    host.dbResults.position = 0;
    ASSERT_TRUE(Run(Op(427) + Op(427) + Op(427) + Op(427) + Op(427) + Push({1}) + Op(510) + Push({-1}) +
                    Op(510) + Push({3}) + Op(510)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{4, 9, 2, -1, -1, 9, -1, -1}));

    host.entityResults = {MakeShared<VarpBitDefinition>(nullptr, 12),
                          MakeShared<VarpBitDefinition>(nullptr, 30)};
    host.entityResultPosition = 0;
    ASSERT_TRUE(Run(Op(26) + Op(26) + Op(26) + Op(743) + Op(26)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{12, 30, -1, 12}));
    // An empty entry ends the walk and empties the list.
    host.entityResults.push_back(SharedRef<Definition>());
    host.entityResultPosition = 2;
    ASSERT_TRUE(Run(Op(26)));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{-1});
    EXPECT_TRUE(host.entityResults.empty());
    EXPECT_EQ(host.entityResultPosition, 0);
    host.dbResults = {};
}

TEST_F(ScriptStateCommands, TheInstructionCountIncludesTheCountingInstruction) {
    struct Case {
        std::string body;
        std::vector<int32_t> ints;
    } cases[] = {
        {Op(1198), {1}},
        {Push({5, 6}) + Op(1198) + Op(1198), {5, 6, 3, 4}},
        // A new run counts from the start again.
        {Push({7}) + Op(1198), {7, 2}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.body));
        EXPECT_EQ(TakenInts(), c.ints) << c.body;
    }
}

TEST(ScriptStateCommandTable, EachOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : {432, 743, 26, 510, 427, 1198}) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        EXPECT_TRUE(owner.emplace(handler, op).second) << "opcode " << op;
    }
}

}  // namespace
}  // namespace kel::commands_test
