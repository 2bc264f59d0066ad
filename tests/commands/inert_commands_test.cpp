// The inert commands: a table of opcodes, what is on the stacks before and
// what must be there after; the two that end a run, with and without a
// back-trace; and a handler of its own for every one of the 149.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

using InertCommands = CommandFixture;

// Every case builds its own script, runs one opcode and compares the whole of both stacks. Values
// below the operands are part of the check: 914 takes three of its four ints and must leave the 6
// at the bottom.
TEST_F(InertCommands, EachShapeLeavesTheStacksAsAScriptExpects) {
    struct Case {
        uint16_t opcode;
        std::vector<int32_t> ints;  // pushed before, deepest first
        int strings;                // texts pushed before
        // Complete contents, deepest first, not just what the opcode pushed. For 792 the 9 is
        // untouched, the 8 is popped and a 0 takes its place.
        std::vector<int32_t> intsAfter;
        int stringsAfter;
    };
    const Case cases[] = {
        {27, {4}, 0, {4}, 0},
        {80, {}, 0, {0}, 0},
        {1401, {}, 0, {0}, 0},
        {7, {}, 0, {1}, 0},
        {22, {}, 0, {-1}, 0},
        {1233, {}, 0, {100}, 0},
        {50, {}, 0, {512}, 0},
        {366, {}, 0, {2048}, 0},
        {270, {}, 0, {4096}, 0},
        {688, {}, 0, {1, -1}, 0},
        {792, {9, 8}, 0, {9, 0}, 0},
        {237, {8}, 0, {-1}, 0},
        {1255, {8}, 0, {3}, 0},
        {82, {6, 7}, 0, {6}, 0},
        {1347, {6, 7, 8}, 0, {6}, 0},
        {914, {6, 7, 8, 9}, 0, {6}, 0},
        {981, {1, 2, 3, 4, 5, 6}, 0, {1}, 0},
        {1308, {1, 2}, 0, {-1}, 0},
        {961, {1, 2}, 0, {0}, 0},
        {292, {1, 2}, 0, {-1, -1}, 0},
        // Seven ints: two popped, five pushed, ten after.
        {1259, {1, 2, 3, 4, 5, 6, 7}, 0, {1, 2, 3, 4, 5, -1, -1, -1, -1, -1}, 0},
        {1381, {1, 2, 3, 4}, 0, {-1}, 0},
        {395, {}, 1, {}, 0},
        {861, {}, 1, {-1}, 0},
        {494, {}, 2, {-1}, 0},
        {1011, {1, 2}, 1, {}, 0},
        {1349, {1, 2}, 2, {0}, 0},
        {533, {1, 2, 3}, 3, {0}, 0},
        {1027, {}, 0, {-1}, 4},
        {1254, {}, 1, {-1}, 2},
        {393, {5}, 0, {-1}, 2},
    };
    // Operands go on first and the opcode last, ints before texts. The order between ints and
    // texts has no effect on the result, as each kind is compared on its own stack.
    for (const Case& c : cases) {
        std::string body;
        for (int32_t v : c.ints) body += Push({v});
        // The pushed texts are "t0", "t1" and so on, never empty, so one left behind by the opcode
        // cannot pass for an empty text it should have pushed.
        for (int i = 0; i < c.strings; ++i) body += "    PushConstant string \"t" + std::to_string(i) + "\"\n";
        ASSERT_TRUE(Run(body + Op(c.opcode))) << "opcode " << c.opcode;
        EXPECT_EQ(TakenInts(), c.intsAfter) << "opcode " << c.opcode;
        // Checks the number and the content at once: 1254 takes "t0" and must leave exactly two
        // empty texts.
        EXPECT_EQ(TakenTexts(), std::vector<std::string>(static_cast<size_t>(c.stringsAfter), ""))
            << "opcode " << c.opcode;
    }
}

// One opcode for each kind of need, run on empty stacks: 82 wants an int, 1259 two, 395 a text,
// 1349 both kinds, 393 an int that it would replace with an int and two texts.
TEST_F(InertCommands, AShortStackEndsTheRunWithNothingPopped) {
    for (uint16_t opcode : {82, 1259, 395, 1349, 393}) EXPECT_FALSE(Run(Op(opcode))) << "opcode " << opcode;
}

TEST_F(InertCommands, TheErrorMembersEndTheRunTheFailedOnesWithoutABackTrace) {
    for (uint16_t opcode : {83, 199, 745, 808, 1057, 1174, 135, 434}) {
        // Reports pile up across the loop, so each opcode is measured against the count just
        // before its own run.
        const size_t before = engine.client.reports.size();
        EXPECT_FALSE(Run(Push({1}) + Op(opcode) + Push({2}))) << "opcode " << opcode;
        ASSERT_GT(engine.client.reports.size(), before) << "opcode " << opcode;
    }
    // The table has to be filled before At() is used. The handlers are then called directly, as
    // Run() only tells whether a script ended well, not which status record ended it.
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    ScriptState state;
    EXPECT_EQ(ScriptOpcodeTable::At(808).handler(engine.client, state)->code, ScriptStatus::kError);
    EXPECT_NE(ScriptOpcodeTable::At(808).handler(engine.client, state)->backTrace, nullptr);
    // Compares the returned record itself, not its code: 135 hands back the shared one, while 808
    // returns an error that carries a back-trace.
    EXPECT_EQ(ScriptOpcodeTable::At(135).handler(engine.client, state), ScriptStatus::NoHandler)
        << "the failed record, as an opcode without a handler ends";
}

TEST(InertCommandTable, EveryInertOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // Several of these opcodes leave the stacks alike, 80 and 1401 for example, and still each
    // must have a handler of its own.
    const uint16_t ours[] = {
        27,   340,  440,  597,  620,  739,  1037, 1150, 1231, 1273, 1374, 1387, 80,   143,  144,  184,  214,
        283,  289,  324,  339,  369,  389,  441,  443,  459,  521,  534,  592,  614,  643,  680,  727,  731,
        741,  769,  872,  932,  945,  1028, 1033, 1047, 1070, 1112, 1115, 1116, 1125, 1238, 1359, 1401, 7,
        256,  280,  365,  615,  619,  900,  928,  1051, 1182, 1249, 1250, 22,   155,  307,  343,  400,  454,
        509,  661,  672,  747,  817,  1006, 1029, 1233, 50,   366,  270,  688,  792,  826,  237,  426,  702,
        764,  1314, 90,   448,  809,  815,  1045, 1059, 1156, 1255, 82,   182,  234,  241,  277,  326,  413,
        470,  512,  705,  762,  788,  859,  870,  893,  1001, 1038, 1180, 1221, 1399, 163,  204,  766,  1347,
        914,  981,  1308, 523,  961,  292,  1089, 1259, 1381, 395,  1392, 21,   609,  861,  494,  1011, 1349,
        533,  1027, 1320, 1254, 393,  83,   199,  745,  808,  1057, 1174, 135,  434};
    // Catches an opcode dropped from or added to the list by accident, which the loop below could
    // not notice.
    EXPECT_EQ(std::size(ours), 149u);
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : ours) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        // emplace keeps the first owner when the handler is already there, so the message can name
        // both opcodes. An opcode listed twice fails here as well.
        const auto [it, fresh] = owner.emplace(handler, op);
        EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << op << " share a handler";
    }
}

}  // namespace
}  // namespace kel::commands_test
