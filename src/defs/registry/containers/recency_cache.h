// Shared handles by 64-bit key, bounded by a capacity (0: unbounded), with a
// recency list and a use clock that only age trims advance. Leaving the cache
// drops only the cache's own use: an object held elsewhere lives on, and an
// age trim never evicts one; a store over the capacity evicts the least
// recently used whoever holds it. The layout says where the map's nodes live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <utility>

#include "core/memory/memory_manager.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/containers/node_room.h"

namespace kel {

template <typename T, typename Room>
struct InlineNodeAllocator {
    using value_type = T;
    Room* room;
    explicit InlineNodeAllocator(Room* r) noexcept : room(r) {}
    template <typename U>
    InlineNodeAllocator(const InlineNodeAllocator<U, Room>& other) noexcept : room(other.room) {}
    // Single nodes use the room; arrays (a hash map's buckets) the heap.
    T* allocate(size_t n) {
        void* p = n == 1 ? room->Take(sizeof(T)) : MemAlloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { room->Give(p); }
    template <typename U>
    bool operator==(const InlineNodeAllocator<U, Room>& other) const noexcept {
        return room == other.room;
    }
};

// A sorted map by signed id whose first `Nodes` nodes lie inside the cache.
template <size_t Nodes>
struct TreeNodesInside {
    using Key = int64_t;
    // A red-black tree node holds its colour, three links and the value.
    template <typename Value>
    static constexpr size_t kNodeBytes = (sizeof(Value) + 32 + 15) / 16 * 16;
    template <typename Value>
    using Room = NodeRoom<kNodeBytes<Value>, InlineNodeStorage<Nodes, kNodeBytes<Value>>>;
    template <typename Value>
    using Map =
        std::map<Key, typename Value::second_type, std::less<Key>, InlineNodeAllocator<Value, Room<Value>>>;
    template <typename Value>
    static Map<Value> MakeMap(Room<Value>* room) {
        return Map<Value>(InlineNodeAllocator<Value, Room<Value>>(room));
    }
};

// A hash map whose nodes come from an arena of a node count chosen when the
// cache is made, with that many buckets plus one that never grow.
struct HashNodesInArena {
    using Key = uint64_t;
    // A hash node holds its next link and cached hash beside the value.
    template <typename Value>
    static constexpr size_t kNodeBytes = (sizeof(Value) + 16 + 15) / 16 * 16;
    template <typename Value>
    using Room = NodeRoom<kNodeBytes<Value>, HeapNodeStorage<kNodeBytes<Value>>>;
    template <typename Value>
    using Map = std::unordered_map<Key, typename Value::second_type, std::hash<Key>, std::equal_to<Key>,
                                   InlineNodeAllocator<Value, Room<Value>>>;
    template <typename Value>
    static Map<Value> MakeMap(Room<Value>* room, size_t nodes) {
        Map<Value> map(nodes + 1, std::hash<Key>(), std::equal_to<Key>(),
                       InlineNodeAllocator<Value, Room<Value>>(room));
        map.max_load_factor(10000.0f);
        return map;
    }
};

// One thread at a time (the main thread for every owner here); no lock.
template <typename T, typename Layout>
class RecencyCache {
public:
    using Key = typename Layout::Key;
    struct Entry {
        SharedRef<T> handle;
        Key id = 0;
        uint32_t weight = 1;
        uint64_t lastUse = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
    };

    // `roomArgs` size the node room when the layout takes a size.
    template <typename... RoomArgs>
    explicit RecencyCache(uint32_t capacity = 0, RoomArgs... roomArgs)
        : capacity_(capacity),
          free_(static_cast<int32_t>(capacity)),
          room_(roomArgs...),
          map_(Layout::template MakeMap<Value>(&room_, roomArgs...)) {
        sentinel_.prev = sentinel_.next = &sentinel_;
    }
    ~RecencyCache() { Clear(); }
    RecencyCache(const RecencyCache&) = delete;
    RecencyCache& operator=(const RecencyCache&) = delete;

    // A hit becomes the most recently used and takes the current clock.
    Entry* Find(Key key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        Entry* e = &it->second;
        Unlink(e);
        LinkLast(e);
        e->lastUse = clock_;
        return e;
    }

    // Find's handle, or the empty handle on a miss.
    const SharedRef<T>& FindHandle(Key key) {
        Entry* e = Find(key);
        return e != nullptr ? e->handle : SharedRef<T>::Empty;
    }

    // Stores a copy of the handle as the key's most recently used entry,
    // evicting the least recently used ones (held elsewhere or not) while
    // the capacity is exceeded.
    Entry* Put(const SharedRef<T>& handle, Key key) {
        Erase(key);
        if (capacity_ != 0) {
            --free_;
            while (free_ < 0 && sentinel_.next != &sentinel_) Evict(sentinel_.next);
        }
        auto [it, inserted] = map_.try_emplace(key);
        (void)inserted;
        Entry* e = &it->second;
        e->handle = handle;
        e->id = key;
        e->weight = 1;
        e->lastUse = clock_;
        LinkLast(e);
        return e;
    }

    void Erase(Key key) {
        auto it = map_.find(key);
        if (it != map_.end()) Remove(it);
    }
    void Evict(Entry* e) { Remove(map_.find(e->id)); }

    // Advances the clock, then evicts from the old end every entry at least
    // `maxAge` trims old that only the cache holds; stops at the first young one.
    void TrimByAge(uint32_t maxAge) {
        ++clock_;
        Entry* e = sentinel_.next;
        while (e != &sentinel_ && clock_ - e->lastUse >= maxAge) {
            Entry* next = e->next;
            if (e->handle.Block() != nullptr && e->handle.UseCount() == 1) Evict(e);
            e = next;
        }
    }

    // Evicts while over the new capacity, whoever else holds the entries.
    void SetCapacity(uint32_t n) {
        if (n == capacity_) return;
        free_ += static_cast<int32_t>(n - capacity_);
        while (free_ < 0 && sentinel_.next != &sentinel_) Evict(sentinel_.next);
        capacity_ = n;
    }

    // Removes every entry, least recently used first; the clock keeps its value.
    void Clear() {
        while (sentinel_.next != &sentinel_) Evict(sentinel_.next);
        free_ = static_cast<int32_t>(capacity_);
    }

    size_t Size() const { return map_.size(); }
    uint32_t Capacity() const { return capacity_; }
    int32_t FreeWeight() const { return free_; }
    uint64_t Clock() const { return clock_; }
    // Least recently used first.
    const Entry* Oldest() const { return sentinel_.next == &sentinel_ ? nullptr : sentinel_.next; }
    const Entry* Newer(const Entry* e) const { return e->next == &sentinel_ ? nullptr : e->next; }
    // Whether the key's map node lies in the cache's own room.
    bool NodeInRoom(Key key) const {
        auto it = map_.find(key);
        return it != map_.end() && room_.Holds(&*it);
    }

private:
    using Value = std::pair<const Key, Entry>;
    using Room = typename Layout::template Room<Value>;
    using Map = typename Layout::template Map<Value>;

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
    // Entries are unlinked before their handles go: a released object's
    // destructor may look into this cache.
    void Remove(typename Map::iterator it) {
        Entry* e = &it->second;
        if (capacity_ != 0) free_ += static_cast<int32_t>(e->weight);
        Unlink(e);
        SharedRef<T> dropped = std::move(e->handle);
        map_.erase(it);
        dropped.Reset();
    }

    uint32_t capacity_;
    int32_t free_;
    Room room_;
    Map map_;
    Entry sentinel_;
    uint64_t clock_ = 0;
};

}  // namespace kel
