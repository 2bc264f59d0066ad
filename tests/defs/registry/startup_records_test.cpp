// The eight start-up records decoded from byte vectors typed from their
// opcode tables, their defaults, and damaged files.
#include <gtest/gtest.h>

#include <vector>

#include "core/diag/kel_exception.h"
#include "defs/registry/records/startup_records.h"

namespace kel {
namespace {

// Writing leaves the position at the end, so it is set back to 0 or a decoder would start past its
// input. An empty vector gives a buffer with nothing to read.
ByteBuffer Buffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    return b;
}

// Record is deduced from the decoder passed in. Decoding starts from a default-constructed record,
// so fields whose opcodes are missing show their defaults. The position check catches an operand
// read with the wrong width, even when the fields under test happen to look right.
template <typename Record>
Record Decode(void (*decode)(ByteBuffer&, Record&), const std::vector<uint8_t>& bytes) {
    ByteBuffer in = Buffer(bytes);
    Record r;
    decode(in, r);
    EXPECT_EQ(in.Position(), bytes.size()) << "the record did not end on its opcode 0";
    return r;
}

TEST(StartupRecordsTest, Record1ReadsBothValuesAndSkipsUnknownOpcodes) {
    // Opcode 1 takes the u16 0x0003, 0x05 is skipped as a lone byte without operands, and opcode
    // 10 takes 0x0100 = 256.
    auto r = Decode(&DecodeStartupRecord1, {0x01, 0x00, 0x03, 0x05, 0x0A, 0x01, 0x00, 0x00});
    EXPECT_EQ(r.value1, 3);
    EXPECT_EQ(r.value10, 256);
    auto d = Decode(&DecodeStartupRecord1, {0x00});
    EXPECT_EQ(d.value1, -1);
    EXPECT_EQ(d.value10, -1);
}

TEST(StartupRecordsTest, Record4And12) {
    // The u16 is not sign-extended, so a stored 0xFFFF stays distinct from the default -1.
    EXPECT_EQ(Decode(&DecodeStartupRecord4, {0x01, 0xFF, 0xFF, 0x00}).value1, 65535);
    EXPECT_EQ(Decode(&DecodeStartupRecord4, {0x00}).value1, -1);
    // One opcode carries both ids. A clear top bit means two bytes, with 0x7FFF standing for -1; a
    // set top bit means four bytes with that bit dropped, so 0x80010000 gives 0x10000 = 65536.
    auto r = Decode(&DecodeStartupRecord12, {0x01, 0x7F, 0xFF, 0x80, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(r.first, -1);  // 0x7FFF is the absent id
    EXPECT_EQ(r.second, 65536);
}

// Opcode 7 has no count of its own: it reads as many bytes as opcode 1 gave kinds, so opcode 1
// must come first. Each offset is stored plus one, which lets a byte hold -1: 0, 1, 5 become -1,
// 0, 4.
TEST(StartupRecordsTest, Record6CountsKindsAndReadsOneOffsetPerKind) {
    // Opcode 7 before any opcode 1 reads nothing.
    auto r = Decode(&DecodeStartupRecord6, {0x07, 0x01, 0x03, 0x00, 0x02, 0x02, 0x07, 0x00, 0x01, 0x05, 0x03,
                                            0x04, 0x04, 0x05, 0x05, 0x01, 0x09, 0x06, 0x00, 0x00});
    EXPECT_EQ(r.kinds, (std::vector<int32_t>{0, 2, 2}));
    EXPECT_EQ(r.kindOffsets, (std::vector<int32_t>{-1, 0, 4}));
    EXPECT_EQ(r.kindZeroCount, 1);
    EXPECT_EQ(r.kindTwoCount, 2);
    EXPECT_EQ(r.value3, 4);
    EXPECT_EQ(r.value4, 5);
    EXPECT_EQ(r.list5, (std::vector<int32_t>{9}));
    EXPECT_TRUE(r.list6.empty());
}

TEST(StartupRecordsTest, Record10RotatesColoursAndFillsTheTableByOpcode) {
    auto r = Decode(&DecodeStartupRecord10,
                    {0x02, 0x44, 0x11, 0x22, 0x33, 0x64, 0x00, 0x01, 0x65, 0x00, 0x02, 0x6C, 0x00, 0x03, 0x86, 0x00,
                     0x04, 0x67, 0x00, 0x09, 0x01, 0x00, 0x00, 0x01, 0x2C, 0x04, 0x07, 0x00});
    // The file has the lowest byte first and the other three after it: 44 11 22 33 becomes
    // 0x11223344, a big-endian read rotated left by 8 bits.
    EXPECT_EQ(static_cast<uint32_t>(r.colour2), 0x11223344u);
    EXPECT_EQ(r.table[0][0], 1);  // opcode 100
    EXPECT_EQ(r.table[1][0], 2);  // 101
    EXPECT_EQ(r.table[0][1], 3);  // 108
    // The opcode encodes the cell: with n = opcode - 100, the row is n % 8 and the column n / 8.
    // For 134, n is 34, giving row 2 and column 4.
    EXPECT_EQ(r.table[2][4], 4);  // 134
    // Opcode 103 falls in a row the table does not keep, but its two bytes must still be consumed,
    // or 00 09 would be taken for opcodes and value1 would be lost.
    EXPECT_EQ(r.value1, 300);     // opcode 103 (row 3) kept its operand out of the table
    EXPECT_EQ(r.byte4, 7);
}

TEST(StartupRecord3Test, EmptyRecordGivesEveryDefault) {
    auto r = Decode(&DecodeStartupRecord3, {0x00});
    EXPECT_EQ(r.pairCount, 4);
    EXPECT_EQ(r.pairFirst, (std::vector<int32_t>{0, 0, 0, 0}));
    // Without pairs in the file, the second value of pair i defaults to 20 * i.
    EXPECT_EQ(r.pairSecond, (std::vector<int32_t>{0, 20, 40, 60}));
    EXPECT_EQ(r.value14, 4);
    EXPECT_EQ(r.value15, 7);
    EXPECT_EQ(r.value2, -1);
    EXPECT_TRUE(r.flag4);
    EXPECT_EQ(r.value9, 2);
    EXPECT_EQ(r.value11, 3);
    EXPECT_FALSE(r.flag16);
    EXPECT_EQ(r.value17, 0xFFFF00u);
    EXPECT_EQ(r.value19, 0x00FF80u);
    EXPECT_EQ(r.value21, 100);
    EXPECT_EQ(r.ids22a[5], -1);
    EXPECT_EQ(r.ids22b[6], -1);
    EXPECT_TRUE(r.table7.empty());
}

// Opcode 3 sets how many pairs opcode 1 reads, since opcode 1 carries no count. A count of 0 falls
// back to 4, and six pairs without opcode 1 continue the default steps up to 100.
TEST(StartupRecord3Test, PairCountAndPairs) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> first, second;
    };
    const Case cases[] = {
        {"six default pairs", {0x03, 0x06, 0x00}, {0, 0, 0, 0, 0, 0}, {0, 20, 40, 60, 80, 100}},
        {"count 0 then pairs: four are read",
         {0x03, 0x00, 0x01, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0x00},
         {1, 3, 5, 7},
         {2, 4, 6, 8}},
        {"two pairs, sign-extended",
         {0x03, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0x05, 0x00, 0x01, 0x80, 0x00, 0x00},
         {-1, 1},
         {5, -32768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Decode(&DecodeStartupRecord3, c.bytes);
        EXPECT_EQ(r.pairFirst, c.first);
        EXPECT_EQ(r.pairSecond, c.second);
        // pairCount holds the resolved number: the file that says 0 reports 4, in step with both
        // vectors.
        EXPECT_EQ(r.pairCount, static_cast<int32_t>(c.first.size()));
    }
}

// Operand widths differ by opcode: 5 takes three bytes, 17 takes four, and 20 takes a u16 and then
// a single byte. Opcode 22 takes six ids, two signed bytes and seven more ids, each id being two
// or four bytes long, so one misread id shifts everything after it.
TEST(StartupRecord3Test, ScalarOpcodes) {
    auto r = Decode(&DecodeStartupRecord3,
                    {0x02, 0x80, 0x01, 0x00, 0x00, 0x04, 0x05, 0x10, 0x02, 0x03, 0x0C, 0xFF, 0xFF, 0x00, 0x01,
                     0x10, 0x11, 0x00, 0x00, 0x00, 0x2A, 0x14, 0xFF, 0xFF, 0x09, 0x16, 0x00, 0x01, 0x7F, 0xFF,
                     0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0xFE, 0x05, 0x00, 0x07, 0x7F, 0xFF, 0x00,
                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x9C, 0x40, 0x00});
    EXPECT_EQ(r.value2, 65536);
    // Opcode 4 has no operand; its presence alone clears a flag that defaults to true.
    EXPECT_FALSE(r.flag4);
    EXPECT_EQ(r.value5, 0x100203);
    EXPECT_EQ(r.value12a, 65535);  // u16 operands stay unsigned
    EXPECT_EQ(r.value12b, 1);
    EXPECT_TRUE(r.flag16);
    EXPECT_EQ(r.value17, 42u);
    EXPECT_EQ(r.value20a, 65535);
    EXPECT_EQ(r.value20b, 9);
    EXPECT_EQ(r.ids22a[0], 1);
    EXPECT_EQ(r.ids22a[1], -1);
    EXPECT_EQ(r.ids22a[5], 6);
    // These two are signed bytes, so 0xFE is -2 and not 254.
    EXPECT_EQ(r.signed22a, -2);
    EXPECT_EQ(r.signed22b, 5);
    EXPECT_EQ(r.ids22b[0], 7);
    EXPECT_EQ(r.ids22b[1], -1);
    // 40000 does not fit the 15 bits of the short form, so it is written in four bytes as
    // 0x80009C40.
    EXPECT_EQ(r.ids22b[6], 40000);
}

TEST(StartupRecord3Test, TableOfTenEntriesWithLists) {
    // Entry 0: value 1 with list {10, 11}; value 2 with an empty list; the
    // other 39 groups all zero.
    std::vector<uint8_t> bytes{0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x02, 0x00, 0x00};
    // Two empty groups complete entry 0: each is a u16 value and a u16 list length, four bytes
    // together.
    bytes.insert(bytes.end(), 4 * 2, 0);
    bytes.insert(bytes.end(), 9 * 4 * 4, 0);
    bytes.push_back(0x00);
    // This guards the fixture itself: the opcode, 10 entries * 4 groups * 4 bytes = 160, two u16
    // list items and the closing 0.
    ASSERT_EQ(bytes.size(), 1u + 160 + 4 + 1);
    auto r = Decode(&DecodeStartupRecord3, bytes);
    ASSERT_EQ(r.table7.size(), 10u);
    EXPECT_EQ(r.table7[0].values[0], 1);
    EXPECT_EQ(r.table7[0].lists[0], (std::vector<uint16_t>{10, 11}));
    EXPECT_EQ(r.table7[0].values[1], 2);
    EXPECT_TRUE(r.table7[0].lists[1].empty());
    EXPECT_TRUE(r.table23.empty());
}

// The byte after a binding opcode is the kind, and it decides how many operands follow. Kinds 7
// and 9 leave the binding null and consume nothing more, so the next byte is read as an opcode.
TEST(StartupRecord7Test, BindingsOfEveryKind) {
    auto r = Decode(&DecodeStartupRecord7,
                    {0x01, 0x00, 0xFF, 0x02, 0x01, 0x51,   // kind 0: a -1, b 2, key 0x51
                     0x02, 0x01, 0x03, 0x01,               // kind 1: a 3, b 1
                     0x03, 0x02, 0x00,                     // kind 2, no keys
                     0x05, 0x02, 0x51, 0x52,               // held keys
                     0x08, 0x07,                           // kind 7: no binding, nothing more read
                     0x04, 0x09,                           // kind 9 into binding 4: null
                     0x0B, 0x0C, 0x00, 0x00, 0x01, 0x00, 0x00});
    ASSERT_NE(r.binding1, nullptr);
    EXPECT_EQ(r.binding1->Kind(), 0);
    // Kind() tells which class lies behind the base pointer; the downcast holds only for the
    // matching kind.
    auto* b1 = static_cast<ButtonBinding*>(r.binding1.get());
    EXPECT_EQ(b1->a, -1);
    EXPECT_EQ(b1->b, 2);
    EXPECT_EQ(b1->keys, (std::vector<int32_t>{0x51}));
    // The size covers a, b, the key count and one key, 4 bytes, and leaves out the kind byte. Kind
    // 2 without keys writes just its count, hence 1 below.
    EXPECT_EQ(b1->WrittenSize(), 4);
    ASSERT_NE(r.binding2, nullptr);
    EXPECT_EQ(r.binding2->Kind(), 1);
    EXPECT_EQ(static_cast<EventBinding*>(r.binding2.get())->a, 3);
    ASSERT_NE(r.binding3, nullptr);
    EXPECT_EQ(r.binding3->Kind(), 2);
    EXPECT_EQ(r.binding3->WrittenSize(), 1);
    EXPECT_EQ(r.binding4, nullptr);
    ASSERT_NE(r.heldKeys5, nullptr);
    EXPECT_EQ(r.heldKeys5->keys, (std::vector<int32_t>{0x51, 0x52}));
    EXPECT_EQ(r.heldKeys6, nullptr);
    EXPECT_TRUE(r.flag11);
    EXPECT_EQ(r.value12, 256u);
    EXPECT_EQ(r.value13, 0u);

    uint8_t held[256] = {};
    BindingInput in;
    // The input points at the array instead of holding a copy, so marking a key in held is seen by
    // the next Matches.
    in.keysHeld = held;
    held[0x51] = 1;
    // One of the two keys is down, which is not enough: Matches needs 0x51 and 0x52 together.
    EXPECT_FALSE(r.heldKeys5->Matches(in));
    held[0x52] = 1;
    EXPECT_TRUE(r.heldKeys5->Matches(in));

    ByteBuffer out(8);
    b1->Write(out);
    // Write produces as many bytes as WrittenSize announced, and -1 goes back to the 0xFF it was
    // read from.
    EXPECT_EQ(out.Position(), 4u);
    EXPECT_EQ(out.Data()[0], 0xFF);
    EXPECT_EQ(out.Data()[3], 0x51);
}

TEST(StartupRecord7Test, SecondBindingReplacesTheFirst) {
    // Opcode 1 comes twice, first with kind 1 and then with kind 2 and the key 5; the later one
    // wins.
    auto r = Decode(&DecodeStartupRecord7, {0x01, 0x01, 0x02, 0x03, 0x01, 0x02, 0x01, 0x05, 0x00});
    ASSERT_NE(r.binding1, nullptr);
    EXPECT_EQ(r.binding1->Kind(), 2);
    auto d = Decode(&DecodeStartupRecord7, {0x00});
    EXPECT_EQ(d.binding1, nullptr);
    EXPECT_EQ(d.heldKeys7, nullptr);
    EXPECT_FALSE(d.flag11);
}

// A curve is a slot, a u16 limit, a flags byte, the optional bytes and a last-flag byte. Flag 1
// means capped, 2 adds a cap byte, 4 a table index and 8 a level base. Slot 0 has 0x0F and so
// carries all three optional bytes, while slot 2 has 0x01 and carries none. Slots may arrive in
// any order, as 1 before 0 does here.
TEST(StartupRecord9Test, TablesAndCurves) {
    auto r = Decode(&DecodeStartupRecord9,
                    {0x02, 0x02, 0x01, 0x00, 0x03, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30, 0xFF,  // two tables, the second replaced
                     0x01, 0x04,
                     0x01, 0x00, 0x63, 0x03, 0x63, 0x01,        // slot 1: limit 99, capped at 99, last
                     0x00, 0x00, 0x05, 0x0F, 0x02, 0x01, 0x00, 0x00,  // slot 0: cap 2, table 1, base 0
                     0x02, 0x00, 0x0A, 0x01, 0x00,              // slot 2: capped without a cap byte
                     0x03, 0x00, 0x0A, 0x06, 0x07, 0x00, 0x00,  // slot 3: not capped
                     0x00});
    ASSERT_EQ(r.tables.size(), 2u);
    // Table 0 was counted but not given in the file, so it holds the 120 default entries.
    EXPECT_EQ(r.tables[0]->entries.Count(), 120u);
    EXPECT_EQ(r.tables[0]->entries[0], 83u);
    ASSERT_EQ(r.tables[1]->entries.Count(), 3u);
    EXPECT_EQ(r.tables[1]->entries[2], 30u);
    ASSERT_EQ(r.curves.size(), 4u);

    const LevelCurve& c1 = r.curves[1];
    EXPECT_EQ(c1.id, 1);
    EXPECT_EQ(c1.levelLimit, 99u);
    EXPECT_TRUE(c1.capped);
    EXPECT_TRUE(c1.lastFlag);
    EXPECT_EQ(c1.capLevel, 99);
    // Without a table byte the curve points at the shared default table. Slot 3 names table 0 and
    // gets the record's own object, although that one has default contents too.
    EXPECT_EQ(c1.table, &DefaultLevelTable());
    EXPECT_EQ(c1.cappedThreshold, 130344310);

    const LevelCurve& c0 = r.curves[0];
    // Curves hold plain pointers into objects owned by r.tables, so they are valid only as long as
    // those tables live.
    EXPECT_EQ(c0.table, r.tables[1].get());
    EXPECT_EQ(c0.levelBase, 0);
    EXPECT_EQ(c0.cappedThreshold, 200);  // 10 x entry 1 of table 1

    // Cap level 0: 0 - 1 wraps and is cut to the last entry.
    EXPECT_EQ(r.curves[2].capLevel, 0);
    // Ten times the last default entry: 115126838 * 10.
    EXPECT_EQ(r.curves[2].cappedThreshold, 1151268380);

    const LevelCurve& c3 = r.curves[3];
    EXPECT_FALSE(c3.capped);
    // The cap byte 7 is read to keep the position right, then ignored because flag 1 is clear;
    // both cap fields stay at -1.
    EXPECT_EQ(c3.capLevel, -1);
    EXPECT_EQ(c3.cappedThreshold, -1);
    EXPECT_EQ(c3.table, r.tables[0].get());
}

TEST(StartupRecord9Test, ThreeDefaultTables) {
    // The 0xFF directly after the count ends the list, so each of the three tables keeps its
    // defaults.
    auto r = Decode(&DecodeStartupRecord9, {0x02, 0x03, 0xFF, 0x00});
    ASSERT_EQ(r.tables.size(), 3u);
    for (const auto& t : r.tables) EXPECT_EQ(t->entries[119], 115126838u);
}

TEST(StartupRecordsTest, DamagedFilesThrowAndKeepTheStoredRecord) {
    struct Case {
        int32_t group;
        std::vector<uint8_t> bytes;
    };
    // Each file breaks at a different point: inside an operand, at a count larger than the
    // remaining bytes, at the missing closing opcode, or at an index outside what was declared. In
    // group 12, 0x80 announces four bytes and only two are there.
    const Case cases[] = {
        {1, {0x01, 0x00}},                       // u16 cut short
        {1, {0x01, 0x00, 0x03}},                 // no opcode 0
        {3, {0x07, 0x00, 0x01, 0xFF, 0xFF}},     // a list longer than the file
        {6, {0x01, 0x05, 0x01}},                 // a count past the end
        {7, {0x01, 0x00, 0x01, 0x02, 0x09}},     // keys past the end
        {9, {0x01, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00}},  // slot 5 of 1
        {9, {0x02, 0x01, 0x04, 0x00, 0x00, 0xFF, 0x00}},        // table 4 of 1
        {9, {0x01, 0x01, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00}},  // a table before any exists
        {10, {0x64, 0x01}},
        {12, {0x01, 0x80, 0x00}},
        {2, {0x00}},                             // no record in group 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "group " << c.group << " of " << c.bytes.size() << " bytes");
        StartupRecords records;
        // Record 1 is stored first with value1 = 7. The file 01 00 03 does deliver a 3 before it
        // runs out, so finding 7 afterwards shows that a half-decoded record does not reach the
        // stored one.
        ByteBuffer earlier = Buffer({0x01, 0x00, 0x07, 0x00});
        DecodeStartupRecord(1, earlier, records);
        ASSERT_NE(records.record1, nullptr);
        ByteBuffer file = Buffer(c.bytes);
        try {
            DecodeStartupRecord(c.group, file, records);
            ADD_FAILURE() << "no exception";
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find("group " + std::to_string(c.group)), std::string::npos)
                << e.Message();
        }
        EXPECT_EQ(records.record1->value1, 7);
    }
}

TEST(StartupRecordsTest, DamagedFileLeavesTheDefaultsWhenAskedTo) {
    StartupRecords records;
    ByteBuffer damaged = Buffer({0x03, 0x02, 0x01, 0x00});
    // The file sets two pairs and breaks off inside the first. The result has the four default
    // pairs, so nothing read before the failure is kept.
    EXPECT_FALSE(DecodeStartupRecordOrDefaults(3, damaged, records));
    ASSERT_NE(records.record3, nullptr);
    EXPECT_EQ(records.record3->pairSecond, (std::vector<int32_t>{0, 20, 40, 60}));
    ByteBuffer good = Buffer({0x01, 0x00, 0x28, 0x7F, 0xFF, 0x00});
    EXPECT_TRUE(DecodeStartupRecordOrDefaults(12, good, records));
    EXPECT_EQ(records.record12->first, 40);
    for (int32_t group : kStartupRecordGroups) {
        // An empty file lacks even the closing opcode 0, so it counts as damaged and not as a
        // record of defaults.
        ByteBuffer empty = Buffer({});
        EXPECT_FALSE(DecodeStartupRecordOrDefaults(group, empty, records));
    }
    EXPECT_NE(records.record7, nullptr);
    EXPECT_NE(records.record9, nullptr);
    // The good record held 40 here. Unlike DecodeStartupRecord, which leaves the stored record
    // alone on failure, this call replaces it with defaults.
    EXPECT_EQ(records.record12->first, -1);
}

}  // namespace
}  // namespace kel
