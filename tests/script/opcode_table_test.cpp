// The opcode table: every slot filled once with its own number, the operand
// widths, and the refusal of a second handler for one opcode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/diag/kel_exception.h"
#include "platform/diagnostic_sink.h"
#include "script/script_manager.h"
#include "script/script_opcode_table.h"
#include "script/script_status.h"
#include "script_test_support.h"

namespace kel {
namespace {

using script_test::RecordingClient;

// Handlers of the commands come with their families (checked whole with
// them); the engine's table gives every slot its number.
TEST(ScriptOpcodeTable, EverySlotHoldsItsOwnNumber) {
    RecordingClient client;
    ScriptManager manager(client);
    ASSERT_TRUE(ScriptOpcodeTable::Filled());
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i) EXPECT_EQ(ScriptOpcodeTable::At(i).opcode, i);
}

TEST(ScriptOpcodeTable, ThirtyEightOpcodesHaveFourByteOperands) {
    RecordingClient client;
    ScriptManager manager(client);
    const auto& wide = ScriptOpcodeTable::kIntOperandOpcodes;
    EXPECT_TRUE(std::is_sorted(wide.begin(), wide.end()));
    EXPECT_EQ(std::adjacent_find(wide.begin(), wide.end()), wide.end());
    uint32_t count = 0;
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i) {
        const bool listed = std::binary_search(wide.begin(), wide.end(), static_cast<uint16_t>(i));
        EXPECT_EQ(ScriptOpcodeTable::At(i).hasIntOperand, listed ? 1 : 0) << "opcode " << i;
        count += ScriptOpcodeTable::At(i).hasIntOperand;
    }
    EXPECT_EQ(count, 38u);
}

TEST(ScriptOpcodeTable, FiveOpcodesHaveEncodingsOfTheirOwn) {
    RecordingClient client;
    ScriptManager manager(client);
    const struct {
        uint16_t opcode;
        OperandEncoding encoding;
    } cases[] = {
        {1264, OperandEncoding::kConstant}, {125, OperandEncoding::kVariable}, {447, OperandEncoding::kVariable},
        {439, OperandEncoding::kVarpbit},   {753, OperandEncoding::kVarpbit},  {420, OperandEncoding::kInt},
        {121, OperandEncoding::kByte},      {1431, OperandEncoding::kByte},    {0, OperandEncoding::kByte},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScriptOpcodeTable::At(c.opcode).encoding, c.encoding) << "opcode " << c.opcode;
        const bool own = c.encoding != OperandEncoding::kByte && c.encoding != OperandEncoding::kInt;
        if (own) {
            EXPECT_EQ(ScriptOpcodeTable::At(c.opcode).hasIntOperand, 1) << "opcode " << c.opcode;
        }
    }
}

ScriptStatus* Nothing(ScriptClient&, ScriptState&) { return ScriptStatus::Next; }

// Finds a slot still waiting for its command family.
uint16_t SomeStandInSlot() {
    for (uint32_t i = ScriptOpcodeTable::kCount; i-- > 0;)
        if (ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler)) return static_cast<uint16_t>(i);
    return 0;
}

void InstallTwice(ScriptOpcodeInstaller& installer) {
    const uint16_t slot = SomeStandInSlot();
    installer.Install(slot, &Nothing);
    installer.Install(slot, &Nothing);
}

void InstallPastTheEnd(ScriptOpcodeInstaller& installer) { installer.Install(1432, &Nothing); }

TEST(ScriptOpcodeTable, AFamilyCannotInstallAnOpcodeTwiceOrPastTheTable) {
    RecordingClient client;
    const ScriptFamilyInstaller twice[] = {&InstallTwice};
    const ScriptFamilyInstaller past[] = {&InstallPastTheEnd};
    {
        // Under the application's sink a bad install is an exception.
        AppDiagnosticSink sink;
        try {
            ScriptOpcodeTable::Fill(twice);
            ADD_FAILURE() << "a second install was taken";
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find("is installed twice"), std::string::npos) << e.Message();
        }
        try {
            ScriptOpcodeTable::Fill(past);
            ADD_FAILURE() << "an opcode past the table was taken";
        } catch (const KelException& e) {
            EXPECT_STREQ(e.Message(), "script opcode 1432 is outside the table");
        }
    }
    // Before the application the standard error sink prints it and the fill
    // goes on without the bad install.
    testing::internal::CaptureStderr();
    ScriptOpcodeTable::Fill(twice);
    ScriptOpcodeTable::Fill(past);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("is installed twice"), std::string::npos) << printed;
    EXPECT_NE(printed.find("script opcode 1432 is outside the table"), std::string::npos) << printed;
    // A clean fill afterwards puts every slot back.
    ScriptManager manager(client);
    EXPECT_EQ(ScriptOpcodeTable::At(1431).opcode, 1431);
}

// The engine alone leaves the commands of upper layers to their families:
// their slots hold no handler, which the interpreter reports.
TEST(ScriptOpcodeTable, ASlotNoFamilyFillsHasNoHandler) {
    RecordingClient client;
    ScriptManager manager(client);
    const uint16_t slot = SomeStandInSlot();
    ASSERT_NE(slot, 0);
    const ScriptOpcodeEntry& entry = ScriptOpcodeTable::At(slot);
    EXPECT_EQ(entry.handler, nullptr);
    EXPECT_EQ(entry.installed, nullptr);
    EXPECT_EQ(entry.opcode, slot);
    // The core instructions are the engine's own.
    EXPECT_NE(ScriptOpcodeTable::At(420).handler, nullptr);
}

}  // namespace
}  // namespace kel
