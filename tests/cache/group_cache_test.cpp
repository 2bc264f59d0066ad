// The group cache: byte bound, idle ageing, validation against the index and
// file hand-out from the client layout.
#include "cache/client/group_cache.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cache/client/archive_index.h"
#include "cache/worker/message_pool.h"

namespace kel {
namespace {

// A zero length skips the memset, as an empty buffer may have no bytes to point at.
SharedRef<ByteBuffer> Bytes(uint64_t n, uint8_t fill = 7) {
    SharedRef<ByteBuffer> b = MakeMessageBuffer(n);
    if (n) std::memset(b->Data(), fill, n);
    return b;
}

// An index that lists groups 0..n-1 at version 1, crc 100 + g, one file each.
void FillIndex(ArchiveIndex& index, uint32_t n, uint16_t files = 1) {
    // The tables run in parallel and are read at the group's position. Ids equal positions here,
    // which is what denseIds states; n = 8 gives a highest id of 7, and n = 0 would give -1.
    index.groupIds.Resize(n);
    index.entryVersions.Resize(n);
    index.entryCrcs.Resize(n);
    index.entryFileCounts.Resize(n);
    for (uint32_t g = 0; g < n; ++g) {
        index.groupIds[g] = g;
        index.entryVersions[g] = 1;
        index.entryCrcs[g] = 100 + g;
        index.entryFileCounts[g] = files;
    }
    index.denseIds = true;
    index.groupCount = n;
    index.maxGroupId = static_cast<int32_t>(n) - 1;
}

TEST(GroupCache, AGroupLargerThanTheLimitPushesOutEveryOther) {
    ArchiveIndex index;
    FillIndex(index, 8);
    GroupCache cache(1000);
    cache.Insert(1, 0, 1, 100, Bytes(300));
    cache.Insert(1, 1, 1, 101, Bytes(300));
    EXPECT_EQ(cache.RemainingBytes(), 400);
    cache.Insert(1, 2, 1, 102, Bytes(1500));
    EXPECT_EQ(cache.Count(), 1u);
    // 1000 - 1500 = -500: the remaining count is signed, and the newest group is kept even though
    // it alone exceeds the limit.
    EXPECT_EQ(cache.RemainingBytes(), -500);
    EXPECT_TRUE(cache.Lookup(1, 2, index));
    EXPECT_FALSE(cache.Lookup(1, 0, index));
}

TEST(GroupCache, LeastRecentlyUsedGoesFirst) {
    ArchiveIndex index;
    FillIndex(index, 8);
    GroupCache cache(1000);
    cache.Insert(1, 0, 1, 100, Bytes(400));
    cache.Insert(1, 1, 1, 101, Bytes(400));
    ASSERT_TRUE(cache.Lookup(1, 0, index));  // 1 is now the least recently used
    // 800 bytes are in use, so 400 more would make 1200 and exactly one group has to go. The
    // lookup above refreshed group 0, which leaves group 1 as the victim.
    cache.Insert(1, 2, 1, 102, Bytes(400));
    EXPECT_TRUE(cache.Lookup(1, 0, index));
    EXPECT_FALSE(cache.Lookup(1, 1, index));
    EXPECT_TRUE(cache.Lookup(1, 2, index));
}

TEST(GroupCache, AStaleCopyIsDroppedOnLookup) {
    ArchiveIndex index;
    FillIndex(index, 4);
    GroupCache cache;
    cache.Insert(2, 3, 1, 103, Bytes(10));
    // The index moves on to version 2 while the cached copy carries version 1. The failed lookup
    // must also remove the entry and give its 10 bytes back, as the two checks after it show.
    index.entryVersions[3] = 2;
    EXPECT_FALSE(cache.Lookup(2, 3, index));
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.RemainingBytes(), GroupCache::kByteLimit);
    cache.Insert(2, 9, 1, 109, Bytes(10));
    EXPECT_FALSE(cache.Lookup(2, 9, index)) << "a group beyond the tables counts as version -1";
}

TEST(GroupCache, SameGroupInTwoArchivesIsTwoEntries) {
    ArchiveIndex index;
    FillIndex(index, 4);
    GroupCache cache;
    // Same group number, version and crc, so only the archive number tells the entries apart; the
    // fill bytes 1 and 2 show which one was returned.
    cache.Insert(1, 2, 1, 102, Bytes(5, 1));
    cache.Insert(2, 2, 1, 102, Bytes(5, 2));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_EQ(cache.Lookup(1, 2, index)->data->Data()[0], 1);
    EXPECT_EQ(cache.Lookup(2, 2, index)->data->Data()[0], 2);
}

TEST(GroupCache, IdleGroupsAgeOutUnlessHeld) {
    ArchiveIndex index;
    FillIndex(index, 4);
    GroupCache cache;
    cache.Insert(1, 0, 1, 100, Bytes(10));
    cache.Insert(1, 1, 1, 101, Bytes(10));
    cache.Insert(1, 2, 1, 102, Bytes(10));
    SharedRef<CachedGroup> held = cache.Lookup(1, 1, index);
    // Stops one tick short of the limit, so group 0, untouched since its insertion, is still
    // counted afterwards. The two further ticks push it over, while group 2 has been idle only for
    // those two.
    for (uint32_t t = 0; t < GroupCache::kMaxIdleTicks - 1; ++t) {
        cache.Age();
        ASSERT_TRUE(cache.Lookup(1, 2, index));  // used every tick
    }
    EXPECT_EQ(cache.Count(), 3u);
    cache.Age();
    cache.Age();
    EXPECT_FALSE(cache.Lookup(1, 0, index)) << "idle for 1024 ticks";
    EXPECT_TRUE(cache.Lookup(1, 2, index));
    held = nullptr;
}

TEST(GroupCache, FilesOfAMultiFileGroupAreCopiedOut) {
    ArchiveIndex index;
    FillIndex(index, 1, 2);
    // Client layout: byte 1, then offsets 13, 16, 20; files "abc" and "defg".
    SharedRef<ByteBuffer> g = MakeMessageBuffer(20);
    // The leading byte and three big-endian four-byte offsets take 1 + 12 = 13 bytes, so the first
    // file starts at 13. File 1 runs from 16 up to 20, four bytes, and the last offset equals the
    // total length.
    const uint8_t layout[20] = {1, 0, 0, 0, 13, 0, 0, 0, 16, 0, 0, 0, 20, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
    std::memcpy(g->Data(), layout, 20);
    GroupCache cache;
    cache.Insert(3, 0, 1, 100, g);
    SharedRef<ByteBuffer> out;
    ASSERT_EQ(cache.GetFile(out, 3, 0, 1, index, true), LoadStatus::kReady);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), out->Length()), "defg");
    EXPECT_EQ(cache.Count(), 1u) << "a multi-file group stays after a take";
    ASSERT_EQ(cache.GetFile(out, 3, 0, 0, index, false), LoadStatus::kReady);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out->Data()), out->Length()), "abc");
    // Group 1 was never inserted; a missing group is reported as not yet there, not as failed.
    EXPECT_EQ(cache.GetFile(out, 3, 1, 0, index, false), LoadStatus::kNotYet);
}

TEST(GroupCache, AOneFileGroupIsSharedAndCanBeTaken) {
    ArchiveIndex index;
    FillIndex(index, 1);
    GroupCache cache;
    SharedRef<ByteBuffer> g = Bytes(4);
    cache.Insert(3, 0, 1, 100, g);
    SharedRef<ByteBuffer> out;
    ASSERT_EQ(cache.GetFile(out, 3, 0, 0, index, true), LoadStatus::kReady);
    // Both references point at the same buffer, so it outlives the cache entry that the take
    // removes.
    EXPECT_EQ(out.Get(), g.Get()) << "no copy";
    EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace
}  // namespace kel
