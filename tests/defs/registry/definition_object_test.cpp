// The opcode loop and the parameter list: what a file decodes to, where the
// loop stops, and how a short or damaged file fails instead of reading on.
#include <gtest/gtest.h>

#include "definition_test_support.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/object/param_map.h"

namespace kel::test {
namespace {

// One row of the decode table: the input bytes and everything the test checks afterwards. `what`
// is put in each failure message, so a broken row can be told from its neighbours. `value` is -1,
// the default of TestDefinition, when no opcode 1 was read in full.
struct DecodeCase {
    const char* what;
    Bytes file;
    LoadStatus status;
    uint64_t endPosition;  // where the buffer's position stands after the decode
    int32_t value;
};

class DefinitionDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// Runs one row against a fresh definition. The position is checked as well as the status, because
// a decoder that reads on after the closing 0 could still return kReady.
TEST_P(DefinitionDecodeTest, DecodesTheStreamToItsEnd) {
    const DecodeCase& c = GetParam();
    // holdBack is static and so shared by every TestDefinition. It is on for all rows but only
    // matters to a stream that reaches opcode 3. The checks below are EXPECT, not ASSERT, so a
    // mismatch still reaches the reset at the end and later tests don't inherit the flag.
    TestDefinition::holdBack = true;
    TestDefinition d(nullptr, 7);
    ByteBuffer buffer = BufferOf(c.file);
    EXPECT_EQ(d.Decode(buffer), c.status) << c.what << ": " << Definition::DecodeError();
    EXPECT_EQ(buffer.Position(), c.endPosition) << c.what;
    EXPECT_EQ(d.value, c.value) << c.what;
    TestDefinition::holdBack = false;
}

// Positions count consumed bytes. In {1, 0, 9, 3, 1, 0, 5, 0}, opcode 1 takes offsets 0 to 2 and
// opcode 3 is consumed at offset 3, so the decode stops at 4 with value 9, and the later 5 is
// never read. In {1, 0} the opcode is consumed but its two-byte operand doesn't fit, so the
// position stays at 1 and value stays -1.
INSTANTIATE_TEST_SUITE_P(
    Streams, DefinitionDecodeTest,
    ::testing::Values(
        DecodeCase{"a single 0 keeps every default", {0}, LoadStatus::kReady, 1, -1},
        DecodeCase{"two opcodes and the 0 consume the file", {1, 0, 9, 4, 0}, LoadStatus::kReady, 5, 9},
        DecodeCase{"bytes after the 0 stay unread", {1, 0, 9, 0, 1, 0, 7}, LoadStatus::kReady, 4, 9},
        DecodeCase{"not yet on the second opcode leaves the rest unread",
                   {1, 0, 9, 3, 1, 0, 5, 0},
                   LoadStatus::kNotYet,
                   4,
                   9},
        DecodeCase{"an empty file is damaged", {}, LoadStatus::kFailed, 0, -1},
        DecodeCase{"a file without its closing 0 is damaged", {1, 0, 9}, LoadStatus::kFailed, 3, 9},
        DecodeCase{"an operand past the end is damaged", {1, 0}, LoadStatus::kFailed, 1, -1},
        DecodeCase{"unknown opcodes without operands run off the end",
                   {200, 201, 202},
                   LoadStatus::kFailed,
                   3,
                   -1}));

TEST(DefinitionDecode, FailureSaysWhereTheFileBroke) {
    TestDefinition d(nullptr, 7);
    // Opcode 4 reads no operand, so opcode 1 sits at offset 1 with a single byte left for its u16.
    // The reported offset is that of the opcode, not of the missing operand.
    ByteBuffer buffer = BufferOf({4, 1, 0});
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kFailed);
    const std::string error = Definition::DecodeError();
    EXPECT_NE(error.find("opcode 1 at offset 1"), std::string::npos) << error;
}

// Opcode 249 with the given entries (kind, 24-bit id, then a u32 or a text).
Bytes ParamList(std::initializer_list<Bytes> entries) {
    // The count is a single byte, so a list built here can hold at most 255 entries.
    Bytes out{249, static_cast<uint8_t>(entries.size())};
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    // This 0 is the opcode that ends the definition, not part of the list. The result is therefore
    // a complete file.
    out.push_back(0);
    return out;
}
// Eight bytes, with id and value both big-endian. The cast to unsigned gives negative values their
// two's complement bytes: -20 becomes FF FF FF EC.
Bytes IntParam(uint8_t kind, uint32_t id, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {kind,
            static_cast<uint8_t>(id >> 16),
            static_cast<uint8_t>(id >> 8),
            static_cast<uint8_t>(id),
            static_cast<uint8_t>(u >> 24),
            static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 8),
            static_cast<uint8_t>(u)};
}
// Kind 1 has no length field. The text ends at its first 0 byte, so `text` must not contain one.
Bytes TextParam(uint32_t id, const std::string& text) {
    Bytes out{1, static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    return out;
}

// Keeps the map's own order and doesn't sort, so comparing the result with a list checks the order
// as well as the ids.
std::vector<int32_t> IdsOf(const ParamMap& map) {
    std::vector<int32_t> ids;
    for (const ParamEntry& e : map.Entries()) ids.push_back(e.paramId);
    return ids;
}

TEST(ParamList, EntriesAreSortedAndTheFirstValueOfAnIdStays) {
    TestDefinition d(nullptr, 1);
    // Id 5 comes twice, with 50 and then 51, so four entries leave three in the map. Id 2 uses
    // kind 2 and is still read as an integer.
    ByteBuffer buffer = BufferOf(
        ParamList({IntParam(0, 5, 50), IntParam(2, 2, -20), IntParam(0, 9, 90), IntParam(0, 5, 51)}));
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady) << Definition::DecodeError();
    ASSERT_TRUE(d.Params());
    EXPECT_EQ(IdsOf(*d.Params()), (std::vector<int32_t>{2, 5, 9}));
    EXPECT_EQ(d.Params()->Find(5)->AsInt(), 50);
    EXPECT_EQ(d.Params()->Find(2)->AsInt(), -20);
    EXPECT_EQ(d.Params()->Find(3), nullptr);
}

TEST(ParamList, KindOneIsTextAndTheIdIsTwentyFourBitsUnsigned) {
    TestDefinition d(nullptr, 1);
    // The id bytes FF FF FF would be -1 if sign-extended; unsigned they give 16777215. Kind 7
    // stands for the kinds other than 1, which hold an integer.
    ByteBuffer buffer = BufferOf(ParamList({TextParam(0xFFFFFF, "Caf\xE9"), IntParam(7, 3, 1)}));
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady) << Definition::DecodeError();
    const AnyValue* text = d.Params()->Find(16777215);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->TypeNumber(), AnyValueTypeIdString());
    EXPECT_STREQ(text->AsString().CStr(), "Caf\xC3\xA9");  // converted to UTF-8
    EXPECT_EQ(d.Params()->Find(3)->TypeNumber(), AnyValueTypeIdInt());
}

// Plain ASCII is kept as it is, other Windows-1252 bytes become UTF-8, in
// id order whichever order the list gives.
TEST(ParamList, TextValuesAreReadWholeInIdOrder) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"guard", "guard"},
        {"", ""},
        {"a text longer than one eight-byte word", "a text longer than one eight-byte word"},
        {"\x80 5", "\xE2\x82\xAC 5"},
        {"twelve bytes\xE9", "twelve bytes\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestDefinition d(nullptr, 1);
        // The second entry's id is below the first's, so it is inserted before it.
        ByteBuffer buffer = BufferOf(ParamList({TextParam(9, c.bytes), TextParam(2, c.bytes + "!")}));
        ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady) << Definition::DecodeError();
        EXPECT_EQ(IdsOf(*d.Params()), (std::vector<int32_t>{2, 9}));
        EXPECT_EQ(std::string(d.Params()->Find(9)->AsString().CStr()), c.text);
        // The added "!" makes the two texts differ, so values attached to the wrong id would be
        // noticed even though both come from the same case.
        EXPECT_EQ(std::string(d.Params()->Find(2)->AsString().CStr()), c.text + "!");
        // Reaching the end shows that both terminators and the closing 0 were consumed, with no
        // byte skipped or left over.
        EXPECT_EQ(buffer.Position(), buffer.Length());
    }
}

TEST(ParamList, ATextWithoutItsTerminatorFailsTheDefinition) {
    for (const Bytes& text :
         {Bytes{'a', 'b'}, Bytes{'a', 0xE9}, Bytes{'e', 'i', 'g', 'h', 't', ' ', 'b', 'y', 't', 'e'}}) {
        TestDefinition d(nullptr, 1);
        // Opcode 249, one entry, kind 1, id 4. The text is appended without a 0, so the search for
        // its end runs into the end of the file.
        Bytes file = {249, 1, 1, 0, 0, 4};
        file.insert(file.end(), text.begin(), text.end());
        ByteBuffer buffer = BufferOf(file);
        EXPECT_EQ(d.Decode(buffer), LoadStatus::kFailed);
        const std::string error = Definition::DecodeError();
        EXPECT_NE(error.find("opcode 249 at offset 0"), std::string::npos) << error;
        EXPECT_NE(error.find("no terminating 0 byte"), std::string::npos) << error;
    }
}

TEST(ParamList, AnEmptyListLeavesAnEmptyMapAndASecondListAddsToIt) {
    TestDefinition d(nullptr, 1);
    // No closing 0 here: the next byte must be the second list's 249, or the decode would stop
    // before reaching it.
    Bytes file = {249, 0};
    Bytes second = ParamList({IntParam(0, 4, 1)});
    file.insert(file.end(), second.begin(), second.end());
    ByteBuffer buffer = BufferOf(file);
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady) << Definition::DecodeError();
    ASSERT_TRUE(d.Params());
    EXPECT_EQ(IdsOf(*d.Params()), (std::vector<int32_t>{4}));
}

TEST(ParamList, ACountPastTheEndFailsTheDefinition) {
    TestDefinition d(nullptr, 1);
    // Three entries are announced but only one follows, so the read of the second finds no bytes.
    Bytes file = {249, 3};
    Bytes one = IntParam(0, 1, 1);
    file.insert(file.end(), one.begin(), one.end());
    ByteBuffer buffer = BufferOf(file);
    EXPECT_EQ(d.Decode(buffer), LoadStatus::kFailed);
    EXPECT_LE(buffer.Position(), buffer.Length());
}

TEST(ParamMapDrop, FlaggedEntriesGoAndAnEmptiedMapIsReleased) {
    TestDefinition d(nullptr, 1);
    ByteBuffer buffer = BufferOf(ParamList({IntParam(0, 1, 1), IntParam(0, 2, 2), IntParam(0, 3, 3)}));
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady);
    // The callback's answer decides each entry: 1 drops it, 0 keeps it, and -1 in the next test
    // means not yet known.
    EXPECT_EQ(ParamMap::DropFlagged(d.MutableParams(), [](int32_t id) { return id == 2 ? 1 : 0; }),
              LoadStatus::kReady);
    EXPECT_EQ(IdsOf(*d.Params()), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(ParamMap::DropFlagged(d.MutableParams(), [](int32_t) { return 1; }), LoadStatus::kReady);
    EXPECT_FALSE(d.Params());
}

TEST(ParamMapDrop, AParamNotYetAvailableStopsTheWalkAfterDroppingWhatItCollected) {
    TestDefinition d(nullptr, 1);
    ByteBuffer buffer = BufferOf(ParamList({IntParam(0, 1, 1), IntParam(0, 2, 2), IntParam(0, 3, 3)}));
    ASSERT_EQ(d.Decode(buffer), LoadStatus::kReady);
    // Id 1 is collected, then id 2 answers -1 and ends the walk. Id 3 would be dropped too but is
    // never reached, so {2, 3} remains. Id 1 goes even though the result is kNotYet.
    EXPECT_EQ(
        ParamMap::DropFlagged(d.MutableParams(), [](int32_t id) { return id == 1   ? 1
                                                                         : id == 2 ? -1
                                                                                   : 1; }),
        LoadStatus::kNotYet);
    EXPECT_EQ(IdsOf(*d.Params()), (std::vector<int32_t>{2, 3}));
}

}  // namespace
}  // namespace kel::test
