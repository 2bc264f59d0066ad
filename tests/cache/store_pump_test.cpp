// The store pump: delivery to every live store, totals per scope, and the
// nodes of closed stores dropped.
#include <gtest/gtest.h>

#include "core/memory/shared_block.h"
#include "cache/kvstore/store_pump.h"

namespace kel {
namespace {

// Checks the store pump against stub stores that report a fixed scope and byte count and count
// their deliveries. The tests hold the stores by strong reference and register only weak ones, so
// dropping a local ends a store while its node stays until the next pump. Registry and totals are
// static and shared, so both tests clear the registry first and finish by releasing their stores
// and pumping it empty.
struct FakeStore : PumpedKeyValueStore {
    FakeStore(int32_t scope, uint64_t bytes) : scope(scope), bytes(bytes) {}
    void DeliverResults() override { ++deliveries; }
    uint64_t StoredBytes() const override { return bytes; }
    int32_t UsageScope() const override { return scope; }
    int32_t scope;
    uint64_t bytes;
    int deliveries = 0;
};

TEST(StorePump, TotalsPerScopeAndDeadNodesDropped) {
    KeyValueStoreRegistry::Clear();
    EXPECT_EQ(PumpKeyValueStores(), 0);
    EXPECT_EQ(StoreUsageTotals::CacheFolderBytes(), 0u);
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), 0u);

    SharedRef<FakeStore> a = MakeShared<FakeStore>(0, 100);
    SharedRef<FakeStore> b = MakeShared<FakeStore>(1, 7);
    SharedRef<FakeStore> c = MakeShared<FakeStore>(0, 20);
    SharedRef<FakeStore> d = MakeShared<FakeStore>(2, 1);  // any other scope counts as the second
    for (auto* s : {&a, &b, &c, &d}) KeyValueStoreRegistry::Add(WeakRef<PumpedKeyValueStore>(*s));
    PumpKeyValueStores();
    // Scope 0 sums 100 + 20, and the other scopes 7 + 1.
    EXPECT_EQ(StoreUsageTotals::CacheFolderBytes(), 120u);
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), 8u);
    EXPECT_EQ(a->deliveries, 1);
    EXPECT_EQ(d->deliveries, 1);

    c = nullptr;
    EXPECT_EQ(KeyValueStoreRegistry::NodeCount(), 4u);
    PumpKeyValueStores();
    EXPECT_EQ(KeyValueStoreRegistry::NodeCount(), 3u);
    // Totals are rebuilt by a pass, not added to: with c gone scope 0 reads 100, where a running
    // sum would read 220.
    EXPECT_EQ(StoreUsageTotals::CacheFolderBytes(), 100u);
    EXPECT_EQ(a->deliveries, 2);
    a = b = d = nullptr;
    PumpKeyValueStores();
    EXPECT_EQ(KeyValueStoreRegistry::NodeCount(), 0u);
    EXPECT_EQ(StoreUsageTotals::CacheFolderBytes(), 0u);
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), 0u);
}

// A delivery that opens another store: the new node is reached in the same
// pass, and nothing is visited twice.
TEST(StorePump, StoreOpenedDuringDelivery) {
    KeyValueStoreRegistry::Clear();
    SharedRef<FakeStore> late;
    struct Opener : FakeStore {
        using FakeStore::FakeStore;
        // Points at the test's local, since a local struct can't use the enclosing function's
        // automatic variables.
        SharedRef<FakeStore>* late = nullptr;
        void DeliverResults() override {
            FakeStore::DeliverResults();
            // Opens one store only; without this check a later pass would replace it and register
            // another node.
            if (*late) return;
            *late = MakeShared<FakeStore>(1, 5);
            KeyValueStoreRegistry::Add(WeakRef<PumpedKeyValueStore>(*late));
        }
    };
    SharedRef<Opener> opener = MakeShared<Opener>(0, 1);
    opener->late = &late;
    KeyValueStoreRegistry::Add(WeakRef<PumpedKeyValueStore>(opener));
    PumpKeyValueStores();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->deliveries, 1);
    // The new store's bytes already count in the pass that opened it.
    EXPECT_EQ(StoreUsageTotals::UserFolderBytes(), 5u);
    opener = nullptr;
    late = nullptr;
    PumpKeyValueStores();
    EXPECT_EQ(KeyValueStoreRegistry::NodeCount(), 0u);
}

}  // namespace
}  // namespace kel
