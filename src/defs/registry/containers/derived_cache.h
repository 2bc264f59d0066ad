// The cache a type list keeps of objects built from its definitions (models,
// sprite textures, animation data), keyed by a 64-bit id: a budget of
// entries (0: none), a recency list and a tick counter that the list's trim
// advances. An age trim drops only what nobody else holds; the budget evicts
// the oldest whoever holds it. Nodes come from an arena sized with the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "core/memory/memory_manager.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/containers/lru_id_cache.h"
#include "defs/registry/containers/node_room.h"

namespace kel {

// Heap room for a fixed number of nodes, taken once when the cache is made.
template <size_t NodeBytes>
using NodeArena = NodeRoom<NodeBytes, HeapNodeStorage<NodeBytes>>;

// Main thread only, like the list that owns it; no lock.
template <typename T>
class DerivedCache {
public:
    struct Entry {
        SharedRef<T> value;
        uint64_t key = 0;
        int32_t cost = 1;
        uint64_t lastUse = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
    };

    // `budget` entries at most (0: no budget), a table and arena of `tableSize`.
    DerivedCache(int32_t budget, size_t tableSize)
        : capacity_(budget), free_(budget), arena_(tableSize), map_(tableSize + 1, Hash(), Equal(), Alloc(&arena_)) {
        sentinel_.prev = sentinel_.next = &sentinel_;
        map_.max_load_factor(10000.0f);
    }
    ~DerivedCache() { Clear(); }
    DerivedCache(const DerivedCache&) = delete;
    DerivedCache& operator=(const DerivedCache&) = delete;

    // The value of `key`, refreshed as the most recent; the empty handle when absent.
    const SharedRef<T>& Find(uint64_t key) {
        auto it = map_.find(key);
        if (it == map_.end()) return SharedRef<T>::Empty;
        Entry* e = &it->second;
        Unlink(e);
        LinkLast(e);
        e->lastUse = tick_;
        return e->value;
    }

    // Stores `value` under `key`, replacing an entry of the key and evicting
    // the oldest while over the budget.
    void Insert(const SharedRef<T>& value, uint64_t key) {
        Erase(key);
        if (capacity_ != 0) {
            --free_;
            while (free_ < 0 && sentinel_.next != &sentinel_) Erase(sentinel_.next->key);
        }
        auto [it, inserted] = map_.try_emplace(key);
        (void)inserted;
        Entry* e = &it->second;
        e->value = value;
        e->key = key;
        e->cost = 1;
        e->lastUse = tick_;
        LinkLast(e);
    }

    void Erase(uint64_t key) {
        auto it = map_.find(key);
        if (it == map_.end()) return;
        Entry* e = &it->second;
        if (capacity_ != 0) free_ += e->cost;
        Unlink(e);
        SharedRef<T> dropped = std::move(e->value);
        map_.erase(it);
        dropped.Reset();
    }

    // Advances the tick, then drops from the old end every entry used `age`
    // or more ticks ago that only the cache holds; stops at the first younger one.
    void Sweep(uint32_t age) {
        ++tick_;
        Entry* e = sentinel_.next;
        while (e != &sentinel_ && tick_ - e->lastUse >= age) {
            Entry* next = e->next;
            if (e->value.Block() != nullptr && e->value.UseCount() == 1) Erase(e->key);
            e = next;
        }
    }

    // Empties the cache; the tick stays.
    void Clear() {
        while (sentinel_.next != &sentinel_) Erase(sentinel_.next->key);
        free_ = capacity_;
    }

    size_t Size() const { return map_.size(); }
    int32_t Free() const { return free_; }
    uint64_t Tick() const { return tick_; }
    bool NodeInArena(uint64_t key) const {
        auto it = map_.find(key);
        return it != map_.end() && arena_.Holds(&*it);
    }

private:
    using Value = std::pair<const uint64_t, Entry>;
    // A hash node holds its next link and cached hash beside the value.
    static constexpr size_t kNodeBytes = (sizeof(Value) + 16 + 15) / 16 * 16;
    using Arena = NodeArena<kNodeBytes>;
    using Alloc = InlineNodeAllocator<Value, Arena>;
    using Hash = std::hash<uint64_t>;
    using Equal = std::equal_to<uint64_t>;
    using Map = std::unordered_map<uint64_t, Entry, Hash, Equal, Alloc>;

    void Unlink(Entry* e) {
        e->prev->next = e->next;
        e->next->prev = e->prev;
    }
    void LinkLast(Entry* e) {
        e->prev = sentinel_.prev;
        e->next = &sentinel_;
        sentinel_.prev->next = e;
        sentinel_.prev = e;
    }

    int32_t capacity_;
    int32_t free_;
    Arena arena_;
    Map map_;
    Entry sentinel_;
    uint64_t tick_ = 0;
};

}  // namespace kel
