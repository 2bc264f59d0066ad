// Zero-filled arrays: the resize with its flags (reuse, zero, reallocate, copy,
// free), copy-assignment, and the group-file blobs that own bytes of their own.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "core/allocator_watch.h"
#include "core/bytes_hex.h"
#include "core/containers/zero_array.h"

namespace kel {
namespace {

using test::Hex;

using Bytes = std::vector<uint8_t>;

// From empty, Resize takes storage of exactly the requested count, and kResizeNoZero is enough
// because memcpy overwrites every byte. An empty list skips the copy, since the array's pointer is
// then null and memcpy must not be given null even for zero bytes.
ByteArray MakeArray(const Bytes& bytes) {
    ByteArray a;
    a.Resize(bytes.size(), kResizeNoZero);
    if (!bytes.empty()) std::memcpy(a.Data(), bytes.data(), bytes.size());
    return a;
}

// One row: fill an array with `before`, call Resize(n, flags), compare. `prefix` may be shorter
// than the count, or absent, where the remaining bytes are left unzeroed and have no defined
// value.
struct ResizeCase {
    const char* name;
    Bytes before;
    uint64_t n;
    uint32_t flags;
    uint64_t count;               // count afterwards
    bool sameStorage;             // data pointer unchanged
    std::optional<Bytes> prefix;  // the first bytes afterwards, when defined
};

// The rows fix the order of the rules. Count 0 frees whatever the flags; an equal count keeps the
// storage and zeroes it unless copy and no-zero are both given; a different count over existing
// storage does nothing without kResizeReallocate.
TEST(BytesZeroArray, ResizeFollowsItsFlags) {
    const ResizeCase cases[] = {
        {"same count zeroes", {1, 2, 3, 4}, 4, 0, 4, true, Bytes{0, 0, 0, 0}},
        {"same count, copy and no-zero keep",
         {1, 2, 3, 4},
         4,
         kResizeCopy | kResizeNoZero,
         4,
         true,
         Bytes{1, 2, 3, 4}},
        {"same count, no-zero alone still zeroes",
         {1, 2, 3, 4},
         4,
         kResizeNoZero,
         4,
         true,
         Bytes{0, 0, 0, 0}},
        {"same count, copy alone still zeroes", {1, 2, 3, 4}, 4, kResizeCopy, 4, true, Bytes{0, 0, 0, 0}},
        {"empty to 3 allocates zeroes", {}, 3, 0, 3, false, Bytes{0, 0, 0}},
        {"existing storage without reallocate stays", {1, 2, 3}, 5, 0, 3, true, Bytes{1, 2, 3}},
        {"copy without reallocate stays", {1, 2, 3}, 5, kResizeCopy, 3, true, Bytes{1, 2, 3}},
        {"reallocate gives zeroes", {1, 2, 3}, 5, kResizeReallocate, 5, false, Bytes{0, 0, 0, 0, 0}},
        {"reallocate and copy carries over",
         {1, 2, 3},
         5,
         kResizeReallocate | kResizeCopy,
         5,
         false,
         Bytes{1, 2, 3, 0, 0}},
        {"reallocate, copy, no zero carries the old part", {1, 2, 3}, 5, 7, 5, false, Bytes{1, 2, 3}},
        {"shrinking copy keeps the front",
         {1, 2, 3, 4, 5},
         2,
         kResizeReallocate | kResizeCopy,
         2,
         false,
         Bytes{1, 2}},
        {"empty to 3 without zeroing", {}, 3, kResizeNoZero, 3, false, std::nullopt},
        {"to zero frees", {1, 2, 3}, 0, 0, 0, false, Bytes{}},
        {"to zero frees whatever the flags", {1, 2, 3}, 0, 7, 0, false, Bytes{}},
        {"empty to zero stays empty", {}, 0, 0, 0, true, Bytes{}},
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray a = MakeArray(c.before);
        // Kept only to compare addresses; after the resize this storage may be gone, so it must
        // not be read through.
        const uint8_t* old = a.Data();
        a.Resize(c.n, c.flags);
        EXPECT_EQ(a.Count(), c.count);
        // A row that expects new storage needs a different address. A Resize that freed the old
        // block before taking the new one could be handed the same address and fail here. Empty to
        // zero counts as unchanged because both pointers are null.
        EXPECT_EQ(a.Data() == old, c.sameStorage)
            << "old " << static_cast<const void*>(old) << " new " << static_cast<const void*>(a.Data());
        if (c.count == 0) {
            EXPECT_EQ(a.Data(), nullptr);
        }
        if (c.prefix) {
            // Stops the case before Hex could read past the end of an array that came out too
            // short.
            ASSERT_GE(a.Count(), c.prefix->size());
            EXPECT_EQ(Hex(a.Data(), c.prefix->size()), Hex(c.prefix->data(), c.prefix->size()));
        }
    }
}

TEST(BytesZeroArray, ResizeFreesTheOldStorageOnce) {
    ByteArray a = MakeArray({1, 2, 3});
    uint8_t* old = a.Data();
    {
        // Created after the array is filled, so the setup's own allocation stays out of the
        // counts.
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        a.Resize(8, kResizeReallocate | kResizeCopy);
        EXPECT_EQ(watch.FreesOf(old), 1);
        // The address has to be saved before Resize(0), which leaves the array with a null
        // pointer.
        uint8_t* grown = a.Data();
        a.Resize(0);
        EXPECT_EQ(watch.FreesOf(grown), 1);
        a.Resize(0);
        EXPECT_EQ(watch.Frees(), 2) << "an empty array has nothing to free";
    }
}

// Counts are in elements, not bytes. Three words are 12 bytes; a copy of only 3 bytes would, on a
// little-endian machine, turn 0x11223344 into 0x00223344 and lose the other two words.
TEST(BytesZeroArray, WiderElementsCopyWholeValues) {
    WordArray words;
    words.Resize(3);
    words[0] = 0x11223344;
    words[1] = 0xAABBCCDD;
    words[2] = 7;
    words.Resize(5, kResizeReallocate | kResizeCopy);
    ASSERT_EQ(words.Count(), 5u);
    const uint32_t expected[] = {0x11223344, 0xAABBCCDD, 7, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;

    U16Array halves;
    halves.Resize(2);
    halves[0] = 0xBEEF;
    halves[1] = 0x1234;
    halves.Resize(2, kResizeCopy | kResizeNoZero);
    EXPECT_EQ(halves[0], 0xBEEF);
    // Shrinking must copy the smaller of the two counts: one element here, as two would write past
    // the new storage.
    halves.Resize(1, kResizeReallocate | kResizeCopy);
    ASSERT_EQ(halves.Count(), 1u);
    EXPECT_EQ(halves[0], 0xBEEF);
}

TEST(BytesZeroArray, AssignReusesStorageOfTheSameCount) {
    ByteArray a = MakeArray({1, 2, 3});
    ByteArray b = MakeArray({7, 8, 9});
    const uint8_t* storage = a.Data();
    a.Assign(b);
    EXPECT_EQ(a.Data(), storage);
    EXPECT_EQ(Hex(a.Data(), 3), Hex(b.Data(), 3));

    ByteArray longer = MakeArray({5, 6, 7, 8, 9});
    // Going from 3 to 5 elements replaces the storage, although a plain Resize(5) over existing
    // storage would be ignored.
    a.Assign(longer);
    ASSERT_EQ(a.Count(), 5u);
    // Each array needs a block of its own; a shared one would be freed by both destructors.
    EXPECT_NE(a.Data(), longer.Data());
    EXPECT_EQ(Hex(a.Data(), 5), Hex(longer.Data(), 5));

    // Self-assignment has equal counts on both sides, so it must not release or empty the storage
    // it is about to read.
    a.Assign(a);
    EXPECT_EQ(a.Count(), 5u);

    ByteArray empty;
    a.Assign(empty);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
}

TEST(BytesZeroArray, AssignOfWordsCopiesEveryWord) {
    WordArray a;
    a.Resize(2);
    a[0] = 1;
    a[1] = 2;
    WordArray b;
    b.Resize(3);
    // b[1] is left unset on purpose: Resize without kResizeNoZero has made it 0, and that zero
    // must arrive too. On a little-endian machine the only set byte of b[2] is the last of the 12,
    // so a copy even one byte short shows up.
    b[0] = 0xFFFFFFFF;
    b[2] = 0x80000000;
    a.Assign(b);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a[0], 0xFFFFFFFFu);
    EXPECT_EQ(a[1], 0u);
    EXPECT_EQ(a[2], 0x80000000u);
}

TEST(BytesZeroArray, CopyFromFillsAnEmptyArray) {
    ByteArray source = MakeArray({4, 5, 6});
    ByteArray copy;
    copy.CopyFrom(source);
    ASSERT_EQ(copy.Count(), 3u);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(Hex(copy.Data(), 3), Hex(source.Data(), 3));

    ByteArray fromEmpty;
    // The temporary is destroyed at the end of this statement, so the array must hold nothing of
    // it afterwards.
    fromEmpty.CopyFrom(ByteArray());
    EXPECT_EQ(fromEmpty.Count(), 0u);
    EXPECT_EQ(fromEmpty.Data(), nullptr);

    ByteArray copied(source);
    EXPECT_EQ(Hex(copied.Data(), copied.Count()), Hex(source.Data(), 3));
}

// A move hands over the pointer itself. The source must end up null, or both destructors would
// free the same block.
TEST(BytesZeroArray, MoveLeavesTheSourceEmpty) {
    ByteArray a = MakeArray({1, 2});
    const uint8_t* storage = a.Data();
    ByteArray b(std::move(a));
    EXPECT_EQ(b.Data(), storage);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Data(), nullptr);
    // The target already owns a one-byte block here, so the count of 2 below proves that
    // move-assignment replaced it.
    ByteArray c = MakeArray({9});
    c = std::move(b);
    EXPECT_EQ(c.Data(), storage);
    EXPECT_EQ(c.Count(), 2u);
}

TEST(BytesZeroArray, SharedPoolArrayMayBeDroppedOnAnotherThread) {
    PooledByteArray pixels;
    pixels.Resize(100);
    for (uint64_t i = 0; i < pixels.Count(); ++i) EXPECT_EQ(pixels[i], 0) << "byte " << i;
    pixels[99] = 0x5A;
    uint8_t last = 0;
    std::thread other([&] {
        // `taken` is local to the lambda, so its destructor returns the storage on the second
        // thread.
        PooledByteArray taken(std::move(pixels));
        last = taken[99];
    });
    // The join must come before `last` and `pixels` are read; without it both reads would race
    // with the other thread.
    other.join();
    EXPECT_EQ(last, 0x5A);
    EXPECT_EQ(pixels.Data(), nullptr);
}

// The count is 2^63 - 1 words, so its size in bytes, 2^65 - 4, does not fit in 64 bits. The
// exception has to leave before the count or pointer is stored, or the destructor would work on
// storage that was never obtained.
TEST(BytesZeroArray, HugeCountFailsWithoutTouchingTheArray) {
    WordArray words;
    EXPECT_THROW(words.Resize(UINT64_MAX / 2), std::bad_alloc);
    EXPECT_EQ(words.Count(), 0u);
    EXPECT_EQ(words.Data(), nullptr);
}

// Blob bytes must come from MemAlloc because the blobs free them through the same allocator. The
// caller owns the result until it is stored in a blob with a non-zero size.
uint8_t* HeapBytes(std::initializer_list<uint8_t> bytes) {
    auto* p = static_cast<uint8_t*>(MemAlloc(bytes.size()));
    std::memcpy(p, bytes.begin(), bytes.size());
    return p;
}

TEST(BytesGroupFileBlobs, ResizeToTheSameCountEmptiesEveryBlob) {
    GroupFileBlobs blobs;
    blobs.Resize(3);
    ASSERT_EQ(blobs.Count(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blobs[i].size, 0u);
        EXPECT_EQ(blobs[i].data, nullptr);
    }
    blobs[0].data = HeapBytes({1, 2, 3});
    blobs[0].size = 3;
    blobs[2].data = HeapBytes({4});
    blobs[2].size = 1;
    // Resize clears the blob fields, so the addresses to look up in the watch are saved first.
    // Blob 1 stays empty to cover an entry with nothing to free.
    uint8_t* first = blobs[0].data;
    uint8_t* third = blobs[2].data;
    GroupFileBlob* table = blobs.Data();

    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    blobs.Resize(3);
    EXPECT_EQ(blobs.Data(), table);
    EXPECT_EQ(watch.FreesOf(first), 1);
    EXPECT_EQ(watch.FreesOf(third), 1);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blobs[i].size, 0u) << "blob " << i;
        EXPECT_EQ(blobs[i].data, nullptr) << "blob " << i;
    }
}

// Growing from 2 to 5 without kResizeReallocate is ignored, so blob 1 keeps its two bytes and
// still owns them.
TEST(BytesGroupFileBlobs, ResizeOverExistingBlobsChangesNothing) {
    GroupFileBlobs blobs;
    blobs.Resize(2);
    blobs[1].data = HeapBytes({9, 9});
    blobs[1].size = 2;
    GroupFileBlob* table = blobs.Data();
    blobs.Resize(5);
    EXPECT_EQ(blobs.Count(), 2u);
    EXPECT_EQ(blobs.Data(), table);
    EXPECT_EQ(blobs[1].size, 2u);
}

TEST(BytesGroupFileBlobs, ClearFreesBlobsThenTheTableAndLeavesTheCount) {
    // The count and data fields as an owner outside this module holds them.
    uint64_t count = 2;
    auto* table = static_cast<GroupFileBlob*>(MemAlloc(2 * sizeof(GroupFileBlob)));
    table[0] = {0, 1, HeapBytes({1})};
    // A blob with data but no size is not owned and must not be freed.
    uint8_t unowned = 0;
    table[1] = {0, 0, &unowned};
    // Clear sets `table` itself to null, so its address is kept here for the check on frees.
    GroupFileBlob* tableAddress = table;
    uint8_t* bytes = table[0].data;
    {
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        GroupFileBlobs::Clear(count, table);
        EXPECT_EQ(watch.FreesOf(bytes), 1);
        EXPECT_EQ(watch.FreesOf(&unowned), 0);
        EXPECT_EQ(watch.FreesOf(tableAddress), 1);
        EXPECT_EQ(watch.Frees(), 2) << "one blob and the table";
    }
    EXPECT_EQ(table, nullptr);
    // The count still says 2 while the table is null, so whoever holds these fields must test the
    // pointer before indexing.
    EXPECT_EQ(count, 2u);
}

TEST(BytesGroupFileBlobs, FillTakesACopyAndGivesTheOldBytesBack) {
    GroupFileBlobs blobs;
    blobs.Resize(2);
    const uint8_t group[] = {1, 0, 0, 0, 9};
    blobs.Fill(1, group, sizeof group);
    ASSERT_EQ(blobs[1].size, 5u);
    // `group` is a local array; a blob that merely pointed at it would later try to free stack
    // memory.
    EXPECT_NE(blobs[1].data, group);
    EXPECT_EQ(std::vector<uint8_t>(blobs[1].data, blobs[1].data + 5), std::vector<uint8_t>(group, group + 5));
    EXPECT_EQ(blobs[0].data, nullptr) << "other blobs stay empty";

    uint8_t* old = blobs[1].data;
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    blobs.Fill(1, nullptr, 0);
    EXPECT_EQ(watch.FreesOf(old), 1);
    EXPECT_EQ(watch.Allocations(), 0) << "an empty group takes no storage";
    EXPECT_EQ(blobs[1].size, 0u);
    EXPECT_EQ(blobs[1].data, nullptr);
}

// The blobs' pointers live inside the table, so their bytes have to be freed before the table
// goes.
TEST(BytesGroupFileBlobs, ResizeToZeroReleasesEverything) {
    GroupFileBlobs blobs;
    blobs.Resize(1);
    blobs[0].data = HeapBytes({1, 2});
    blobs[0].size = 2;
    uint8_t* bytes = blobs[0].data;
    GroupFileBlob* table = blobs.Data();
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    blobs.Resize(0);
    EXPECT_EQ(blobs.Count(), 0u);
    EXPECT_EQ(blobs.Data(), nullptr);
    EXPECT_EQ(watch.FreesOf(bytes), 1);
    EXPECT_EQ(watch.FreesOf(table), 1);
}

}  // namespace
}  // namespace kel
