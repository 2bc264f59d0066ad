// The client information commands: a table of numbers and languages for the
// grouped number text, the operating-system kinds of a given machine record,
// the day count against the system clock, and the context's facts.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "command_fixture.h"
#include "platform/system_info.h"

namespace kel::commands_test {
namespace {

// Runs short scripts against client facts that the fixture makes up and compares what they leave
// on the stacks. The fixture is itself the command context, so a command that asks for the
// language or the timer reads the member a test has just set, and a change counts from the next
// Run. The launch numbers are fixed, while the machine record sits in a slot outside the fixture.
struct ClientInfoCommands : CommandFixture {
    int32_t LaunchInteger(int32_t number) override {
        // The value for 55 is wider than a byte: opcode 670 must answer 0xFE, the low eight bits
        // of 0x1FE. The -3 for 24 comes back through 514 with its sign.
        return number == 20 ? 7 : number == 24 ? -3 : number == 55 ? 0x1FE : 0;
    }
    int32_t LanguageIndex() override { return language; }
    bool HasKeyboardFocus() override { return focus; }
    bool LoginWorldFlag() override { return worldFlag; }
    bool LoginReplyFlag() override { return replyFlag; }
    int32_t LoginTimer() override { return timer; }
    int32_t language = 0;
    bool focus = false, worldFlag = false, replyFlag = false;
    int32_t timer = 0;
};

TEST_F(ClientInfoCommands, NumbersAreGroupedByTheLanguagesSeparator) {
    struct Case {
        // Any group other than 0 turns grouping on, even 256, whose low byte is 0. The smallest
        // int is written as a subtraction because 2147483648 does not fit an int.
        int32_t value, group, language;
        const char* text;
    } cases[] = {
        {1234567, 1, 0, "1,234,567"},
        {1234567, 0, 0, "1234567"},
        {-1000, 1, 1, "-1.000"},
        {0, 1, 0, "0"},
        {999, 1, 0, "999"},
        {-2147483647 - 1, 1, 0, "-2,147,483,648"},
        {1234, 1, 2,
         "1\xC2\xA0"
         "234"},
        {123456, 1, 6, "123.456"},
        {1234, 256, 0, "1,234"},
    };
    for (const Case& c : cases) {
        language = c.language;
        // The value is pushed first, then the group.
        ASSERT_TRUE(Run(Push({c.value, c.group}) + Op(653))) << c.value;
        EXPECT_EQ(TakenTexts(), std::vector<std::string>{c.text}) << c.value << " in language " << c.language;
        // Run puts -12345 here beforehand, so an empty list proves that the stacks were taken and
        // both operands popped.
        EXPECT_TRUE(TakenInts().empty());
    }
}

TEST_F(ClientInfoCommands, MachineLaunchAndLoginFacts) {
    // The slot owns its record.
    auto* info = new SystemInfo;
    info->platformKind = 3;
    info->memoryMiB = 16000;
    SetCurrentSystemInfo(info);
    struct Case {
        uint16_t opcode;
        int32_t expected;
    } cases[] = {{101, 0},  {1348, 0},   {810, 1},   {722, 0},  {263, 0},   {1223, 16000}, {564, 7},
                 {514, -3}, {670, 0xFE}, {124, 1},   {940, 4},  {540, 1},   {1121, 1},     {168, 1},
                 {807, 57}, {425, -2},   {1378, -2}, {925, -2}, {1277, -2}, {391, 0}};
    language = 4;
    focus = true;
    worldFlag = true;
    replyFlag = true;
    timer = 57;
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(Op(c.opcode))) << c.opcode;
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{c.expected}) << "opcode " << c.opcode;
    }
    SetCurrentSystemInfo(nullptr);
}

TEST_F(ClientInfoCommands, TheDayNumberCountsFromTheTwentySeventhOfFebruary2002) {
    // Whole days since the Unix epoch less 11745, so day 11746 gives 1. The clock is read on both
    // sides of the run, so a midnight in between still passes.
    const int64_t before = static_cast<int64_t>(std::time(nullptr)) / 86400 - 11745;
    ASSERT_TRUE(Run(Op(462) + Op(233)));
    ASSERT_EQ(TakenInts().size(), 2u);
    const int64_t after = static_cast<int64_t>(std::time(nullptr)) / 86400 - 11745;
    EXPECT_GE(TakenInts()[0], before);
    EXPECT_LE(TakenInts()[0], after);
    EXPECT_GE(TakenInts()[1], 2026);
}

TEST(ClientInfoCommandTable, EveryOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    const uint16_t ours[] = {101, 1348, 810, 722, 263,  1223, 564, 514,  670, 124,  940, 653,
                             233, 462,  540, 168, 1121, 807,  425, 1378, 925, 1277, 391, 387};
    EXPECT_EQ(std::size(ours), 24u);
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : ours) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        // emplace fails when the handler is already a key, so a shared handler is caught at its
        // second opcode.
        EXPECT_TRUE(owner.emplace(handler, op).second) << "opcode " << op;
    }
}

}  // namespace
}  // namespace kel::commands_test
