// The store pump's list and totals.
#include "cache/kvstore/store_pump.h"

#include "core/memory/memory_manager.h"

namespace kel {

KeyValueStoreRegistry::Node*& KeyValueStoreRegistry::Head() {
    static Node* head = nullptr;
    return head;
}

KeyValueStoreRegistry::Node*& KeyValueStoreRegistry::Tail() {
    static Node* tail = nullptr;
    return tail;
}

// The node holds a weak reference, so the list does not keep a store open. New nodes go at the
// tail, where a PumpAll already under way still reaches them.
void KeyValueStoreRegistry::Add(const WeakRef<PumpedKeyValueStore>& store) {
    Node* node = new Node{store, Tail(), nullptr};
    if (Tail() != nullptr)
        Tail()->next = node;
    else
        Head() = node;
    Tail() = node;
}

// Deletes the node, so a caller that walks on must read its next pointer first, as PumpAll does.
void KeyValueStoreRegistry::Unlink(Node* node) {
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        Head() = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    else
        Tail() = node->previous;
    delete node;
}

int32_t KeyValueStoreRegistry::PumpAll() {
    uint64_t scope0 = 0;
    uint64_t scope1 = 0;
    for (Node* node = Head(); node != nullptr;) {
        // The strong reference keeps the store alive while its callbacks run, even if one of them
        // drops the last other reference.
        SharedRef<PumpedKeyValueStore> store = node->store.Lock();
        if (!store) {
            Node* next = node->next;
            Unlink(node);
            node = next;
            continue;
        }
        store->DeliverResults();
        (store->UsageScope() == 0 ? scope0 : scope1) += store->StoredBytes();
        // Read after the delivery: a callback may have opened a store, whose
        // node then follows this one.
        node = node->next;
    }
    // The sums are built in locals and stored once, so a reader on another thread does not see a
    // half-finished total.
    StoreUsageTotals::cacheFolder.store(scope0, std::memory_order_release);
    StoreUsageTotals::userFolder.store(scope1, std::memory_order_release);
    return 0;
}

size_t KeyValueStoreRegistry::NodeCount() {
    size_t count = 0;
    for (Node* node = Head(); node != nullptr; node = node->next) ++count;
    return count;
}

void KeyValueStoreRegistry::Clear() {
    while (Head() != nullptr) Unlink(Head());
}

}  // namespace kel
