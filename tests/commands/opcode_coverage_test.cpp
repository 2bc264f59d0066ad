// The whole opcode table: every slot answers with a handler of its own
// family, except the opcodes listed here with the reason they still stand in.
// An opcode that gains a handler must leave the list, and one that loses it
// fails, so the list is always the work left.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

// Still without a handler: the commands over state no built part keeps yet.
// Opcodes of a family built in part stay under its name.
std::set<uint16_t> LeftOpcodes();

TEST(ScriptOpcodeCoverage, EverySlotHasAHandlerButTheListedOnes) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const std::set<uint16_t> left = LeftOpcodes();
    std::string gained, lost;
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i) {
        const bool standIn = ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler);
        const bool listed = left.count(static_cast<uint16_t>(i)) != 0;
        if (standIn && !listed) lost += " " + std::to_string(i);
        if (!standIn && listed) gained += " " + std::to_string(i);
    }
    EXPECT_EQ(lost, "") << "opcodes that answer no handler";
    EXPECT_EQ(gained, "") << "opcodes with a handler now: take them off the list";
}

// Two opcodes of one effect still have a handler each: a script names the
// command by its opcode, and each slot is one command.
TEST(ScriptOpcodeCoverage, NoHandlerServesTwoOpcodes) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    std::map<ScriptHandler, uint32_t> first;
    std::string shared;
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i) {
        const ScriptHandler handler = ScriptOpcodeTable::At(i).handler;
        if (ScriptOpcodeTable::IsStandIn(handler)) continue;
        const auto [it, added] = first.emplace(handler, i);
        if (!added) shared += " " + std::to_string(it->second) + "/" + std::to_string(i);
    }
    EXPECT_EQ(shared, "") << "opcode pairs that share one handler";
}

std::set<uint16_t> LeftOpcodes() {
    // One group a line, with why it is left; every opcode has its command now.
    return {};
}

}  // namespace
}  // namespace kel::commands_test
