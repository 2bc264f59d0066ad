// The interface groups' slot pool under a real cache: 128 pooled groups,
// the 129th on the heap and alike, slots and heap blocks given back on
// eviction and when the cache goes, a held group keeping its slot, and the
// reset that refuses while groups live. Under MYR_POOL_PASSTHROUGH every
// group is a heap block and only the heap counts are checked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/group_slot_pool.h"
#include "ui/interface_cache.h"
#include "ui_test_support.h"

namespace kel {
namespace {

using test::Hex;

const std::string kTail = "000000 00 00 00 00 000000 00 ffff 00 00 000000000000000000000000000000000000000000 0000000000";
const std::string kRoot = "00 00 0000 0000 0000 0064 0032 00000000 ffff 00 0000 0000" + kTail;
const std::string kHost = "00 00 0000 0000 0000 0020 0010 00000000 0000 00 0000 0000" + kTail;

constexpr int32_t kGroups = 130;
#if MYR_POOL_PASSTHROUGH
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

struct GroupPoolFixture : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(pool.TakenCount(), 0u) << "another test left a group alive";
        ASSERT_EQ(pool.HeapCount(), 0u);
        files.resize(kGroups);
        for (auto& group : files)
            for (const std::string& r : {kRoot, kHost}) group.push_back(test::Buffer(Hex(r)));
        cache = std::make_unique<InterfaceCache>(&files, MakeComponentFactory(&host));
    }
    InterfaceGroupRef Get(int32_t id) {
        LoadStatus status = LoadStatus::kNotYet;
        InterfaceGroupRef group = cache->GetGroup(status, id, 0);
        EXPECT_EQ(status, LoadStatus::kReady) << id;
        return group;
    }

    GroupSlotPool& pool = GroupSlotPool::Instance();
    test::FakeHost host;
    std::vector<std::vector<ByteBuffer>> files;
    std::unique_ptr<InterfaceCache> cache;
};

TEST_F(GroupPoolFixture, The129thGroupGoesToTheHeapAndBehavesTheSame) {
    for (int32_t id = 0; id < 128; ++id) EXPECT_EQ(kPooled, pool.Owns(Get(id).get())) << id;
    EXPECT_EQ(pool.TakenCount(), kPooled ? 128u : 0u);
    EXPECT_EQ(pool.HeapCount(), kPooled ? 0u : 128u);

    InterfaceGroupRef overflow = Get(128);
    ASSERT_TRUE(overflow);
    EXPECT_FALSE(pool.Owns(overflow.get()));
    EXPECT_EQ(pool.HeapCount(), kPooled ? 1u : 129u);
    ASSERT_EQ(overflow->components.size(), 2u);
    auto* root = dynamic_cast<ContainerComponent*>(overflow->components[0].component.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->staticChildren.size(), 1u);
    EXPECT_EQ(root->interfaceId, 128);
    EXPECT_EQ(Get(128).get(), overflow.get()) << "served from the cache";

    // Evicted and let go: the heap block is freed.
    cache->Evict(128);
    EXPECT_EQ(pool.HeapCount(), kPooled ? 1u : 129u) << "still held here";
    InterfaceGroupRef last = overflow;
    overflow.reset();
    last.reset();
    EXPECT_EQ(pool.HeapCount(), kPooled ? 0u : 128u);
}

TEST_F(GroupPoolFixture, AnEvictedGroupsSlotIsReusedOnlyOnceNobodyHoldsIt) {
    for (int32_t id = 0; id < 128; ++id) Get(id);
    InterfaceGroupRef held = Get(5);
    const InterfaceGroup* slot = held.get();
    cache->Evict(5);
    EXPECT_EQ(pool.TakenCount(), kPooled ? 128u : 0u) << "the holder keeps the slot";
    EXPECT_EQ(held->components.size(), 2u);
    held.reset();
    EXPECT_EQ(pool.TakenCount(), kPooled ? 127u : 0u);
    const InterfaceGroupRef next = Get(129);
    if (kPooled) {
        EXPECT_EQ(next.get(), slot) << "the freed slot, not the heap";
    }
    EXPECT_EQ(pool.HeapCount(), kPooled ? 0u : 128u);
}

TEST_F(GroupPoolFixture, DestroyingTheCacheGivesEverythingBackAndResetRefusesWhileGroupsLive) {
    for (int32_t id = 0; id < kGroups; ++id) Get(id);
    InterfaceGroupRef kept = Get(0);
    cache.reset();
    EXPECT_EQ(pool.TakenCount(), kPooled ? 1u : 0u);
    EXPECT_EQ(pool.Reset(), !kPooled) << "a live group keeps its slot";
    kept.reset();
    EXPECT_EQ(pool.TakenCount(), 0u);
    EXPECT_EQ(pool.HeapCount(), 0u);
    EXPECT_TRUE(pool.Reset());
    // After a reset the slots are taken from the first again.
    void* first = pool.Take();
    void* second = pool.Take();
    EXPECT_LT(first, second);
    pool.GiveBack(second);
    pool.GiveBack(first);
    EXPECT_EQ(pool.TakenCount(), 0u);
}

}  // namespace
}  // namespace kel
