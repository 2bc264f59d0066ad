// The enumeration commands run by assembled scripts over enumerations the
// game-data builder encodes: forward lookups with their defaults, the
// reverse key, count and presence queries, and the failures.
#include <set>

#include "command_fixture.h"

namespace kel::script_test {
namespace {

// The records cover two storage forms, map and dense array, each with text and with int values,
// plus one without entries and one of long values. In them, value type 0 goes with ints, 36 with
// texts and 49 with longs.
struct EnumCommands : ::testing::Test {
    void SetUp() override {
        // Map form, text values.
        bench.world.Put(8, 0, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 36, "defaultString": "none",
            "stringEntries": [[1, "one"], [2, "two"], [3, "one"]]})"));
        // Map form, int values.
        bench.world.Put(8, 1, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 0, "defaultInt": -1,
            "intEntries": [[1, 10], [2, 20], [3, 10]]})"));
        // Dense text array: 4 and 9 hold "x".
        bench.world.Put(8, 2, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 36,
            "stringArray": {"size": 10, "entries": [[4, "x"], [9, "x"], [5, "y"]]}})"));
        // Dense int array: 4 and 9 hold 7.
        bench.world.Put(8, 3, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 0, "defaultInt": -5,
            "intArray": {"size": 12, "entries": [[4, 7], [9, 7], [2, 8]]}})"));
        // Types but no entries.
        bench.world.Put(8, 4, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 36})"));
        // Long values, none set.
        bench.world.Put(8, 5, Record(R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 49})"));
    }
    CommandBench bench;
};

using Case = BenchCase;

TEST_F(EnumCommands, ForwardLookupsGiveTheValueOrTheDefaultOfTheValueType) {
    // op210 takes the key type, value type, enumeration id and key, and both types must match the
    // record or the run fails. A key that is not there is no failure: in the 12-slot array of
    // enumeration 3, keys 12 and -1 lie outside and give its default -5. op417 takes just the id
    // and the key, and fails on an enumeration of ints.
    RunCases(bench, {
        {"text value of a map key", Ints({0, 36, 0, 2}) + "    op210\n", {}, {"two"}},
        {"missing map key gives the text default", Ints({0, 36, 0, 7}) + "    op210\n", {}, {"none"}},
        {"int value", Ints({0, 0, 1, 2}) + "    op210\n", {20}, {}},
        {"missing int key gives the int default", Ints({0, 0, 1, 9}) + "    op210\n", {-1}, {}},
        {"dense key", Ints({0, 0, 3, 2}) + "    op210\n", {8}, {}},
        {"dense key past the array", Ints({0, 0, 3, 12}) + "    op210\n", {-5}, {}},
        {"negative dense key", Ints({0, 0, 3, -1}) + "    op210\n", {-5}, {}},
        {"dense slot never set", Ints({0, 36, 2, 0}) + "    op210\n", {}, {""}},
        {"key type differs", Ints({1, 36, 0, 2}) + "    op210\n", {}, {}, true},
        {"value type differs", Ints({0, 0, 0, 2}) + "    op210\n", {}, {}, true},
        {"no such enumeration", Ints({0, 36, 99, 2}) + "    op210\n", {}, {}, true},
        {"long-valued missing key gives the int default", Ints({0, 49, 5, 1}) + "    op210\n", {0}, {}},
        {"text lookup", Ints({2, 5}) + "    op417\n", {}, {"y"}},
        {"text lookup of a missing key", Ints({0, 8}) + "    op417\n", {}, {"none"}},
        {"text lookup on int values", Ints({1, 1}) + "    op417\n", {}, {}, true},
    });
}

TEST_F(EnumCommands, ReverseQueriesCountAndFindTheKeysOfAValue) {
    // In the cases below the text is pushed ahead of the ints, so it lies under them when the
    // command runs.
    auto text = [](const char* v) { return std::string("    PushConstant string \"") + v + "\"\n"; };
    // The index picks among the keys that hold the value, from 0. In enumeration 3 the value 7 is
    // at keys 4 and 9, so index 1 gives 9; in enumeration 2 the text "x" has two keys, so index 2
    // fails. A value that no key has makes the key lookups fail, while the count and presence
    // queries answer 0. A wrong type or the id -1 fails in the counts as well.
    RunCases(bench, {
        {"first dense key of a text", text("x") + Ints({0, 2, 0}) + "    op921\n", {4}, {}},
        {"second dense key of a text", text("x") + Ints({0, 2, 1}) + "    op921\n", {9}, {}},
        {"index equal to the key count", text("x") + Ints({0, 2, 2}) + "    op921\n", {}, {}, true},
        {"negative index", text("x") + Ints({0, 2, -1}) + "    op921\n", {}, {}, true},
        {"a text no key has", text("zzz") + Ints({0, 2, 0}) + "    op921\n", {}, {}, true},
        {"enumeration id -1", text("x") + Ints({0, -1, 0}) + "    op921\n", {}, {}, true},
        {"no entries", text("x") + Ints({0, 4, 0}) + "    op921\n", {}, {}, true},
        {"key type differs", text("x") + Ints({36, 2, 0}) + "    op921\n", {}, {}, true},
        {"int values", text("x") + Ints({0, 3, 0}) + "    op921\n", {}, {}, true},
        {"second dense key of an int", Ints({0, 0, 3, 7, 1}) + "    op1366\n", {9}, {}},
        {"int no key has", Ints({0, 0, 3, 70, 0}) + "    op1366\n", {}, {}, true},
        {"int value type differs", Ints({36, 0, 3, 7, 0}) + "    op1366\n", {}, {}, true},
        {"count of a text", text("x") + Ints({2}) + "    op1325\n", {2}, {}},
        {"count on no entries", text("x") + Ints({4}) + "    op1325\n", {0}, {}},
        {"count on int values", text("x") + Ints({1}) + "    op1325\n", {}, {}, true},
        {"count of an int", Ints({0, 3, 7}) + "    op449\n", {2}, {}},
        {"count of an absent int", Ints({0, 3, 100}) + "    op449\n", {0}, {}},
        {"count with id -1", Ints({0, -1, 7}) + "    op449\n", {}, {}, true},
        {"has a text", text("one") + Ints({0}) + "    op301\n", {1}, {}},
        {"has not a text", text("three") + Ints({0}) + "    op301\n", {0}, {}},
        {"has an int", Ints({0, 1, 10}) + "    op1268\n", {1}, {}},
        {"has not an int", Ints({0, 1, 30}) + "    op1268\n", {0}, {}},
        {"has with the wrong value type", Ints({36, 1, 10}) + "    op1268\n", {}, {}, true},
    });
}

TEST_F(EnumCommands, MapFormKeysOfOneValueAreAllFoundOnce) {
    // The test does not rely on the order of a map's keys, so the answers for index 0 and 1 go
    // into a set. It equals 1 and 3 only if both keys were found and neither came twice.
    std::set<int32_t> keys;
    for (int32_t index : {0, 1}) {
        const ScriptOutcome out = bench.Run("    PushConstant string \"one\"\n" + Ints({0, 0, index}) + "    op921\n");
        // These two checks stop the test before ints[0] could read from an empty list.
        ASSERT_FALSE(out.failed);
        ASSERT_EQ(out.ints.size(), 1u);
        keys.insert(out.ints[0]);
    }
    EXPECT_EQ(keys, (std::set<int32_t>{1, 3}));
    // Two keys hold the text, so index 2 is the first one past the end.
    EXPECT_TRUE(bench.Run("    PushConstant string \"one\"\n" + Ints({0, 0, 2}) + "    op921\n").failed);
}

TEST_F(EnumCommands, BeforeTheRegistryIsReadyEveryLookupFails) {
    // The records are already in place, and with the registry ready the same scripts give "two"
    // and 2 in the tests above. The flag alone has to turn both into failures, not into a default
    // text or a count of 0.
    bench.world.registryReady = false;
    EXPECT_TRUE(bench.Run(Ints({0, 36, 0, 2}) + "    op210\n").failed);
    EXPECT_TRUE(bench.Run(Ints({0, 3, 7}) + "    op449\n").failed);
}

}  // namespace
}  // namespace kel::script_test
