// Interface commands: ops run from scripts raise the op hook and send the op
// packet when the mask allows, the op range is checked, interface names and
// counts, op keys by id, and the markup escape.
#include <gtest/gtest.h>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

constexpr int32_t kRect = 5 << 16 | 1;

std::string Push(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}

TEST_F(CommandFixture, ScriptsRunComponentOps) {
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->Set(38, 38, {});
    button_->eventMask = 1u << 4;
    // Op 4 by its own opcode, then op 2 through the numbered form.
    ASSERT_TRUE(Run(Push({kRect, -1}) + "    op546\n" + Push({kRect, -1, 2}) + "    op613\n" + Push({3}) +
                    "    op457"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].opIndex, 4);
    EXPECT_EQ(events[1].opIndex, 2);
    EXPECT_EQ(events[2].opIndex, 3);
    // Only op 4 is enabled in the mask; a rectangle has no object (-1).
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"29: 127 255 255 255 0 5 0 1"}));
    // A missing component does nothing for the fixed ops; the numbered form
    // and a bad op end the run.
    EXPECT_TRUE(Run(Push({9 << 16, -1}) + "    op546"));
    EXPECT_FALSE(Run(Push({kRect, -1, 11}) + "    op613"));
    EXPECT_FALSE(Run(Push({0}) + "    op457"));
}

TEST_F(CommandFixture, InterfaceNamesCountsAndTheRoot) {
    group->components[0].component->name = "panel:main";
    ASSERT_TRUE(Run(Push({0x70005}) + "    op1256\n" + Push({9}) + "    op1256\n" + Push({5}) + "    op273\n    op484"));
    EXPECT_EQ(TakenTexts(), (std::vector<std::string>{"panel", ""}));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{2, 5}));
    EXPECT_FALSE(Run(Push({9}) + "    op273"));
}

TEST_F(CommandFixture, OpKeysById) {
    ASSERT_TRUE(Run(Push({3, 84, 8, kRect}) + "    op313"));
    ASSERT_TRUE(button_->keyTable);
    EXPECT_EQ(button_->keyTable->keyCodes[2], (std::vector<int32_t>{84}));
    EXPECT_EQ(button_->keyTable->modifierMasks[2], (std::vector<int32_t>{8}));
    EXPECT_EQ(button_->keyTable->active, 1);
    EXPECT_FALSE(Run(Push({11, 84, 8, kRect}) + "    op313"));
}

TEST_F(CommandFixture, MarkupEscapeAndEmptyTexts) {
    ASSERT_TRUE(Run("    PushConstant string \"<b>\xc3\xa9x>\"\n    op1358\n" + Push({1}) +
                    "    op1097\n" + Push({1, 2}) + "    op699"));
    ASSERT_EQ(TakenTexts().size(), 11u);
    EXPECT_EQ(TakenTexts()[0], "<lt>b<gt>\xc3\xa9x<gt>");
    for (size_t i = 1; i < 11; ++i) EXPECT_EQ(TakenTexts()[i], "");
}

}  // namespace
}  // namespace kel::commands_test
