// The whole opcode table: every slot answers with a handler of its own
// family, except the opcodes listed here with the reason they still stand in.
// An opcode that gains a handler must leave the list, and one that loses it
// fails, so the list is always the work left.
#include <gtest/gtest.h>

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

std::set<uint16_t> LeftOpcodes() {
    // One group a line, with why it is left; every opcode has its command now.
    return {};
}

}  // namespace
}  // namespace kel::commands_test
