// Hash tables: the prime bucket policy and its growth rule, plain tables, the
// capped and growable pooled maps, multimaps, LRU order and float hashing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/containers/hash_table.h"
#include "core/containers/lru_hash_cache.h"
#include "core/containers/pooled_hash_map.h"
#include "core/containers/shared_ref_multi_map.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

// Pins the hash containers to exact numbers: bucket counts, growth points, chain order, eviction
// order and reference counts. The bucket policy comes first because later expectations rest on it:
// plain tables, capped maps and growable maps are all expected to have bucket counts from the same
// prime table. Helpers read the containers through iteration and lookup, and two payload types
// keep static counters that show when values are destroyed. Those counters outlive a test, so a
// test that reads one zeroes it first and closes the container's scope before the last count.
bool IsPrime(uint64_t n) {
    if (n < 2) return false;
    // The divisor is 64 bits wide so that its square cannot wrap. For 4294967291 the loop tries
    // divisors up to 65535 and stops at 65536, whose square is 4294967296.
    for (uint64_t d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

TEST(ContainersHashPrimes, TableIsAscendingPrimesEndingBelowTwoToThe32) {
    // These entries are spelled out because the table skips some primes: 101, 107 and 131 are
    // absent. Bucket counts expected further down depend on the gaps, for example a request for
    // 129 gives 137 and not 131.
    const uint32_t start[] = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,
                              53,  59,  61,  67,  71,  73,  79,  83,  89,  97,  103, 109, 113, 127, 137,
                              139, 149, 157, 167, 179, 193, 199, 211, 227, 241, 257, 277, 293, 313, 337,
                              359, 383, 409, 439, 467, 503, 541, 577, 619, 661, 709, 761, 823, 887, 953};
    for (size_t i = 0; i < std::size(start); ++i) EXPECT_EQ(kHashPrimes[i], start[i]) << "entry " << i;
    for (uint32_t i = 0; i < kHashPrimeCount; ++i) {
        EXPECT_TRUE(IsPrime(kHashPrimes[i])) << "entry " << i << " = " << kHashPrimes[i];
        if (i == 0) continue;
        EXPECT_LT(kHashPrimes[i - 1], kHashPrimes[i]) << "entry " << i;
        // Relative growth is checked only past the entries pinned above. Small primes lie too far
        // apart for the bounds, as the step from 2 to 3 is already 1.5.
        if (kHashPrimes[i - 1] >= 953) {
            double step = double(kHashPrimes[i]) / kHashPrimes[i - 1];
            EXPECT_TRUE(step > 1.05 && step < 1.09) << "entry " << i << " grows by " << step;
        }
    }
    EXPECT_EQ(kHashPrimes[kHashPrimeCount - 1], 4294967291u);
    // This entry lies one past kHashPrimeCount and repeats the last prime. It has to stay out of
    // the loop above, because a repeated value would fail the strict ordering.
    EXPECT_EQ(kHashPrimes[kHashPrimeCount], 4294967291u) << "the stop value";
}

TEST(ContainersHashPrimes, NextAndPreviousBucketCounts) {
    struct Case {
        uint64_t n;
        uint32_t next;  // smallest prime >= n
        uint32_t prev;  // largest prime <= n, 0 when none
    };
    // Prime here means an entry of the table. A request above the last entry is clamped, so the
    // next count can be smaller than what was asked for: 4294967295 and 2^40 both give 4294967291.
    // Below 2 there is no previous entry, and 0 reports that.
    const Case cases[] = {
        {0, 2, 0},
        {1, 2, 0},
        {2, 2, 2},
        {33, 37, 31},
        {65, 67, 61},
        {129, 137, 127},
        {2049, 2203, 2029},
        {953, 953, 953},
        {4294967291u, 4294967291u, 4294967291u},
        {4294967295u, 4294967291u, 4294967291u},
        {uint64_t{1} << 40, 4294967291u, 4294967291u},
    };
    for (const Case& c : cases) {
        // A new record for each case, because NextBucketCount also writes the resize threshold
        // into the policy it is called on. PrevBucketCount is static and has no record to change.
        HashRehashPolicy policy;
        EXPECT_EQ(policy.NextBucketCount(c.n), c.next) << "next of " << c.n;
        EXPECT_EQ(HashRehashPolicy::PrevBucketCount(c.n), c.prev) << "previous of " << c.n;
    }
    HashRehashPolicy half{0.5f, 2.0f, 0};
    // The load factor does not alter the prime chosen, since 33 gives 37 at the default load as
    // well. It only sets the threshold stored beside it, where 18.5 is rounded up.
    EXPECT_EQ(half.NextBucketCount(33), 37u);
    EXPECT_EQ(half.nextResize, 19u) << "ceil(37 x 0.5)";
}

TEST(ContainersHashPrimes, GrowthRuleCountsTheEmptyTableAsNoBuckets) {
    // Insertions one at a time into a plain table at load 1.0: the element count
    // at which each new bucket count appears.
    struct Step {
        uint32_t elements;
        uint32_t buckets;
    };
    // Each growth comes with the element that no longer fits, and the new count is the first table
    // entry not below twice the old one. With 5 buckets full, the sixth element asks for 10 and
    // gets 11; with 97 full, the 98th asks for 194 and gets 199. If the empty table's single
    // bucket counted as capacity, the first element would fit and the sequence would not start at
    // 2.
    const Step steps[] = {{1, 2}, {3, 5}, {6, 11}, {12, 23}, {24, 47}, {48, 97}, {98, 199}, {200, 409}};
    HashTable<uint32_t, uint32_t> table;
    EXPECT_EQ(table.BucketCount(), 1u);
    uint32_t inserted = 0;
    for (const Step& step : steps) {
        // The loop below stops one element short of the step. For {6, 11} that leaves 5 elements
        // in 5 buckets, which must not have grown yet, and the next insertion must trigger the
        // growth.
        uint64_t before = table.BucketCount();
        while (inserted + 1 < step.elements) table.FindOrInsert(inserted++);
        EXPECT_EQ(table.BucketCount(), before) << "grew early, at " << inserted << " elements";
        table.FindOrInsert(inserted++);
        EXPECT_EQ(table.BucketCount(), step.buckets) << "after " << inserted << " elements";
        EXPECT_EQ(table.RehashPolicy().nextResize, step.buckets);
    }
}

TEST(ContainersHashPrimes, NeedRehashAnswers) {
    HashRehashPolicy policy;
    // The arguments are the current bucket count, the elements held and the number about to be
    // added. The call also updates the policy's threshold, so the calls on this one record depend
    // on their order.
    auto d = policy.NeedRehash(1, 0, 1);
    EXPECT_TRUE(d.rehash);
    EXPECT_EQ(d.bucketCount, 2u);
    EXPECT_EQ(policy.nextResize, 2u);
    d = policy.NeedRehash(2, 1, 1);
    EXPECT_FALSE(d.rehash) << "2 elements fit 2 buckets";
    // Adding many at once jumps straight past the doubling.
    d = policy.NeedRehash(2, 2, 100);
    // 2 held plus 100 added makes 102 elements, while doubling 2 buckets would give just 4. The
    // larger need wins, and 103 is the first table entry that covers it.
    EXPECT_TRUE(d.rehash);
    EXPECT_EQ(d.bucketCount, 103u);
    // A stale threshold below the real capacity is only refreshed.
    HashRehashPolicy stale;
    // The default policy has not yet been told of the 97 buckets. 11 elements fit them, so the
    // answer is no rehash, but the threshold is still written and becomes 97.
    d = stale.NeedRehash(97, 10, 1);
    EXPECT_FALSE(d.rehash);
    EXPECT_EQ(stale.nextResize, 97u);
}

TEST(ContainersHashTable, FindOrInsertFindAndErase) {
    HashTable<uint64_t, int> table;
    auto first = table.FindOrInsert(42);
    ASSERT_TRUE(first.inserted);
    EXPECT_EQ(first.node->value, 0) << "new values start value-initialised";
    first.node->value = 7;
    auto again = table.FindOrInsert(42);
    EXPECT_FALSE(again.inserted);
    // The second call must return the same node and not an equal one, since callers keep writing
    // through the pointer they were given.
    EXPECT_EQ(again.node, first.node);
    EXPECT_EQ(again.bucket, 42u % table.BucketCount());
    EXPECT_EQ(table.Size(), 1u);
    EXPECT_EQ(table.Find(43), nullptr);
    EXPECT_EQ(table.EraseKey(43), 0u);
    EXPECT_EQ(table.EraseKey(42), 1u);
    EXPECT_EQ(table.Find(42), nullptr);
    EXPECT_TRUE(table.Empty());
}

TEST(ContainersHashTable, ManyKeysAllFoundAndIteratedOnce) {
    HashTable<uint64_t, uint64_t> table;
    std::map<uint64_t, uint64_t> want;
    uint64_t key = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 5000; ++i) {
        key = key * 6364136223846793005u + 1442695040888963407u;
        // The shift runs from 0 to 39, so the keys range from full 64-bit values down to 25 bits.
        // Should two draws give the same key, the table and the reference map both overwrite the
        // value and stay comparable.
        uint64_t k = key >> (i % 40);  // a spread of small and huge keys
        table.FindOrInsert(k).node->value = uint64_t(i);
        want[k] = uint64_t(i);
    }
    ASSERT_EQ(table.Size(), want.size());
    EXPECT_GE(double(table.BucketCount()), double(table.Size())) << "load stays at most 1.0";
    std::map<uint64_t, uint64_t> seen;
    for (const auto& node : table) {
        EXPECT_TRUE(seen.emplace(node.key, node.value).second) << "key " << node.key << " visited twice";
        EXPECT_EQ(table.BucketOf(node.key), node.key % table.BucketCount());
    }
    EXPECT_EQ(seen, want);
    for (const auto& [k, v] : want) {
        auto* node = table.Find(k);
        ASSERT_NE(node, nullptr) << "key " << k;
        EXPECT_EQ(node->value, v);
    }
}

// Usable from any static initialiser: nothing runs to set it up.
constinit HashSet<uint32_t> gStaticSet;

TEST(ContainersHashTable, StaticTableIsConstantInitialised) {
    EXPECT_EQ(gStaticSet.BucketCount(), 1u);
    EXPECT_TRUE(gStaticSet.FindOrInsert(9).inserted);
    EXPECT_NE(gStaticSet.Find(9), nullptr);
    // The set is a global, so its node is released here and does not wait for static destruction.
    gStaticSet.ClearAndFree();
}

TEST(ContainersHashTable, EmptyTableIteratesNothing) {
    const HashTable<uint32_t, int> table;
    EXPECT_TRUE(table.begin() == table.end());
    EXPECT_EQ(table.Find(0), nullptr);
}

// Lists the keys of one bucket in iteration order by walking the whole set and filtering on
// BucketOf. The order of the result is what the rehash and copy checks compare.
std::vector<uint64_t> Chain(const HashTable<uint64_t, void>& set, uint64_t bucket) {
    std::vector<uint64_t> keys;
    for (const auto& node : set)
        if (set.BucketOf(node.key) == bucket) keys.push_back(node.key);
    return keys;
}

TEST(ContainersHashTable, RehashReversesEachChainAndCopyKeepsIt) {
    // 0, 385 and 770 share bucket 0 for 5, 7 and 11 buckets.
    HashSet<uint64_t> set;
    // Three keys fit into 5 buckets, so the insertions cause no growth of their own, which would
    // disturb the chain order before it is read.
    set.Rehash(5);
    for (uint64_t k : {0u, 385u, 770u}) set.FindOrInsert(k);
    EXPECT_EQ(Chain(set, 0), (std::vector<uint64_t>{770, 385, 0})) << "new nodes go to the head";
    // Nodes are taken from the front of the old chain and put at the head of the new one. From
    // 770, 385, 0 the node 770 goes in first and 0 last, which leaves 0 in front. A second rehash
    // turns the order back.
    set.Rehash(7);
    EXPECT_EQ(Chain(set, 0), (std::vector<uint64_t>{0, 385, 770}));
    HashSet<uint64_t> copy(set);
    EXPECT_EQ(copy.BucketCount(), 7u);
    EXPECT_EQ(Chain(copy, 0), (std::vector<uint64_t>{0, 385, 770}));
    set.Rehash(11);
    EXPECT_EQ(Chain(set, 0), (std::vector<uint64_t>{770, 385, 0}));
    copy = set;
    EXPECT_EQ(Chain(copy, 0), (std::vector<uint64_t>{770, 385, 0}));
    // The source is read again after the move on purpose: it must be a valid table with no
    // elements, not merely one that can be destroyed.
    HashSet<uint64_t> moved(std::move(copy));
    EXPECT_EQ(moved.Size(), 3u);
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_EQ(copy.BucketCount(), 1u) << "a moved-from table is the empty table";
}

TEST(ContainersHashTable, CopyOfEmptyTableIsTheEmptyTable) {
    HashTable<uint32_t, int> table;
    table.FindOrInsert(1);
    // Erasing the last key leaves a table that has already grown once. A copy of it must not
    // inherit those buckets or the threshold, and so its first insertion grows to 2 as in a new
    // table.
    table.EraseKey(1);
    HashTable<uint32_t, int> copy(table);
    EXPECT_EQ(copy.BucketCount(), 1u);
    EXPECT_EQ(copy.RehashPolicy().nextResize, 0u);
    copy.FindOrInsert(5);
    EXPECT_EQ(copy.BucketCount(), 2u);
}

TEST(ContainersHashTable, SetRehashPolicyGrowsForTheElementsHeld) {
    HashTable<uint32_t, int> table;
    for (uint32_t k = 0; k < 10; ++k) table.FindOrInsert(k);
    ASSERT_EQ(table.BucketCount(), 11u);
    HashRehashPolicy quarter{0.25f, 2.0f, 0};
    // The policy is passed by reference and written to: 41 x 0.25 is 10.25, which rounds up to 11
    // in the caller's record. The table's own record keeps a threshold of 0.
    table.SetRehashPolicy(quarter);
    EXPECT_EQ(table.BucketCount(), 41u) << "10 / 0.25 = 40 -> 41";
    EXPECT_EQ(quarter.nextResize, 11u) << "the given record receives ceil(41 x 0.25)";
    EXPECT_EQ(table.RehashPolicy().nextResize, 0u) << "the table recomputes on its next insertion";
    for (uint32_t k = 0; k < 10; ++k) EXPECT_NE(table.Find(k), nullptr) << k;
}

TEST(ContainersHashTable, AddressKeysAndSets) {
    int objects[3];
    HashSet<const void*> set;
    // The loop has to bind by reference. With a copy, &o would be the address of the loop variable
    // and not of an array element. The integers themselves are never read, so they can stay
    // uninitialised.
    for (const int& o : objects) EXPECT_TRUE(set.FindOrInsert(&o).inserted);
    EXPECT_FALSE(set.FindOrInsert(&objects[1]).inserted);
    EXPECT_EQ(set.BucketOf(&objects[2]), reinterpret_cast<uintptr_t>(&objects[2]) % set.BucketCount());
    EXPECT_EQ(set.EraseKey(&objects[1]), 1u);
    EXPECT_EQ(set.Find(&objects[1]), nullptr);
    EXPECT_NE(set.Find(&objects[0]), nullptr);
}

// Counts live instances so tests can see values destroyed exactly once.
struct Tracked {
    static inline int live = 0;
    int id = 0;
    Tracked() { ++live; }
    explicit Tracked(int i) : id(i) { ++live; }
    // Copies have to be counted too, or their destructors would push the counter below the true
    // number. Assignment creates no instance and leaves the counter alone.
    Tracked(const Tracked& other) : id(other.id) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};

TEST(ContainersHashTable, MultimapKeepsEqualKeysTogetherAndErasesThemAll) {
    Tracked::live = 0;
    {
        HashTable<uint32_t, Tracked> multi;
        // Interleaved keys, enough of them to rehash several times.
        for (int round = 0; round < 3; ++round)
            for (uint32_t k = 0; k < 40; ++k) multi.Insert(k)->value.id = round;
        EXPECT_EQ(multi.Size(), 120u);
        EXPECT_EQ(Tracked::live, 120);
        // Equal keys stand next to each other in iteration.
        std::vector<uint32_t> order;
        for (const auto& node : multi) order.push_back(node.key);
        // Measures each run of equal keys. With three rounds of insertion a run must be exactly 3
        // long, so a key split by a rehash would show up as two shorter runs, such as 2 and 1.
        for (size_t i = 0; i < order.size();) {
            size_t j = i;
            while (j < order.size() && order[j] == order[i]) ++j;
            EXPECT_EQ(j - i, 3u) << "key " << order[i] << " is split in the chain";
            i = j;
        }
        EXPECT_EQ(multi.EraseKey(17), 3u);
        EXPECT_EQ(multi.Find(17), nullptr);
        EXPECT_EQ(multi.Size(), 117u);
        EXPECT_EQ(Tracked::live, 117);
        EXPECT_EQ(multi.EraseKey(17), 0u);
        multi.ReleaseChains();
        EXPECT_EQ(Tracked::live, 0);
        EXPECT_TRUE(multi.Empty());
        EXPECT_TRUE(multi.begin() == multi.end());
        // The table must accept insertions again after its chains were released. This element also
        // gives the destructor something to destroy before the final count.
        multi.Insert(3);
    }
    EXPECT_EQ(Tracked::live, 0) << "the destructor destroys what is left";
}

// The bucket count of each capped instance: the largest prime not above N + 1.
template <size_t N>
uint64_t CappedBuckets() {
    struct Value {
        unsigned char bytes[56];
    };
    CappedHashMap<uint64_t, Value, N> map;
    // A 64-bit key and a 64-bit next pointer take 16 bytes, and the 56-byte payload brings the
    // node to 72.
    static_assert(sizeof(typename CappedHashMap<uint64_t, Value, N>::Node) == 72);
    return map.BucketCount();
}

TEST(ContainersPooledHashMap, CappedInstancesFixTheirBucketCounts) {
    // For N = 20 the limit is 21 and the count is 19; for 1024 the limit is 1025 and the count is
    // 953. N = 100 gives 97 although 101 is prime, because the table has no entry for 101.
    const std::vector<uint64_t> got = {CappedBuckets<16>(),  CappedBuckets<20>(),  CappedBuckets<32>(),
                                       CappedBuckets<64>(),  CappedBuckets<100>(), CappedBuckets<128>(),
                                       CappedBuckets<256>(), CappedBuckets<368>(), CappedBuckets<1024>()};
    EXPECT_EQ(got, (std::vector<uint64_t>{17, 19, 31, 61, 97, 127, 257, 359, 953}));
}

TEST(ContainersPooledHashMap, CappedMapTakesNEntriesThenRefuses) {
    CappedHashMap<uint32_t, Tracked, 32> map;
    ASSERT_EQ(map.BucketCount(), 31u);
    // The 32nd entry goes beyond one element per bucket. A plain table with 31 buckets would grow
    // at that point, whereas this one must accept a longer chain.
    for (uint32_t k = 0; k < 32; ++k) {
        auto r = map.FindOrInsert(k * 1000);
        ASSERT_TRUE(r.inserted) << "key " << k;
        r.node->value.id = int(k);
#if !MYR_POOL_PASSTHROUGH
        EXPECT_TRUE(map.OwnsNode(r.node)) << "node " << k << " should be in the inline block";
        EXPECT_TRUE(map.UsesInlineBuckets());
#endif
    }
    EXPECT_EQ(map.BucketCount(), 31u) << "a capped map never rehashes";
    EXPECT_TRUE(map.Full());

    // A refusal and a key already present both report inserted as false. Only the node pointer
    // tells them apart, so a caller must test it for null before touching the value.
    auto refused = map.FindOrInsert(99999);
    EXPECT_EQ(refused.node, nullptr);
    EXPECT_FALSE(refused.inserted);
    EXPECT_EQ(map.Insert(99999), nullptr) << "multimap insertion is refused too";
    EXPECT_EQ(map.Size(), 32u);
    EXPECT_EQ(map.Find(99999), nullptr);

    // A key already present is still found while full.
    auto present = map.FindOrInsert(5000);
    ASSERT_NE(present.node, nullptr);
    EXPECT_FALSE(present.inserted);
    EXPECT_EQ(present.node->value.id, 5);

    // Making room lets a new key in, on the node just given back.
    Tracked* freed = &map.Find(7000)->value;
    // The pointer taken above dangles from here on. It is not dereferenced again and serves only
    // to compare addresses.
    EXPECT_EQ(map.EraseKey(7000), 1u);
    auto taken = map.FindOrInsert(99999);
    ASSERT_TRUE(taken.inserted);
#if !MYR_POOL_PASSTHROUGH
    EXPECT_EQ(&taken.node->value, freed);
#else
    (void)freed;
#endif
}

TEST(ContainersPooledHashMap, GrowableMapSpillsNodesAndBucketsToTheHeap) {
    Tracked::live = 0;
    {
        // The 72-byte-node instance with inline room for 11 buckets.
        GrowableHashMap<uint64_t, Tracked, 8, 11> map;
        EXPECT_EQ(map.BucketCount(), 1u) << "no hint: the shared empty table";
        struct Step {
            uint32_t elements;
            uint64_t buckets;
            bool inlineBuckets;
        };
        // 5 buckets would fit inline, but the inline buffer is the array being
        // replaced, so that one comes from the heap.
        const Step steps[] = {{1, 2, true}, {3, 5, false}, {6, 11, true}, {12, 23, false}, {24, 47, false}};
        uint32_t inserted = 0;
        for (const Step& step : steps) {
            while (inserted < step.elements) {
                auto r = map.FindOrInsert(inserted);
                ASSERT_TRUE(r.inserted);
                r.node->value.id = int(inserted);
#if !MYR_POOL_PASSTHROUGH
                EXPECT_EQ(map.OwnsNode(r.node), inserted < 8) << "node " << inserted;
#endif
                ++inserted;
            }
            EXPECT_EQ(map.BucketCount(), step.buckets) << "after " << step.elements;
#if !MYR_POOL_PASSTHROUGH
            // Growth to 11 can use the inline buffer again because the 5 buckets being replaced
            // are on the heap by then. 23 and 47 exceed the 11 inline places, so they have to go
            // to the heap.
            EXPECT_EQ(map.UsesInlineBuckets(), step.inlineBuckets) << "after " << step.elements;
#endif
        }
        EXPECT_FALSE(map.Full());
        for (uint32_t k = 0; k < inserted; ++k) {
            auto* node = map.Find(k);
            ASSERT_NE(node, nullptr) << k;
            EXPECT_EQ(node->value.id, int(k));
        }
        // Heap nodes go back to the heap, block nodes to the free list.
        for (uint32_t k = 0; k < inserted; k += 2) EXPECT_EQ(map.EraseKey(k), 1u);
        // Of 24 keys the 12 even ones are gone. Among them 0, 2, 4 and 6 had block nodes and the
        // others heap nodes, so both ways of giving a node back are exercised.
        EXPECT_EQ(Tracked::live, int(inserted / 2));
        for (uint32_t k = 100; k < 104; ++k) map.FindOrInsert(k);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ContainersPooledHashMap, GrowableMapHint) {
    GrowableHashMap<uint32_t, uint32_t, 12, 13> small(1);
    EXPECT_EQ(small.BucketCount(), 1u) << "a hint below 2 gives the empty table";
    GrowableHashMap<uint32_t, uint32_t, 12, 13> hinted(12);
    EXPECT_EQ(hinted.BucketCount(), 13u);
    EXPECT_EQ(hinted.RehashPolicy().nextResize, 13u);
#if !MYR_POOL_PASSTHROUGH
    EXPECT_TRUE(hinted.UsesInlineBuckets());
#endif
    GrowableHashMap<uint32_t, uint32_t, 12, 13> large(14);
    // The hint is rounded up to a table entry. 14 becomes 17, which is more than the 13 inline
    // places, so these buckets come from the heap.
    EXPECT_EQ(large.BucketCount(), 17u);
    EXPECT_FALSE(large.UsesInlineBuckets());
    for (uint32_t k = 0; k < 12; ++k) hinted.FindOrInsert(k);
    EXPECT_EQ(hinted.BucketCount(), 13u) << "12 entries fit 13 buckets";
}

TEST(ContainersLruHashCache, TouchMovesToFrontAndFullCacheEvictsTheOldest) {
    LruHashCache<uint32_t, int, 4> cache;
    for (uint32_t k = 1; k <= 4; ++k) {
        // Each stamp equals its key, so a later lastUse shows whether an entry still carries its
        // insertion stamp or was renewed.
        cache.SetStamp(k);
        cache.Insert(k) = int(k * 10);
    }
    ASSERT_NE(cache.Oldest(), nullptr);
    EXPECT_EQ(cache.Oldest()->key, 1u);

    cache.SetStamp(50);
    EXPECT_EQ(cache.Touch(1), 10);
    EXPECT_EQ(cache.Peek(1)->lastUse, 50u) << "a touch renews the stamp";
    EXPECT_EQ(cache.Oldest()->key, 2u);

    // A miss changes nothing.
    cache.SetStamp(60);
    // A miss is recognised by the address of the shared empty value and not by its contents, which
    // a stored value might equal.
    EXPECT_EQ(&cache.Touch(99), &cache.Empty());
    EXPECT_EQ(cache.Oldest()->key, 2u);
    // Peek does not count as a use. Key 2 is looked at here and is still the first one evicted
    // below.
    EXPECT_EQ(cache.Peek(2)->lastUse, 2u);
    EXPECT_EQ(cache.Size(), 4u);

    // Eviction order follows use: 2, 3, 4 are older than 1.
    std::vector<uint32_t> evicted;
    for (uint32_t k = 5; k <= 8; ++k) {
        // The oldest key must be noted before the insertion, because inserting into the full cache
        // is what removes it.
        evicted.push_back(cache.Oldest()->key);
        cache.Insert(k) = int(k * 10);
        EXPECT_EQ(cache.Size(), 4u);
    }
    EXPECT_EQ(evicted, (std::vector<uint32_t>{2, 3, 4, 1}));
    EXPECT_EQ(cache.Peek(1), nullptr);
    EXPECT_EQ(cache.Touch(8), 80);

    // Re-inserting a present key only moves it to the front.
    cache.Insert(5) = 55;
    // The oldest-first order was 5, 6, 7, 8. Moving 5 to the front makes 6 the oldest, and nothing
    // is evicted although the cache is full.
    EXPECT_EQ(cache.Oldest()->key, 6u);
    EXPECT_EQ(cache.Touch(5), 55);
    EXPECT_TRUE(cache.Erase(6));
    EXPECT_FALSE(cache.Erase(6));
    EXPECT_EQ(cache.Oldest()->key, 7u);
    EXPECT_EQ(cache.Size(), 3u);
}

struct Listener {
    // Counts destructions and not live objects, so that the test can tell a dropped reference from
    // a destroyed object.
    static inline int disposed = 0;
    int id;
    explicit Listener(int i) : id(i) {}
    ~Listener() { ++disposed; }
};

TEST(ContainersSharedRefMultiMap, ErasingAKeyReleasesEveryReferenceUnderIt) {
    Listener::disposed = 0;
    SharedRef<Listener> shared = MakeShared<Listener>(1);
    {
        SharedRefMultiMap<uint32_t, Listener, 16> map;
        for (uint32_t key : {7u, 3u, 7u, 24u, 7u}) map.Insert(key)->value = shared;  // 24 shares 7's bucket
        map.Insert(3)->value = MakeShared<Listener>(2);
        // One reference is the local variable and five are in the map: three under 7, one under 3
        // and one under 24.
        ASSERT_EQ(shared.UseCount(), 6);

        std::vector<int> underSeven;
        // Equal keys are adjacent, so the walk can stop at the first different key. The key test
        // is needed because 24 sits in the same bucket and next may lead to it.
        for (auto* node = map.Find(7); node != nullptr && node->key == 7; node = node->next)
            underSeven.push_back(node->value->id);
        EXPECT_EQ(underSeven, (std::vector<int>{1, 1, 1}));

        EXPECT_EQ(map.EraseKey(7), 3u);
        EXPECT_EQ(map.Find(7), nullptr);
        EXPECT_NE(map.Find(24), nullptr) << "a neighbour in the chain stays";
        // The three left are the local variable and the entries under 3 and 24.
        EXPECT_EQ(shared.UseCount(), 3);
        EXPECT_EQ(map.EraseKey(7), 0u);
        EXPECT_EQ(Listener::disposed, 0);

        // Dropping the chains disposes of the object only this map held.
        map.ReleaseChains();
        EXPECT_EQ(Listener::disposed, 1);
        EXPECT_EQ(shared.UseCount(), 1);
        EXPECT_TRUE(map.Empty());
        map.Insert(5)->value = shared;
        map.Insert(5)->value = MakeShared<Listener>(3);
    }
    // The total of 2 is made up of object 2, dropped with the chains, and object 3, dropped by the
    // destructor. Object 1 is still held by the local variable.
    EXPECT_EQ(Listener::disposed, 2) << "the map's destructor releases what it still holds";
    EXPECT_EQ(shared.UseCount(), 1);
}

TEST(ContainersHashCombine, FloatZerosAndNaNHashAlike) {
    auto combined = [](uint64_t seed, float v) {
        HashCombineFloat(seed, v);
        return seed;
    };
    const uint64_t seeds[] = {0, 1, 0x123456789abcdefu};
    for (uint64_t seed : seeds) {
        uint64_t zero = combined(seed, 0.0f);
        // Zero contributes a hash of 0, so only the seed and the constant remain. For seed 1 the
        // sum is 0x9e3779b9 + 64 + 0 = 0x9e3779f9, and the exclusive or with 1 gives 0x9e3779f8.
        EXPECT_EQ(zero, seed ^ (0x9e3779b9u + (seed << 6) + (seed >> 2))) << "seed " << seed;
        // The two zeros compare equal but differ in their bits, so hashing the raw bits would give
        // equal keys different hashes.
        EXPECT_EQ(combined(seed, -0.0f), zero) << "seed " << seed;
        EXPECT_EQ(combined(seed, std::numeric_limits<float>::quiet_NaN()), zero) << "seed " << seed;
        EXPECT_NE(combined(seed, 1.0f), zero) << "seed " << seed;
        EXPECT_NE(combined(seed, 1.0f), combined(seed, -1.0f)) << "seed " << seed;
    }
}

}  // namespace
}  // namespace kel
