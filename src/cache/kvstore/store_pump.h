// The main-thread pump of the key-value stores: delivers every open store's
// finished requests and adds up the bytes the stores hold, one total per
// scope. The registry list is main-thread only; the totals are read by the
// launcher link's reader thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"

namespace kel {

// What the pump needs of a store; the key-value store implements it.
class PumpedKeyValueStore {
public:
    virtual ~PumpedKeyValueStore() = default;
    // Main thread: runs the callbacks of the store's finished requests.
    virtual void DeliverResults() = 0;
    // Any thread: the bytes the store's file holds.
    virtual uint64_t StoredBytes() const = 0;
    // 0 counts toward the first total, anything else toward the second.
    virtual int32_t UsageScope() const = 0;
};

class KeyValueStoreRegistry {
public:
    // Appends a node for a newly opened store. Main thread.
    static void Add(const WeakRef<PumpedKeyValueStore>& store);
    // Delivers every live store's results, drops the nodes of closed stores
    // and publishes the totals. Main thread; always 0.
    static int32_t PumpAll();
    // The live stores' handles in order of opening; dead nodes are skipped.
    template <typename Visit>
    static void ForEachLive(Visit&& visit);
    static size_t NodeCount();
    // Releases every node (program exit).
    static void Clear();

private:
    struct Node {
        WeakRef<PumpedKeyValueStore> store;
        Node* previous = nullptr;
        Node* next = nullptr;
    };
    static Node*& Head();
    static Node*& Tail();
    static void Unlink(Node* node);
};

// The sums of the last pump, first for scope 0 then for the other scope.
struct StoreUsageTotals {
    static uint64_t CacheFolderBytes() { return cacheFolder.load(std::memory_order_acquire); }
    static uint64_t UserFolderBytes() { return userFolder.load(std::memory_order_acquire); }
    static inline std::atomic<uint64_t> cacheFolder{0};
    static inline std::atomic<uint64_t> userFolder{0};
};

// The client tick's call: KeyValueStoreRegistry::PumpAll.
inline int32_t PumpKeyValueStores() {
    return KeyValueStoreRegistry::PumpAll();
}

template <typename Visit>
void KeyValueStoreRegistry::ForEachLive(Visit&& visit) {
    for (Node* node = Head(); node != nullptr; node = node->next) {
        SharedRef<PumpedKeyValueStore> store = node->store.Lock();
        if (store && visit(store)) return;
    }
}

}  // namespace kel
