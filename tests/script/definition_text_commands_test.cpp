// The definition parameter, text and lookup commands and the text commands,
// each on a table of cases run by assembled scripts over records the
// game-data builder encodes.
#include <cstdlib>
#include <ctime>
#include <limits>

#include "command_fixture.h"
#include "defs/types/item_definition.h"

namespace kel::script_test {
namespace {


using Case = BenchCase;

// Parameter 1 an int (default 5), 2 a text (default "plain").
RecordBytes IntParam(int32_t byDefault) {
    // The default is written high byte first, so 5 becomes 0, 0, 0, 5.
    return {1, 'i', 2, static_cast<uint8_t>(byDefault >> 24), static_cast<uint8_t>(byDefault >> 16),
            static_cast<uint8_t>(byDefault >> 8), static_cast<uint8_t>(byDefault), 0};
}
const RecordBytes kTextParam = {1, 's', 5, 'p', 'l', 'a', 'i', 'n', 0, 0};

// Googletest builds a new fixture for each test, so a test may change variables, records or the
// language of its own world. SetUp uses the ids 3 to 14 once across all kinds, which lets the
// first int of a case name its record; 1 and 2 serve both as items and as parameters.
struct DefinitionTextCommands : ::testing::Test {
    void SetUp() override {
        CommandWorld& w = bench.world;
        w.Put(11, 1, IntParam(5));
        w.Put(11, 2, kTextParam);
        // Item 1 sets both parameters, so its 40 and "sharp" can be told from the defaults 5 and
        // "plain". The blank second ground option has to keep its place in the list.
        w.Put(10, 1, Entity("item", R"({"name": "Bronze axe", "groundOptions": ["Light", "", "Take", "Inspect", "Kick"],
            "inventoryOptions": ["Wield", "Use", "Rub", "Check", "Drop"], "params": {"1": 40, "2": "sharp"}})"));
        w.Put(10, 2, Entity("item", R"({"name": "Paper"})"));
        w.Put(9, 3, Entity("npc", R"({"name": "Guard", "params": {"1": 8}})"));
        w.Put(6, 4, Entity("scenery", R"({"name": "Tree", "params": {"2": "oak"}})"));
        w.Put(26, 5, Record(R"({"type": "paramset", "params": {"1": 12}})"));
        w.Put(36, 6, Entity("mapElement", R"({"name": "Bank", "params": {"1": 77}})"));
        w.Put(36, 7, Entity("mapElement", R"({})"));
        // A condition holds the variable, min, max and text. Prerequisites 9 and 10 carry the
        // thresholds that op818 tests. With no text2, this record also serves the case where the
        // second text falls back to the first.
        w.Put(35, 8, Record(R"({"type": "requirement", "text1": "Reach level 5",
            "varConditions": [[10, 3, 6, "Quest started"]], "varpbitConditions": [[20, 1, 1, "Door open"], [21, 0, 2, "Lever"]],
            "prerequisites": [9, 10], "pairs": [[4, 5], [6, 7]], "params": {"1": 3}})"));
        w.Put(35, 9, Record(R"({"type": "requirement", "text1": "First", "text2": "Second",
            "varThresholds": [[10, 0, 4]]})"));
        w.Put(35, 10, Record(R"({"type": "requirement", "varpbitThresholds": [[20, 0, 9]]})"));
        w.Put(27, 11, Record(R"({"type": "chatphrase", "text": "I have <<< coins and <<< logs"})"));
        w.Put(27, 12, Record(R"({"type": "chatphrase", "text": "Hello"})"));
        w.Put(27, 13, Record(R"({"type": "chatphrase"})"));
        w.Put(28, 14, Record(R"({"type": "chatphrasegroup", "text": "Greetings"})"));
        // Against the records above, 6 sits on the max of 3 to 6 and passes the threshold 4. Bit
        // variable 20 at 1 fits 1 to 1 but misses the threshold 9, and bit variable 21 at 3 is
        // over its max 2.
        w.variables.varps[10] = 6;
        w.variables.varpbits[20] = 1;
        w.variables.varpbits[21] = 3;
    }
    CommandBench bench;
};

TEST_F(DefinitionTextCommands, ParametersGiveTheStoredValueOrTheParametersDefault) {
    // A case gives a label, a script, the expected ints and texts, and a final true where the run
    // must fail. An item id with no record fails, while a map element that is not there still
    // gives the parameter's default, 5 for parameter 1. Without a parameter definition both fail,
    // as there is no default to give.
    RunCases(bench, {
        {"item int parameter", Ints({1, 1}) + Op(1354), {40}, {}},
        {"item text parameter", Ints({1, 2}) + Op(1354), {}, {"sharp"}},
        {"item without the parameter", Ints({2, 1}) + Op(1354), {5}, {}},
        {"item without the text parameter", Ints({2, 2}) + Op(1354), {}, {"plain"}},
        {"NPC parameter", Ints({3, 1}) + Op(297), {8}, {}},
        {"scenery text parameter", Ints({4, 2}) + Op(957), {}, {"oak"}},
        {"parameter set", Ints({5, 1}) + Op(1102), {12}, {}},
        {"requirement parameter", Ints({8, 1}) + Op(1071), {3}, {}},
        {"no such parameter", Ints({1, 99}) + Op(1354), {}, {}, true},
        {"no such item", Ints({99, 1}) + Op(1354), {}, {}, true},
        {"map element parameter", Ints({6, 1}) + Op(632), {77}, {}},
        {"map element without it", Ints({7, 2}) + Op(632), {}, {"plain"}},
        {"map element that is not there", Ints({70, 1}) + Op(632), {5}, {}},
        {"map element with no parameter definition", Ints({6, 99}) + Op(632), {}, {}, true},
        {"map element name", Ints({6}) + Op(1138), {}, {"Bank"}},
        {"map element without a name", Ints({7}) + Op(1138), {}, {""}},
        {"map element that is not there has no name", Ints({70}) + Op(1138), {}, {""}},
    });
}

TEST_F(DefinitionTextCommands, TextsOfItemsRequirementsAndChatPhrases) {
    // Option numbers start at 1: 5 gives "Drop", while 0 and 6 give an empty text and no failure.
    // In a phrase, each run of three angle brackets comes out as three dots.
    RunCases(bench, {
        {"item name", Ints({1}) + Op(752), {}, {"Bronze axe"}},
        {"fifth inventory option", Ints({1, 5}) + Op(1126), {}, {"Drop"}},
        {"inventory option 0", Ints({1, 0}) + Op(1126), {}, {""}},
        {"inventory option 6", Ints({1, 6}) + Op(1126), {}, {""}},
        {"empty ground option", Ints({1, 2}) + Op(117), {}, {""}},
        {"first ground option", Ints({1, 1}) + Op(117), {}, {"Light"}},
        {"requirement first text", Ints({9}) + Op(575), {}, {"First"}},
        {"requirement second text", Ints({9}) + Op(371), {}, {"Second"}},
        {"second text copies the first", Ints({8}) + Op(371), {}, {"Reach level 5"}},
        {"three-part phrase", Ints({11}) + Op(227), {}, {"I have ... coins and ... logs"}},
        {"one-part phrase", Ints({12}) + Op(227), {}, {"Hello"}},
        {"phrase without parts", Ints({13}) + Op(227), {}, {""}},
        {"phrase group", Ints({14}) + Op(1292), {}, {"Greetings"}},
    });
}

TEST_F(DefinitionTextCommands, APhraseNotLoadedWaitsWithItsIdBack) {
    // The id is made known without a record, so the command has to wait instead of failing.
    bench.world.Announce(27, 15);
    ScriptOutcome out = bench.Run(Ints({15}) + Op(227));
    EXPECT_TRUE(out.suspended);
    EXPECT_FALSE(out.failed);
    // Once the record is there, the next tick runs the same command again, which works only if the
    // id it popped is back on the stack.
    bench.world.Put(27, 15, Record(R"({"type": "chatphrase", "text": "Later"})"));
    out = bench.Tick();
    EXPECT_TRUE(out.returned);
    EXPECT_TRUE(out.ints.empty()) << "the id went back and was popped again";
    EXPECT_EQ(out.values, std::vector<std::string>{"Later"});
}

TEST_F(DefinitionTextCommands, RequirementConditionsReadThePlayersVariables) {
    // Both ends of a range count as inside: 6 passes 3 to 6 and 1 passes 1 to 1. Indexes start at
    // 0, so requirement 8 fails at index 1 for its one variable condition and at index 2 for its
    // two bit conditions.
    RunCases(bench, {
        {"value at the max", Ints({8, 0}) + Op(1083), {1}, {}},
        {"bit value inside", Ints({8, 0}) + Op(116), {1}, {}},
        {"bit value above the max", Ints({8, 1}) + Op(116), {0}, {}},
        {"bit index equal to the count", Ints({8, 2}) + Op(116), {}, {}, true},
        {"variable index 1 of one", Ints({8, 1}) + Op(1083), {}, {}, true},
        {"negative index", Ints({8, -1}) + Op(1083), {}, {}, true},
        {"condition text", Ints({8, 0}) + Op(1058), {}, {"Quest started"}},
        {"bit condition text", Ints({8, 1}) + Op(416), {}, {"Lever"}},
        {"pair first", Ints({8, 1}) + Op(951), {6}, {}},
        {"pair second", Ints({8, 0}) + Op(625), {5}, {}},
        {"pair out of range", Ints({8, 2}) + Op(625), {}, {}, true},
        {"prerequisite id", Ints({8, 1}) + Op(633), {10}, {}},
        {"prerequisite threshold reached", Ints({8, 0}) + Op(818), {1}, {}},
        {"prerequisite threshold not reached", Ints({8, 1}) + Op(818), {0}, {}},
        {"requirement that is not there", Ints({99, 0}) + Op(633), {}, {}, true},
    });
    bench.world.variables.varps[10] = 2;
    RunCases(bench, {{"value below the min", Ints({8, 0}) + Op(1083), {0}, {}}});
}

TEST_F(DefinitionTextCommands, TheItemSearchFindsNamesCaseInsensitivelyInNameOrder) {
    CommandWorld& w = bench.world;
    // The three added items each carry one extra field: flag65 is what the search argument 1 asks
    // for, while notedTemplate and byte96 each keep their item out of the results.
    w.Put(10, 3, Entity("item", R"({"name": "Axe handle", "flag65": true})"));
    w.Put(10, 4, Entity("item", R"({"name": "Noted axe", "notedTemplate": 1})"));
    w.Put(10, 5, Entity("item", R"({"name": "Odd axe", "byte96": 1})"));
    ScriptOutcome out = bench.Run(Texts({"AXE"}) + Ints({0}) + Op(781));
    EXPECT_EQ(out.ints, std::vector<int32_t>{2});
    // This stops the test on a wrong size, because the next lines index both results. Axe handle
    // has id 3 and Bronze axe id 1, so the expected order cannot come from the ids.
    ASSERT_EQ(w.entityResults.size(), 2u);
    EXPECT_EQ(DefinitionAs<ItemDefinition>(w.entityResults[0])->Name(), "Axe handle");
    EXPECT_EQ(DefinitionAs<ItemDefinition>(w.entityResults[1])->Name(), "Bronze axe");
    out = bench.Run(Texts({"axe"}) + Ints({1}) + Op(781));
    EXPECT_EQ(out.ints, std::vector<int32_t>{1}) << "only the flagged one";
    out = bench.Run(Texts({""}) + Ints({0}) + Op(781));
    EXPECT_EQ(out.ints, std::vector<int32_t>{3}) << "an empty text is in every name";
}

TEST_F(DefinitionTextCommands, MoreThan250MatchesGiveMinusOneAndAnEmptyList) {
    CommandWorld& w = bench.world;
    for (int32_t id = 3; id < 252; ++id) w.Put(10, id, Entity("item", R"({"name": "Rune"})"));
    // Items 1, 2 and 249 runes: 251 names hold "" and 249 + 2 = 251.
    ScriptOutcome out = bench.Run(Texts({""}) + Ints({0}) + Op(781));
    EXPECT_EQ(out.ints, std::vector<int32_t>{-1});
    EXPECT_TRUE(w.entityResults.empty());
    out = bench.Run(Texts({"rune"}) + Ints({0}) + Op(781));
    EXPECT_EQ(out.ints, std::vector<int32_t>{249});
    // This is the 250th rune: a search that meets the limit exactly still gives its count, while
    // the 251 matches above gave -1.
    w.Put(10, 252, Entity("item", R"({"name": "Rune"})"));
    EXPECT_EQ(bench.Run(Texts({"rune"}) + Ints({0}) + Op(781)).ints, std::vector<int32_t>{250});
}

TEST_F(DefinitionTextCommands, SpriteWordsReplaceSymbolsOutsideMarkup) {
    // The first case needs the list still empty, so this table runs before the one that adds
    // words.
    RunCases(bench, {
        {"apply on an empty list leaves the text", Texts({"a :) b"}) + Op(572), {}, {"a :) b"}},
        {"a key starting with a letter", Texts({"ab"}) + Ints({1, 0}) + Op(334), {}, {}, true},
        {"a key starting with '<'", Texts({"<3"}) + Ints({1, 0}) + Op(334), {}, {}, true},
        {"an 11-byte key", Texts({":2345678901"}) + Ints({1, 0}) + Op(334), {}, {}, true},
        {"an empty key", Texts({""}) + Ints({1, 0}) + Op(334), {}, {}, true},
    });
    // These rows share one word list and depend on their order. Adding the smiley again with 8
    // leaves it on 7. Once the colon is a key too, it is matched first and the parenthesis is left
    // over as text; removing the colon brings sprite 7 back. An index of 0 is left out of the tag,
    // while 2 is written after the id.
    RunCases(bench, {
        {"add colon-parenthesis", Texts({":)"}) + Ints({7, 0}) + Op(334), {}, {}},
        {"the same key again keeps its id", Texts({":)"}) + Ints({8, 0}) + Op(334), {}, {}},
        {"replaced, markup kept", Texts({"hi :) <b:)> :)"}) + Op(572), {}, {"hi <sprite=7> <b:)> <sprite=7>"}},
        {"add colon with an index", Texts({":"}) + Ints({3, 2}) + Op(334), {}, {}},
        {"the shorter key wins", Texts({":)"}) + Op(572), {}, {"<sprite=3,2>)"}},
        {"remove the colon", Texts({":"}) + Op(1004), {}, {}},
        {"back to the longer key", Texts({":)"}) + Op(572), {}, {"<sprite=7>"}},
        {"clear", Op(142), {}, {}},
        {"cleared list leaves the text", Texts({":)"}) + Op(572), {}, {":)"}},
    });
    // With no keys left, the shortest key length is the largest int, so no text is long enough to
    // hold a key.
    EXPECT_EQ(bench.world.spriteWords.MinKeyLength(), std::numeric_limits<int32_t>::max());
}

TEST_F(DefinitionTextCommands, DatesAndTheLauncherParameterText) {
    // Has to stay alive until the end of the test, as the expected date texts are those of UTC.
    const UtcZone utc;
    bench.world.launcherParams[16] = "beta";
    // 525600 minutes are the 365 days of 1970, which leads to midnight on 1 January 1971. The
    // launcher text is compared whole, so the prefix "bet" gives 0.
    RunCases(bench, {
        {"day 0", Ints({0}) + Op(535), {}, {"27-Feb-2002"}},
        {"a minute count", Ints({60 * 24 * 365}) + Op(398), {}, {"01-Jan-1971 00:00"}},
        {"launcher text equal", Texts({"beta"}) + Op(471), {1}, {}},
        {"launcher text differs", Texts({"bet"}) + Op(471), {0}, {}},
    });
    bench.world.language = 3;
    RunCases(bench, {{"day 0 in pt/BR", Ints({0}) + Op(535), {}, {"27/02/02"}}});
}

}  // namespace
}  // namespace kel::script_test
