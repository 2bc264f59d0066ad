// The script file decoder against bytes typed by hand: every operand
// encoding, constants, switch tables and trailer counts, and groups whose
// counts or offsets do not fit their bytes.
#include <gtest/gtest.h>

#include <vector>

#include "core/text/byte_buffer.h"
#include "log_capture.h"
#include "script/script_decoder.h"
#include "script/script_definition.h"
#include "script/script_manager.h"
#include "script/script_value.h"
#include "script_test_support.h"

namespace kel {
namespace {

using script_test::LogCapture;
using script_test::RecordingClient;

// "a", one return, no locals, no switch tables: the 19-byte trailer.
const std::vector<uint8_t> kSmallest = {
    'a',  0x00,                                                              // name
    0x00, 0x79, 0x00,                                                        // 121, operand 0
    0x00, 0x00, 0x00, 0x01,                                                  // instruction count 1
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // six counts
    0x00,                                                                    // no switch tables
    0x00, 0x01,                                                              // L = 1
};

// Every operand form, two switch tables, and counts 3, 2, 1, 1, 1, 0.
const std::vector<uint8_t> kEveryForm = {
    'e', 'v', 'e', 'r', 'y', 0x00,
    0x04, 0xF0, 0x00, 0x01, 0x02, 0x03, 0x04,                                // 1264 int 0x01020304
    0x04, 0xF0, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,        // 1264 long
    0x04, 0xF0, 0x02, 'h', 'i', 0x00,                                        // 1264 string "hi"
    0x04, 0xF0, 0x03,                                                        // 1264 type 3: nothing
    0x01, 0xBF, 0x00, 0x00, 0x05, 0x01,                                      // 447 domain 0 id 5, operand 1
    0x02, 0xF1, 0x00, 0x07, 0x00,                                            // 753 varpbit 7, operand 0
    0x01, 0xB7, 0x01, 0x09, 0x00,                                            // 439 varpbit 265, operand 0
    0x00, 0x7D, 0x09, 0x00, 0x02, 0x00,                                      // 125 domain 9 id 2, operand 0
    0x02, 0xC5, 0xFF, 0xFF, 0xFF, 0xFE,                                      // 709 jump -2
    0x05, 0x97, 0xFF,                                                        // 1431, one byte 255
    0x05, 0x46, 0x00, 0x00, 0x00, 0x00,                                      // 1350 written directly
    0x00, 0x79, 0x00,                                                        // 121
    0x00, 0x00, 0x00, 0x0C,                                                  // 12 instructions
    0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00,  // counts
    0x02,                                                                    // two tables
    0x00, 0x03,                                                              // table 0: three entries
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03,                          //   5 -> 3
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02,                          //   -1 -> 2
    0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07,                          //   5 -> 7 (the later wins)
    0x00, 0x00,                                                              // table 1: empty
    0x00, 0x1D,                                                              // L = 29
};

// Holds the script that each decode fills, with a live manager beside it for as long as the test
// runs.
class ScriptDecoderTest : public ::testing::Test {
protected:
    // Decodes a copy of the bytes and returns the decoder's status. No client is passed, so
    // variable operands come out with an empty reference; ScriptDecoderReferences passes one.
    LoadStatus Decode(const std::vector<uint8_t>& bytes) {
        ByteBuffer group(bytes.size());
        // An empty vector may give a null data pointer, which memcpy must not get even for zero
        // bytes. The truncation test comes here with its cut at 0.
        if (!bytes.empty()) std::memcpy(group.Data(), bytes.data(), bytes.size());
        // Several tests decode many times through one fixture, so nothing of an earlier decode may
        // remain to satisfy a check.
        script = ScriptDefinition();
        // Set before decoding because the failure line names the id, as in "Script 77 (archive 12,
        // group 77)".
        script.scriptId = 77;
        return DecodeScript(script, group, nullptr);
    }

    // Must stay above manager, which is built from a reference to it: members are built in
    // declaration order.
    RecordingClient client;
    // Its constructor fills the opcode table the decoder reads widths from.
    ScriptManager manager{client};
    ScriptDefinition script;
};

// The 24 bytes are 2 of name, 3 of instruction and 19 of trailer: 4 + 12 + 1 + 2. L measures the
// switch block alone and is 1 here, since the number of tables takes a byte even when it is zero.
TEST_F(ScriptDecoderTest, SmallestScriptHasANineteenByteTrailer) {
    ASSERT_EQ(Decode(kSmallest), LoadStatus::kReady);
    EXPECT_STREQ(script.name.CStr(), "a");
    ASSERT_EQ(script.InstructionCount(), 1);
    EXPECT_EQ(script.opcodes[0], 121);
    EXPECT_TRUE(script.switchTables.empty());
    EXPECT_EQ(script.constants.Size(), 0u);
}

// The stored opcode can differ from the one in the bytes: 1264 with an int becomes 420 and keeps
// the number as its operand, while 1264 with a long becomes 1350 with operand 0 and a constant.
// The rows follow instruction order, so a misread operand width would also upset the rows after
// it.
TEST_F(ScriptDecoderTest, EveryOperandFormDecodesToItsStoredInstruction) {
    ASSERT_EQ(Decode(kEveryForm), LoadStatus::kReady);
    EXPECT_STREQ(script.name.CStr(), "every");
    const struct {
        uint16_t opcode;
        int32_t operand;
    } expected[] = {
        {420, 0x01020304}, {1350, 0}, {1264, 0}, {1264, 0}, {447, 1},   {753, 0},
        {439, 0},          {125, 0},  {709, -2}, {1431, 255}, {1350, 0}, {121, 0},
    };
    ASSERT_EQ(script.InstructionCount(), 12);
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(script.opcodes[static_cast<size_t>(i)], expected[i].opcode) << "instruction " << i;
        EXPECT_EQ(script.operands[static_cast<size_t>(i)], expected[i].operand) << "instruction " << i;
    }
    // Constants are looked up by instruction index, not by a running number of constants: 1 is the
    // second instruction.
    const ScriptConstant* longConstant = script.ConstantAt(1);
    ASSERT_NE(longConstant, nullptr);
    EXPECT_EQ(longConstant->kind, ScriptConstant::kLong);
    EXPECT_EQ(longConstant->value.AsLong(), 0x1122334455667788);
    const ScriptConstant* text = script.ConstantAt(2);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, ScriptConstant::kString);
    EXPECT_STREQ(text->value.AsString().CStr(), "hi");
    EXPECT_EQ(script.ConstantAt(3), nullptr) << "type 3 stores nothing";
    // Instructions 4 and 7 are opcodes 447 and 125. Their constant exists even though nothing was
    // resolved, so its presence does not promise a usable reference.
    for (int32_t i : {4, 7}) {
        ASSERT_NE(script.ConstantAt(i), nullptr);
        EXPECT_EQ(script.ConstantAt(i)->kind, ScriptConstant::kVariable);
        EXPECT_FALSE(script.ConstantAt(i)->reference) << "no registry: an empty reference";
    }
    for (int32_t i : {5, 6}) {
        ASSERT_NE(script.ConstantAt(i), nullptr);
        EXPECT_EQ(script.ConstantAt(i)->kind, ScriptConstant::kVarpbit);
    }
    // Instructions 1 and 10 are both stored as 1350 with operand 0, but only the one that began as
    // 1264 has a constant, so the opcode alone does not promise one.
    EXPECT_EQ(script.ConstantAt(10), nullptr) << "a direct 1350 has no stored long";
    // The six counts are two bytes each, locals first and arguments after, both in the order int,
    // string, long.
    EXPECT_EQ(script.intLocalCount, 3);
    EXPECT_EQ(script.stringLocalCount, 2);
    EXPECT_EQ(script.longLocalCount, 1);
    EXPECT_EQ(script.intArgumentCount, 1);
    EXPECT_EQ(script.stringArgumentCount, 1);
    EXPECT_EQ(script.longArgumentCount, 0);
    ASSERT_EQ(script.switchTables.size(), 2u);
    // Three entries in the bytes leave two in the table, because the second entry for 5 replaces
    // the first.
    EXPECT_EQ(script.switchTables[0].Size(), 2u);
    EXPECT_EQ(script.switchTables[0].Find(5)->value, 7);
    EXPECT_EQ(script.switchTables[0].Find(-1)->value, 2);
    EXPECT_EQ(script.switchTables[1].Size(), 0u);
}

// L and the counts are placed from the end of the group, so a cut moves them all. Without its last
// byte, kSmallest takes its L from the two zeros before it, and an L of 0 is refused. All 24 and
// 120 shorter lengths are tried, the empty group included.
TEST_F(ScriptDecoderTest, EveryTruncationFailsWithALogLine) {
    for (const auto* whole : {&kSmallest, &kEveryForm}) {
        for (size_t n = 0; n < whole->size(); ++n) {
            // Made anew for each cut, so that the line of an earlier failure cannot pass for this
            // one.
            LogCapture log;
            const std::vector<uint8_t> cut(whole->begin(), whole->begin() + static_cast<ptrdiff_t>(n));
            EXPECT_EQ(Decode(cut), LoadStatus::kFailed) << n << " of " << whole->size() << " bytes";
            EXPECT_NE(log.Text().find("Script 77 (archive 12, group 77) does not decode"), std::string::npos)
                << log.Text();
        }
    }
}

// kSmallest with one byte changed.
std::vector<uint8_t> Smallest(size_t at, uint8_t value) {
    // Offsets in kSmallest: name 0 to 1, instruction 2 to 4, instruction count 5 to 8, six counts
    // 9 to 20, number of tables 21, L 22 to 23. The callers below rely on them, so a change to
    // kSmallest must be carried into their indices.
    std::vector<uint8_t> bytes = kSmallest;
    bytes[at] = value;
    return bytes;
}

TEST_F(ScriptDecoderTest, CountsAndOffsetsThatDoNotFitFail) {
    // Two instructions in the bytes while the count still says 1.
    std::vector<uint8_t> moreInstructions = kSmallest;
    moreInstructions.insert(moreInstructions.begin() + 2, {0x00, 0x79, 0x00});
    // The table announces 5 entries, which need 40 bytes, but L is 3: one byte for the number of
    // tables and two for the entry count.
    std::vector<uint8_t> tableCrossing = kSmallest;  // one table whose entries pass the block
    tableCrossing[21] = 0x01;
    tableCrossing.insert(tableCrossing.begin() + 22, {0x00, 0x05});
    tableCrossing[tableCrossing.size() - 1] = 0x03;
    std::vector<uint8_t> leftOver = kSmallest;  // a block with a spare byte
    leftOver.insert(leftOver.begin() + 22, 0x00);
    leftOver[leftOver.size() - 1] = 0x02;
    // The trailer starts with a zero byte, so a string scan that did not stop at the end of the
    // instructions would find a terminator there and succeed.
    std::vector<uint8_t> stringIntoTrailer = {'s', 0, 0x04, 0xF0, 0x02, 'x'};  // no terminator before the counts
    stringIntoTrailer.insert(stringIntoTrailer.end(), kSmallest.begin() + 5, kSmallest.end());
    // Only one of the four operand bytes is present; the zeros of the trailer must not fill in the
    // rest.
    std::vector<uint8_t> operandIntoTrailer = {'s', 0, 0x02, 0xC5, 0x00};  // a 4-byte operand cut by the counts
    operandIntoTrailer.insert(operandIntoTrailer.end(), kSmallest.begin() + 5, kSmallest.end());
    // 0x0598 is 1432, one past the 1431 that kEveryForm decodes.
    std::vector<uint8_t> opcodePast = kSmallest;
    opcodePast[2] = 0x05;
    opcodePast[3] = 0x98;
    // The count's low byte is at 3 + 3 = 6. With no instructions to read, the missing terminator
    // is the only thing left to refuse.
    std::vector<uint8_t> nameUnended = {'a', 'b', 'c'};  // no instructions, count 0
    nameUnended.insert(nameUnended.end(), kSmallest.begin() + 5, kSmallest.end());
    nameUnended[6] = 0x00;
    // Offset 18 is the low byte of the fifth count, the string arguments; the string locals at 11
    // to 12 stay 0.
    std::vector<uint8_t> argumentsOverLocals = Smallest(18, 0x01);  // one string argument, no string local
    // The logged text tells which check refused the group, since the status is the same kFailed
    // for all cases. In the count rows, offset 6 set to 1 gives 0x00010001, or 65537, just over
    // the limit of 65536.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* logged;
    } cases[] = {
        {"L past the group", Smallest(23, 0xFF), "switch block of 255 bytes"},
        {"L of 0", Smallest(23, 0x00), "is 0"},
        {"count below the stream", Smallest(8, 0x00), "more than its count"},
        {"count huge", Smallest(5, 0x7F), "passes the 65536"},
        {"count one past 16 bits", Smallest(6, 0x01), "passes the 65536"},
        {"stream longer than count", moreInstructions, "more than its count"},
        {"opcode 1432", opcodePast, "opcode 1432"},
        {"switch entries past the block", tableCrossing, "switch table"},
        {"switch block with bytes left over", leftOver, "left over"},
        {"string constant into the trailer", stringIntoTrailer, "no terminator"},
        {"operand into the trailer", operandIntoTrailer, "operand"},
        {"arguments over locals", argumentsOverLocals, "outnumber"},
        {"shorter than a trailer", std::vector<uint8_t>(kSmallest.begin() + 5, kSmallest.end() - 1), "fewer"},
        {"name without terminator", nameUnended, "no terminator"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(Decode(c.bytes), LoadStatus::kFailed) << c.what;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.what << ": " << log.Text();
    }
}

// Opcode 1 takes a one-byte operand. Read as a signed byte, 0xFF would give -1 instead of 255.
TEST_F(ScriptDecoderTest, OneByteOperandOf255IsNotNegative) {
    std::vector<uint8_t> bytes = {'b', 0, 0x00, 0x01, 0xFF, 0x00, 0x79, 0x00};
    bytes.insert(bytes.end(), kSmallest.begin() + 5, kSmallest.end());
    // The trailer is the last 19 bytes and opens with the four-byte instruction count, so + 3 is
    // its low byte: 27 - 19 + 3 = 11.
    bytes[bytes.size() - 19 + 3] = 0x02;  // two instructions
    ASSERT_EQ(Decode(bytes), LoadStatus::kReady);
    EXPECT_EQ(script.operands[0], 255);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Keeps what the decoder asked to resolve.
class ResolvingClient : public script_test::RecordingClient {
public:
    // Returning null leaves the reference unresolved, which does not fail the decode.
    SharedRef<Definition> ResolveVariable(uint8_t domainCode, uint16_t id) override {
        asked.push_back("var " + std::to_string(domainCode) + "/" + std::to_string(id));
        return nullptr;
    }
    SharedRef<Definition> ResolveVarpbit(uint16_t id) override {
        asked.push_back("varpbit " + std::to_string(id));
        return nullptr;
    }
    std::vector<std::string> asked;
};

// The manager is not called here, but it must exist before DecodeScript so that the operand widths
// are in place.
TEST(ScriptDecoderReferences, EachReferenceIsResolvedOnceAtDecodeTime) {
    ResolvingClient client;
    ScriptManager manager(client);
    ByteBuffer group(kEveryForm.size());
    std::memcpy(group.Data(), kEveryForm.data(), kEveryForm.size());
    ScriptDefinition script;
    ASSERT_EQ(DecodeScript(script, group, &client), LoadStatus::kReady);
    // Comparing the whole list catches a repeated or missing request as well as a changed order.
    // 265 is 0x0109, the two id bytes read high byte first.
    EXPECT_EQ(client.asked, (std::vector<std::string>{"var 0/5", "varpbit 7", "varpbit 265", "var 9/2"}));
}

}  // namespace
}  // namespace kel
