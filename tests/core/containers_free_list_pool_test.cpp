// Node pools hand out given-back nodes first, then the block in address order,
// then the heap; index lists remove by swapping with the last entry in use.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/allocator_watch.h"
#include "core/memory/free_list_pool.h"
#include "core/memory/index_pool.h"
#include "core/memory/memory_manager.h"

namespace kel {
namespace {

#if MYR_POOL_PASSTHROUGH
// GTEST_SKIP returns from the enclosing function, so the macro belongs at the top of a test body,
// before any check that relies on block nodes.
#define SKIP_IF_PASSTHROUGH() GTEST_SKIP() << "pool internals: every node is a heap node in this build"
#else
#define SKIP_IF_PASSTHROUGH() (void)0
#endif

// The 8 spare bytes leave room for a test to start its block a few bytes in, and the alignment
// makes that offset the only source of misalignment.
struct alignas(8) Block2375 {
    unsigned char bytes[2375 + 8];
};

// 2375 / 72 gives 32 whole nodes, 2304 bytes; the last 71 bytes are too few for another, so Limit
// stops short of the block's end.
TEST(ContainersFreeListPool, BlockOf2375BytesHolds32NodesOf72ThenTheHeap) {
    SKIP_IF_PASSTHROUGH();
    Block2375 storage;
    unsigned char* block = storage.bytes;  // already a multiple of 8
    FreeListPool pool;
    pool.Init(block, 2375, 72);
    EXPECT_EQ(pool.Limit() - pool.Next(), 32 * 72);

    for (int i = 0; i < 32; ++i) {
        void* node = pool.Allocate();
        ASSERT_EQ(node, block + 72 * i) << "node " << i << " not in address order";
    }
    test::AllocatorWatch watch;
    void* spilled = pool.Allocate();
    ASSERT_NE(spilled, nullptr);
    EXPECT_FALSE(pool.Owns(spilled)) << "the 33rd node should come from the heap";
    pool.Release(spilled);
    EXPECT_GE(watch.FreesOf(spilled), 1) << "a heap node must go back with MemFree";
}

// The block starts 4 bytes past a multiple of 8, so Init skips 4 bytes and has 96 of the 100 left,
// exactly 4 nodes of 24.
TEST(ContainersFreeListPool, MisalignedBlockLosesItsFirstBytes) {
    SKIP_IF_PASSTHROUGH();
    Block2375 storage;
    unsigned char* block = storage.bytes + 4;
    FreeListPool pool;
    pool.Init(block, 100, 24);
    EXPECT_EQ(pool.Next(), reinterpret_cast<const char*>(block + 4));
    EXPECT_EQ(pool.Limit(), reinterpret_cast<const char*>(block + 4 + 4 * 24)) << "96 usable bytes: 4 nodes";

    // The 4-byte variant takes the block as it is.
    FreeListPool pool4;
    pool4.Init(block, 100, 24, 4);
    EXPECT_EQ(pool4.Next(), reinterpret_cast<const char*>(block));
}

// Releasing a and then b puts b at the head of the free list. Once both are reused, allocation
// goes on at the first untouched node, 32 bytes after c.
TEST(ContainersFreeListPool, GivenBackNodesComeBackLastFirst) {
    SKIP_IF_PASSTHROUGH();
    Block2375 storage;
    FreeListPool pool;
    pool.Init(storage.bytes, 10 * 32, 32);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    void* c = pool.Allocate();
    pool.Release(a);
    pool.Release(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_EQ(pool.Allocate(), static_cast<char*>(c) + 32) << "then the untouched nodes";
}

// Needs no skip: without a block, nodes come from the heap in either build. The size passed with
// the null block must not be used.
TEST(ContainersFreeListPool, NullBlockAndNullNodeChangeNothing) {
    FreeListPool pool;
    pool.Init(nullptr, 4096, 32);
    pool.Release(nullptr);
    // With no block every node is a heap node, and goes back to the heap.
    void* node = pool.Allocate();
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(pool.Owns(node));
    test::AllocatorWatch watch;
    pool.Release(node);
    EXPECT_GE(watch.FreesOf(node), 1);
}

struct TwoLinkNode {
    TwoLinkNode* subtree;
    TwoLinkNode* chain;
    uint64_t payload;
};

TEST(ContainersFreeListPool, ReleaseTreeGivesBlockNodesToTheListAndHeapNodesToTheHeap) {
    SKIP_IF_PASSTHROUGH();
    // Exactly four nodes fit, so nodes 0 to 3 come from the block and 4 to 6 from the heap.
    alignas(8) unsigned char block[4 * sizeof(TwoLinkNode)];
    FreeListPool pool;
    pool.Init(block, sizeof block, sizeof(TwoLinkNode));

    // root -> chain: n1 -> n2; root's subtree: s1 (chain s2); n2's subtree: h1.
    // Seven nodes, the last three from the heap.
    std::vector<TwoLinkNode*> nodes;
    for (int i = 0; i < 7; ++i) {
        auto* node = static_cast<TwoLinkNode*>(pool.Allocate());
        *node = {nullptr, nullptr, static_cast<uint64_t>(i)};
        nodes.push_back(node);
    }
    TwoLinkNode *root = nodes[0], *n1 = nodes[1], *n2 = nodes[4], *s1 = nodes[2], *s2 = nodes[5],
                *h1 = nodes[6];
    TwoLinkNode* s3 = nodes[3];
    root->chain = n1;
    n1->chain = n2;
    root->subtree = s1;
    s1->chain = s2;
    // s3 is a block node reachable only through s2, a heap node. ReleaseTree must therefore read a
    // node's links before giving the node back, or s3 would be lost or read from freed memory.
    s2->subtree = s3;
    n2->subtree = h1;

    test::AllocatorWatch watch;
    pool.ReleaseTree(root);
    for (int i = 4; i < 7; ++i) EXPECT_GE(watch.FreesOf(nodes[i]), 1) << "heap node " << i;
    // All four block nodes are on the free list again.
    std::vector<void*> again;
    // Four nodes that are all owned and all different show that none was lost, which would send an
    // allocation to the heap, and none was released twice, which would hand out one address twice.
    for (int i = 0; i < 4; ++i) again.push_back(pool.Allocate());
    for (void* node : again) EXPECT_TRUE(pool.Owns(node));
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) EXPECT_NE(again[i], again[j]);
    void* fifth = pool.Allocate();
    EXPECT_FALSE(pool.Owns(fifth));
    pool.Release(fifth);
}

struct IndexListCase {
    const char* name;
    std::vector<int32_t> index;  // slots; the first `count` in use
    int32_t count;
    int32_t position;
    std::vector<int32_t> wantIndex;
    int32_t movedSlot;  // its back-reference must now be `position`
};

// In the middle case position 1 holds slot 1 and the last position in use, 3, holds slot 3.
// Swapping them gives {0, 3, 2, 1, 4}, back[3] becomes 1 and the count drops to 3. Entries beyond
// the count keep their places.
TEST(ContainersIndexPool, RemoveSwapsWithTheLastEntryInUse) {
    const IndexListCase cases[] = {
        {"middle", {0, 1, 2, 3, 4}, 4, 1, {0, 3, 2, 1, 4}, 3},
        {"first", {4, 2, 0, 1, 3}, 5, 0, {3, 2, 0, 1, 4}, 3},
        {"last in use", {0, 1, 2, 3}, 3, 2, {0, 1, 2, 3}, 2},
        {"only one", {2, 0, 1}, 1, 0, {2, 0, 1}, 2},
    };
    for (const IndexListCase& c : cases) {
        std::vector<int32_t> index = c.index;
        // -7 marks slots that are not in use, so a write to a back-reference Remove has no
        // business with shows up in the comparison.
        std::vector<int32_t> back(index.size(), -7);
        for (int32_t p = 0; p < c.count; ++p) back[index[p]] = p;
        std::vector<int32_t> wantBack = back;
        int32_t removed = index[c.position];
        wantBack[c.movedSlot] = c.position;
        if (removed != c.movedSlot) wantBack[removed] = back[removed];  // left stale

        // The pool works directly on the vectors' storage, so its changes appear in `index` and
        // `back`, and neither vector may be resized while it is used.
        IndexPool pool{index.data(), back.data(), c.count, static_cast<int32_t>(index.size())};
        pool.Remove(c.position);
        EXPECT_EQ(pool.count, c.count - 1) << c.name;
        EXPECT_EQ(index, c.wantIndex) << c.name;
        EXPECT_EQ(back, wantBack) << c.name;
        // The rule that must survive each removal: for every position in use, the back-reference
        // of the slot stored there leads back to that position.
        for (int32_t p = 0; p < pool.count; ++p) EXPECT_EQ(back[index[p]], p) << c.name << " position " << p;
    }
}

}  // namespace
}  // namespace kel
