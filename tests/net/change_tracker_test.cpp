// The change tracker's rings and stamps, and variable entries and stat levels.
#include <gtest/gtest.h>

#include <cstring>

#include "net/protocol/server_packet_table.h"
#include "net/protocol/var_entries.h"
#include "ui/change_tracker.h"

namespace kel::test {

// Id i lands in slot i % 64, so 64 to 69 overwrite 0 to 5 and the ids 6 to 69 remain. The count
// runs on to 70 instead of stopping at the size, which is how a reader can tell that older ids are
// gone.
TEST(ChangeTracker, RingKeepsTheLast64IdsAndCountsAll) {
    ChangeTracker tracker;
    for (int32_t i = 0; i < 70; ++i) tracker.Append(4, i);
    EXPECT_EQ(tracker.rings[4].count, 70);
    for (int32_t id = 6; id < 70; ++id) EXPECT_EQ(tracker.rings[4].storage[id % 64], id);
    // The count can also be raised without storing ids, and here too it passes the ring's 64
    // slots.
    tracker.AddToCount(0, 65);
    EXPECT_EQ(tracker.rings[0].count, 65);
}

TEST(ChangeTracker, LoginScreenAndLobbyResetEverything) {
    EXPECT_EQ(ChangeTracker().currentTick, 1) << "a new tracker is at tick 1";
    struct Case {
        int32_t newState;
        bool reset;
    };
    // States 10 and 20 clear the tracker; 23, 30 and 35 leave it alone. Each row gets a fresh
    // tracker because a reset would spoil the next one.
    for (const Case c : {Case{10, true}, Case{20, true}, Case{23, false}, Case{30, false}, Case{35, false}}) {
        ChangeTracker tracker;
        // Advance sets the tick and does not add to it: a new tracker is at 1, yet the stamp below
        // reads 120, not 121.
        tracker.Advance(120);
        tracker.Append(3, 9);
        tracker.StampChange(7);
        ASSERT_EQ(tracker.stamps[7].tick, 120);
        tracker.OnStateChanged(1, c.newState);
        EXPECT_EQ(tracker.rings[3].count, c.reset ? 0 : 1) << "state " << c.newState;
        EXPECT_EQ(tracker.stamps[7].tick, c.reset ? 0 : 120) << "state " << c.newState;
        // A reset clears the tick of a stamp but keeps its pointer back to the tracker, which must
        // hold in both kinds of row.
        EXPECT_EQ(tracker.stamps[7].tracker, &tracker);
    }
}

namespace {

// Copies the bytes, since an initializer list's storage does not outlive the call, and puts the
// position at the start for reading.
ByteBuffer BufferOf(std::initializer_list<uint8_t> bytes) {
    ByteBuffer buffer(bytes.size());
    std::memcpy(buffer.Data(), bytes.begin(), bytes.size());
    buffer.SetPosition(0);
    return buffer;
}

// Tells the reader which form an id has. An id without a kind gives nullopt, and then the width of
// its value cannot be known.
std::optional<VarValueKind> Kinds(int32_t id) {
    switch (id) {
        case 1: return VarValueKind::Int;
        case 2: return VarValueKind::Long;
        case 3: return VarValueKind::String;
        case 4: return VarValueKind::Vector;
        default: return std::nullopt;
    }
}

}  // namespace

TEST(VarEntries, EachValueFormReadsItsBytes) {
    VarEntry entry;
    // An entry is a two-byte id, high byte first, and then its value. 0xFFFFFFFE is read as
    // signed, so it widens to -2 and not to 4294967294.
    ByteBuffer ints = BufferOf({0, 1, 0xFF, 0xFF, 0xFF, 0xFE});
    ReadVarEntry(Kinds, entry, ints);
    EXPECT_EQ(entry.id, 1);
    EXPECT_EQ(entry.value.integer, -2);
    ByteBuffer longs = BufferOf({0, 2, 0x80, 0, 0, 0, 0, 0, 0, 1});
    ReadVarEntry(Kinds, entry, longs);
    EXPECT_EQ(entry.value.integer, static_cast<int64_t>(0x8000000000000001ull));
    ByteBuffer text = BufferOf({0, 3, 'h', 'i', 0, 0x55});
    ReadVarEntry(Kinds, entry, text);
    EXPECT_EQ(entry.value.text, "hi");
    EXPECT_EQ(text.Position(), 5u) << "the string ends at its terminator";
    // One tag byte and three four-byte numbers make the 13 bytes. The numbers are signed integers
    // turned into floats, not float bit patterns: 0x00000100 becomes 256.0.
    ByteBuffer vector = BufferOf({0, 4, 7, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0});
    ReadVarEntry(Kinds, entry, vector);
    EXPECT_EQ(vector.Position(), 15u) << "13 bytes after the id";
    EXPECT_EQ(entry.value.vectorTag, 7);
    EXPECT_FLOAT_EQ(entry.value.vector[0], 1.0f);
    EXPECT_FLOAT_EQ(entry.value.vector[1], -1.0f);
    EXPECT_FLOAT_EQ(entry.value.vector[2], 256.0f);
}

TEST(VarEntries, CutOrUnknownEntriesThrow) {
    VarEntry entry;
    ByteBuffer unknown = BufferOf({0, 9, 0, 0, 0, 0});
    EXPECT_THROW(ReadVarEntry(Kinds, entry, unknown), MalformedPacket);
    // The id promises four bytes but two follow. The string below likewise ends without its zero,
    // so the read must throw instead of running on.
    ByteBuffer cut = BufferOf({0, 1, 0, 0});
    EXPECT_THROW(ReadVarEntry(Kinds, entry, cut), KelException);
    ByteBuffer unterminated = BufferOf({0, 3, 'a', 'b'});
    EXPECT_THROW(ReadVarEntry(Kinds, entry, unterminated), KelException);
}

TEST(VarEntries, BitsOfADomainValue) {
    VarDomainStore store;
    // Bits 4 to 7 inclusive hold 0 to 15, and 9 is stored as 9 << 4 = 144. A value that does not
    // fit is refused and leaves the stored word as it was, so 16 is not cut down to 0.
    EXPECT_TRUE(store.SetBits(5, 4, 7, 9));
    EXPECT_EQ(store.Find(5, VarValue()).integer, 9 << 4);
    EXPECT_EQ(store.GetBits(5, 4, 7), 9);
    EXPECT_FALSE(store.SetBits(5, 4, 7, 16)) << "wider than its bits";
    EXPECT_FALSE(store.SetBits(5, 4, 7, -1));
    EXPECT_EQ(store.GetBits(5, 4, 7), 9);
    EXPECT_FALSE(store.SetBits(5, 0, 31, 77)) << "the whole word's mask is 0";
    EXPECT_EQ(store.Find(5, VarValue()).integer, 9 << 4);
}

TEST(StatEntries, ExperienceBecomesALevel) {
    // The level is 1 plus the number of thresholds reached, up to the maximum of 10. With 0
    // experience the two zero thresholds count, giving 3; with 99 the 20 counts too, giving 4;
    // with 5000 the five give 6. In tenths, 25 means 2.5 and stays at 3. Experience is capped at
    // 200000000, or ten times that in tenths.
    StatInfo info{10, 1, {0, 0, 20, 100, 1000}};
    struct Case {
        bool tenths;
        uint32_t received;
        uint32_t experience;
        uint32_t level;
    } cases[] = {{false, 0, 0, 3},           {false, 99, 99, 4},          {false, 5000, 5000, 6},
                 {true, 25, 25, 3},          {true, 2000000005u, 2000000000u, 6},
                 {false, 300000000u, 200000000u, 6}};
    for (const Case& c : cases) {
        StatEntry entry{&info, c.tenths};
        entry.SetExperience(c.received);
        EXPECT_EQ(entry.experience, c.experience) << c.received;
        EXPECT_EQ(entry.level, c.level) << c.received;
    }
    // Three thresholds are reached at 0, which would make level 4, but the maximum is 2.
    StatInfo capped{2, 1, {0, 0, 0}};
    StatEntry entry{&capped};
    entry.SetExperience(0);
    EXPECT_EQ(entry.level, 2u) << "capped at the maximum";
}

}  // namespace kel::test
