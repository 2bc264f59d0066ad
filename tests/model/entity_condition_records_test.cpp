// The condition records: their tests against a state record and a flag
// table, and their byte forms checked against bytes typed by hand.
#include <gtest/gtest.h>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "model/small_shared_slots.h"

namespace kel {
namespace {

// The buffer is made exactly as large as the record claims to be, and the position after writing
// must match, so each byte-form check also tests ByteSize.
std::vector<uint8_t> BytesOf(const ConditionRecord& r) {
    ByteBuffer b(r.ByteSize());
    r.Write(b);
    EXPECT_EQ(b.Position(), r.ByteSize());
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

TEST(ConditionRecords, StateConditionMatchesCodeMinimumAndFlags) {
    // Flags are looked up by index: 1 and 2 are set, 0 and 3 are clear, and 9 lies past the four
    // entries and must count as not set.
    const uint8_t flags[] = {0, 1, 1, 0};
    struct Case {
        const char* what;
        int32_t code, minimum;
        std::vector<int32_t> flagList;
        // Tells a missing record from one holding zeros. Without a record the condition gets a
        // null state, and then code -1 matches while code 4 does not.
        bool hasState;
        ConditionState state;
        uint8_t options;
        bool expected;
    };
    const Case cases[] = {
        {"no record, code -1", -1, 0, {}, false, {}, 0, true},
        {"no record, another code", 4, 0, {}, false, {}, 0, false},
        {"same code, number at the minimum", 4, 6, {}, true, {4, 6}, 0, true},
        {"number below the minimum", 4, 6, {}, true, {4, 5}, 0, false},
        {"another code", 4, 0, {}, true, {3, 9}, 0, false},
        {"bit 3 maps 0 to 2", 2, 0, {}, true, {0, 1}, 0x08, true},
        {"bit 3 maps 3 to 5", 5, 0, {}, true, {3, 1}, 0x08, true},
        {"without bit 3 no mapping", 2, 0, {}, true, {0, 1}, 0, false},
        {"every listed flag set", 4, 0, {1, 2}, true, {4, 0}, 0, true},
        {"one listed flag clear", 4, 0, {1, 3}, true, {4, 0}, 0, false},
        {"a flag beyond the table", 4, 0, {9}, true, {4, 0}, 0, false},
    };
    for (const Case& c : cases) {
        StateCondition r(c.code, c.minimum, c.flagList);
        ConditionInput in;
        in.state = c.hasState ? &c.state : nullptr;
        in.context.options = c.options;
        in.context.flags = flags;
        EXPECT_EQ(r.Evaluate(in), c.expected) << c.what;
    }
}

TEST(ConditionRecords, PairAndFlagListConditions) {
    const ConditionEntry entries[] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ConditionInput in;
    in.entries = entries;
    EXPECT_TRUE(PairCondition(5, 8).Evaluate(in)) << "first and fourth fields";
    EXPECT_FALSE(PairCondition(5, 6).Evaluate(in)) << "not the second field";
    // The 1 comes from the first entry and the 8 from the second; matches must not be combined
    // across entries.
    EXPECT_FALSE(PairCondition(1, 8).Evaluate(in)) << "both in one entry";

    const uint8_t flags[] = {1, 0, 1};
    in.context.flags = flags;
    // An empty list asks for nothing, so it holds.
    EXPECT_TRUE(FlagListCondition({}).Evaluate(in));
    EXPECT_TRUE(FlagListCondition({0, 2}).Evaluate(in));
    EXPECT_FALSE(FlagListCondition({0, 1}).Evaluate(in));
}

TEST(ConditionRecords, ByteForms) {
    // Code -1 becomes the single byte 0xFF, then come the minimum 3, the count 2 and the flags 7
    // and 9.
    EXPECT_EQ(BytesOf(StateCondition(-1, 3, {7, 9})), (std::vector<uint8_t>{0xFF, 3, 2, 7, 9}));
    EXPECT_EQ(BytesOf(PairCondition(12, 34)), (std::vector<uint8_t>{12, 34}));
    EXPECT_EQ(BytesOf(FlagListCondition({4, 5, 6})), (std::vector<uint8_t>{3, 4, 5, 6}));

    // The leading 2 is the count. The 200 checks that flags are read as unsigned bytes; read as
    // signed it would come out as -56.
    const uint8_t typed[] = {2, 17, 200, 99};
    ByteBuffer in(sizeof typed);
    in.WriteBytes(typed, sizeof typed);
    // Writing moved the position to the end, so it is set back before the record reads from the
    // same buffer.
    in.SetPosition(0);
    FlagListCondition read(in);
    EXPECT_EQ(read.flags, (std::vector<int32_t>{17, 200}));
    EXPECT_EQ(in.Position(), 3u) << "the byte after the list stays unread";

    // The count promises three flags but one byte follows, so the constructor must throw instead
    // of keeping a short list.
    const uint8_t cut[] = {3, 1};
    ByteBuffer shortIn(sizeof cut);
    shortIn.WriteBytes(cut, sizeof cut);
    shortIn.SetPosition(0);
    EXPECT_THROW(FlagListCondition{shortIn}, KelException);
}

}  // namespace
}  // namespace kel
