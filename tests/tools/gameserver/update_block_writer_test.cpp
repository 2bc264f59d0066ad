// The coded writes against bytes typed from the transform table, one row per
// code, so a writer that inverts a code wrongly shows the bytes it wrote.
#include "gameserver/update_block_writer.h"

#include <gtest/gtest.h>

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

// A one-bit table holding the codes under test in order.
BlockCodeTable Table(std::initializer_list<uint8_t> codes) {
    // The length comes from the list, so a test controls exactly how many coded writes its table
    // allows. The bit is a filler here, because the table is handed straight to Begin and not
    // looked up.
    BlockCodeTable t{0x1, static_cast<uint8_t>(codes.size()), {}};
    size_t i = 0;
    for (uint8_t c : codes) t.codes[i++] = c;
    return t;
}

// One row of a transform test: the value to write under a code and the bytes that must come out.
// The label names what a reader does to undo the code, so "minus 128" means that the writer adds
// 128.
struct CodedCase {
    const char* what;
    uint8_t code;
    int32_t value;
    Bytes wire;
};

// Every row gets its own buffer, writer and one-code table, so the output holds that field alone
// and a failure in one row cannot shift the next.
TEST(UpdateBlockWriter, CodedFieldsTakeTheirTransform) {
    // For 0x35, code 1 adds 128 to give 0xB5, code 2 gives 0x100 - 0x35 = 0xCB and code 3 gives
    // 0x80 - 0x35 = 0x4B. All results are kept to eight bits.
    const CodedCase u8[] = {
        {"u8 plain", 0, 0x35, {0x35}},
        {"u8 minus 128", 1, 0x35, {0xB5}},
        {"u8 negated", 2, 0x35, {0xCB}},
        {"u8 128 minus", 3, 0x35, {0x4B}},
    };
    for (const CodedCase& c : u8) {
        Bytes out;
        UpdateBlockWriter w(out);
        const BlockCodeTable t = Table({c.code});
        w.Begin(t);
        w.CodedU8(c.value);
        EXPECT_EQ(out, c.wire) << c.what;
    }
    // Codes 2 and 3 add 128 to the low byte only, 0x34 + 0x80 = 0xB4; the high byte 0x12 stays as
    // it is in all four.
    const CodedCase u16[] = {
        {"u16 big-endian", 0, 0x1234, {0x12, 0x34}},
        {"u16 little-endian", 1, 0x1234, {0x34, 0x12}},
        {"u16 low byte - 128", 2, 0x1234, {0x12, 0xB4}},
        {"u16 swapped, low byte - 128", 3, 0x1234, {0xB4, 0x12}},
    };
    for (const CodedCase& c : u16) {
        Bytes out;
        UpdateBlockWriter w(out);
        const BlockCodeTable t = Table({c.code});
        w.Begin(t);
        w.CodedU16(c.value);
        EXPECT_EQ(out, c.wire) << c.what;
    }
    // The three-byte codes only reorder: code 2 sends high, low, middle and code 3 sends middle,
    // high, low. No byte is offset by 128.
    const CodedCase u24[] = {
        {"u24 0", 0, 0x123456, {0x12, 0x34, 0x56}},
        {"u24 1", 1, 0x123456, {0x56, 0x34, 0x12}},
        {"u24 2", 2, 0x123456, {0x12, 0x56, 0x34}},
        {"u24 3", 3, 0x123456, {0x34, 0x12, 0x56}},
    };
    for (const CodedCase& c : u24) {
        Bytes out;
        UpdateBlockWriter w(out);
        const BlockCodeTable t = Table({c.code});
        w.Begin(t);
        w.CodedU24(c.value);
        EXPECT_EQ(out, c.wire) << c.what;
    }
    // Code 2 sends the low half first with each half big-endian; code 3 sends the high half first
    // with each half little-endian.
    const CodedCase u32[] = {
        {"u32 0", 0, 0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {"u32 1", 1, 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {"u32 2", 2, 0x12345678, {0x56, 0x78, 0x12, 0x34}},
        {"u32 3", 3, 0x12345678, {0x34, 0x12, 0x78, 0x56}},
    };
    for (const CodedCase& c : u32) {
        Bytes out;
        UpdateBlockWriter w(out);
        const BlockCodeTable t = Table({c.code});
        w.Begin(t);
        w.CodedU32(c.value);
        EXPECT_EQ(out, c.wire) << c.what;
    }
}

TEST(UpdateBlockWriter, CodedRunsTakeOneCodeForTheWholeRun) {
    // Codes 1 and 3 reverse the run, and codes 2 and 3 add 128 to each byte. The input 0x83 shows
    // the wrap: 0x83 + 0x80 leaves 0x03.
    const std::pair<uint8_t, Bytes> runs[] = {
        {0, {0x01, 0x02, 0x83}},
        {1, {0x83, 0x02, 0x01}},
        {2, {0x81, 0x82, 0x03}},
        {3, {0x03, 0x82, 0x81}},
    };
    for (const auto& [code, wire] : runs) {
        Bytes out;
        UpdateBlockWriter w(out);
        // The second code, 0, is a spare: a run that took one code per byte would need three and
        // could not pass with this table.
        const BlockCodeTable t = Table({code, 0});
        w.Begin(t);
        w.CodedBytes({0x01, 0x02, 0x83});
        EXPECT_EQ(out, wire) << "code " << int(code);
        // An empty run still takes its code: the next coded byte has the second.
        Bytes empty;
        UpdateBlockWriter e(empty);
        e.Begin(t);
        e.CodedBytes({});
        EXPECT_EQ(e.Cursor(), 1u);
    }
}

// These writes take no code, so they work without Begin. Smart uses one byte up to 0x7F and above
// that two bytes holding value + 0x8000, so 0x80 becomes 0x80 0x80. BigSmart writes -1 as 0x7F
// 0xFF, which is why 0x7FFF itself must move to the four-byte form with the top bit set.
TEST(UpdateBlockWriter, PlainFieldsAndSmarts) {
    Bytes out;
    UpdateBlockWriter w(out);
    w.Smart(0x7F);
    w.Smart(0x80);
    w.Smart(0x7FFF);
    w.BigSmart(-1);
    w.BigSmart(0x7FFE);
    w.BigSmart(0x7FFF);
    w.String("ab");
    EXPECT_EQ(out, (Bytes{0x7F, 0x80, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFE, 0x80, 0x00, 0x7F, 0xFF, 'a', 'b',
                          0x00}));
}

TEST(UpdateBlockWriter, AWritePastItsTableIsAFault) {
    Bytes out;
    UpdateBlockWriter w(out);
    // Bit 0x10 has a single code in the player table, so the first write uses it up and the second
    // must throw.
    w.Begin(PlayerCodes(0x10));
    w.CodedU16(1);
    EXPECT_THROW(w.CodedU16(1), std::logic_error);
}

TEST(UpdateBlockWriter, TablesHoldOnlyCodesZeroToThreeAndTheirLengths) {
    // The lengths are those of each bit's reads; a table of the wrong length
    // reads every later field with the wrong transform.
    const std::pair<uint32_t, int> player[] = {
        {0x800, 2}, {0x1, 1}, {0x800000, 6}, {0x4, 2}, {0x20, 5}, {0x200, 1}, {0x80, 1},
        {0x200000, 1}, {0x2, 3}, {0x100, 3}, {0x8, 9}, {0x10, 1}, {0x10000, 1}, {0x20000, 1},
        {0x2000, 3}, {0x80000, 4}, {0x100000, 3}, {0x400000, 3}, {0x40000, 1}, {0x400, 1}, {0x8000, 3}};
    // This has to be an ASSERT, since the loop below indexes both arrays by the same i. Entries
    // are compared by position, so a change of order fails as well as a changed length.
    ASSERT_EQ(std::size(player), std::size(kPlayerBlockCodes));
    for (size_t i = 0; i < std::size(player); ++i) {
        EXPECT_EQ(kPlayerBlockCodes[i].bit, player[i].first) << "player entry " << i;
        EXPECT_EQ(kPlayerBlockCodes[i].length, player[i].second) << "player bit " << player[i].first;
    }
    // The same bit can have another length here than for players: 0x8 takes five codes, not nine.
    // A length of 0, as for 0x10, marks a block with no coded fields.
    const std::pair<uint32_t, int> npc[] = {
        {0x4000000, 3}, {0x8000, 9}, {0x20000, 1}, {0x10, 0}, {0x10000000, 6}, {0x80, 3}, {0x80000, 4},
        {0x800, 1}, {0x1, 2}, {0x1000000, 1}, {0x1000, 3}, {0x2000000, 3}, {0x800000, 1}, {0x400, 6},
        {0x20, 1}, {0x20000000, 1}, {0x40, 1}, {0x40000, 3}, {0x4000, 4}, {0x2000, 3}, {0x10000, 0},
        {0x200000, 1}, {0x400000, 1}, {0x8000000, 3}, {0x4, 0}, {0x8, 5}};
    ASSERT_EQ(std::size(npc), std::size(kNpcBlockCodes));
    for (size_t i = 0; i < std::size(npc); ++i) {
        EXPECT_EQ(kNpcBlockCodes[i].bit, npc[i].first) << "NPC entry " << i;
        EXPECT_EQ(kNpcBlockCodes[i].length, npc[i].second) << "NPC bit " << npc[i].first;
    }
    // Only the first length entries of a table are checked.
    for (const BlockCodeTable& t : kPlayerBlockCodes)
        for (int i = 0; i < t.length; ++i) EXPECT_LE(t.codes[i], 3) << t.bit;
    for (const BlockCodeTable& t : kNpcBlockCodes)
        for (int i = 0; i < t.length; ++i) EXPECT_LE(t.codes[i], 3) << t.bit;
}

}  // namespace
}  // namespace gameserver
