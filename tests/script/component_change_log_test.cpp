// The change log's queues and holds, its property records, the server's
// bit-range writes at the limits of the range, and the state-change clear.
#include <gtest/gtest.h>

#include "core/containers/value_type_descriptor.h"
#include "script/component_change_log.h"

namespace kel {
namespace {

// A clock set by hand and handed to the log as a function pointer, so time moves where a test
// assigns it and nowhere else.
int64_t nowMs = 0;
int64_t Now() { return nowMs; }

struct ChangeLogFixture : ::testing::Test {
    ChangeLogFixture() {
        // nowMs outlives a single test, so it goes back to 10000 here; a value left by an earlier
        // test would shift the expected due times.
        nowMs = 10000;
        log.SetClock(&Now);
    }
    ComponentChangeLog log;
};

TEST_F(ChangeLogFixture, ScriptChangeIsHeldAndAServerChangeDoesNotShortenIt) {
    // The first argument tells a server change (true) from a script change (false). A script
    // change is held for 500 ms: 10000 + 500 = 10500.
    log.RecordChange8(false, 77, 1, 2, 3);
    ComponentChangeRecord* record = log.Find(8, 77);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dueTimeMs, 10500);
    EXPECT_EQ(record->hasValues, 0) << "a script change writes no values";
    EXPECT_TRUE(log.IsPending(8, 77));
    nowMs = 10200;
    // The record is still held at 10200, so the server's values are stored while its queue and its
    // due time stay as they were.
    log.RecordChange8(true, 77, 4, 5, 6);
    EXPECT_TRUE(log.IsPending(8, 77)) << "held records stay held";
    EXPECT_EQ(log.ImmediateCount(), 0u);
    EXPECT_EQ(record->dueTimeMs, 10500);
    EXPECT_EQ(record->hasValues, 1);
    EXPECT_EQ(record->values[1].AsInt(), 5);
    nowMs = 10300;
    log.RecordChange8(false, 77, 0, 0, 0);
    EXPECT_EQ(record->dueTimeMs, 10800) << "a second script change restarts the hold";
    EXPECT_EQ(log.PendingCount(), 1u);
}

TEST_F(ChangeLogFixture, ServerChangesQueueInCreationOrder) {
    // The first two values are stored the other way round: 7, 9, 11 is read back as 9, 7, 11.
    log.RecordChange4(true, 3, 7, 9, 11);
    log.RecordChange10(true, 1, 1, 2, 3);
    log.RecordChange8(true, 2, 0, 0, 0);
    const ComponentChangeRecord* four = log.Find(4, 3);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->values[0].AsInt(), 9);
    EXPECT_EQ(four->values[1].AsInt(), 7);
    EXPECT_EQ(four->values[2].AsInt(), 11);
    // Touching the first again does not move it behind the newer records.
    log.RecordChange4(true, 3, 1, 1, 1);
    using Key = ComponentChangeLog::Key;
    EXPECT_EQ(log.ImmediateKeys(), (std::vector<Key>{{4, 3}, {10, 1}, {8, 2}}));
    EXPECT_EQ(log.PendingCount(), 0u);
}

TEST_F(ChangeLogFixture, GetOrAddReportsCreation) {
    bool created = false;
    ComponentChangeRecord& a = log.GetOrAdd(1, 5, &created);
    EXPECT_TRUE(created);
    ComponentChangeRecord& b = log.GetOrAdd(1, 5, &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(&a, &b);
    // The sequence is exactly one higher, so finding (1, 5) a second time used up no number.
    EXPECT_EQ(log.GetOrAdd(2, 5).sequence, a.sequence + 1);
}

TEST_F(ChangeLogFixture, BitRangesTakeValuesThatFitTheirMask) {
    struct Case {
        int32_t low, high, value, stored, expected;
        const char* what;
    };
    // Bits 4..7 have the mask 15, and a value outside 0..15 is refused. For 10 the field becomes
    // 10 << 4 = 160, the other bits of 120 leave 8, and 160 + 8 = 168.
    const Case cases[] = {
        {4, 7, 10, 120, 168, "bits 4..7 of 120 set to 10"},
        {4, 7, 16, 120, 120, "a value above the mask changes nothing"},
        {4, 7, -1, 120, 120, "a negative value changes nothing"},
        {0, 0, 1, 0, 1, "a single bit"},
        {31, 31, 1, 0, INT32_MIN, "the top bit alone"},
        {0, 30, 0x7fffffff, 0, 0x7fffffff, "31 bits"},
        // The mask's shift is taken mod 32: the whole word has a mask of 0.
        {0, 31, 123456789, 5, 5, "the whole word takes no value"},
        {0, 31, 0, 7, 7, "the whole word set to 0 changes nothing"},
        {0, 31, -2, 7, 7, "a negative value leaves the whole word too"},
        {1, 31, 0x40000000, 1, static_cast<int32_t>(0x80000001u), "bits 1..31"},
    };
    for (const Case& c : cases) {
        // Every case uses id 30, so each needs a new log; on a shared one the stored value would
        // count for the first case alone.
        ComponentChangeLog fresh;
        fresh.ApplyServerValues(30, c.low, c.high, c.value, c.stored);
        const ComponentChangeRecord* record = fresh.Find(1, 30);
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(record->values[0].AsInt(), c.expected) << c.what;
        EXPECT_EQ(record->values[0].Descriptor(), &ValueTypeDescriptor::Integer()) << c.what;
        EXPECT_EQ(record->hasValues, 1) << c.what << ": the replay must hand the value on";
        EXPECT_EQ(fresh.ImmediateCount(), 1u) << c.what;
    }
}

TEST_F(ChangeLogFixture, BitRangeOnAnExistingRecordKeepsItsValue) {
    log.ApplyServerValues(30, 0, 3, 5, 0);
    // 5 | 1 << 4 gives 0x15. Had 999 been read, its low nibble 7 would show in the result.
    log.ApplyServerValues(30, 4, 7, 1, 999);
    EXPECT_EQ(log.Find(1, 30)->values[0].AsInt(), 0x15) << "the store's value is read only for a new record";
}

TEST_F(ChangeLogFixture, StateChangesOutsideLinkLossEmptyTheLog) {
    log.RecordChange8(true, 1, 0, 0, 0);
    log.RecordChange8(false, 2, 0, 0, 0);
    // Going from 30 to 35 and back keeps both the queued and the held record; going from 30 to 10
    // drops both and empties the two queues.
    log.OnStateChanged(30, 35);
    log.OnStateChanged(35, 30);
    EXPECT_EQ(log.RecordCount(), 2u);
    log.OnStateChanged(30, 10);
    EXPECT_EQ(log.RecordCount(), 0u);
    EXPECT_EQ(log.ImmediateCount(), 0u);
    EXPECT_EQ(log.PendingCount(), 0u);
}

}  // namespace
}  // namespace kel
