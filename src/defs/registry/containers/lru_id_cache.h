// Shared handles by 64-bit key, bounded by a capacity (0: unbounded), with a
// recency list and a use clock that only age trims advance. Leaving the cache
// drops only the cache's own use: a definition held elsewhere lives on, and
// an age trim never evicts one. The first 32 map nodes live inside the cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <utility>

#include "core/memory/memory_manager.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/containers/node_room.h"

namespace kel {

// Room for a fixed number of map nodes inside the owner.
template <size_t Nodes, size_t NodeBytes>
using InlineNodeRoom = NodeRoom<NodeBytes, InlineNodeStorage<Nodes, NodeBytes>>;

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

// One thread at a time (the main thread for every owner here); no lock.
template <typename T>
class LruIdCache {
public:
    struct Entry {
        SharedRef<T> handle;
        int64_t id = 0;
        uint32_t weight = 1;
        uint64_t lastUse = 0;
        Entry* prev = nullptr;
        Entry* next = nullptr;
    };

    static constexpr size_t kInlineNodes = 32;

    explicit LruIdCache(uint32_t capacity = 0)
        : capacity_(capacity), free_(static_cast<int32_t>(capacity)), map_(Allocator(&room_)) {
        sentinel_.prev = sentinel_.next = &sentinel_;
    }
    ~LruIdCache() { Clear(); }
    LruIdCache(const LruIdCache&) = delete;
    LruIdCache& operator=(const LruIdCache&) = delete;

    // A hit becomes the most recently used and takes the current clock.
    Entry* Find(int64_t key) {
        auto it = map_.find(key);
        if (it == map_.end()) return nullptr;
        Entry* e = &it->second;
        Unlink(e);
        LinkLast(e);
        e->lastUse = clock_;
        return e;
    }

    // Stores a copy of the handle as the key's most recently used entry,
    // evicting the least recently used ones (held elsewhere or not) while
    // the capacity is exceeded.
    Entry* Put(const SharedRef<T>& handle, int64_t key) {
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

    void Erase(int64_t key) {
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

    // Removes every entry; the clock keeps its value.
    void Clear() {
        // Entries are unlinked before their handles go: a released object's
        // destructor may look into this cache.
        while (!map_.empty()) Remove(map_.begin());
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
    bool NodeInline(int64_t key) const {
        auto it = map_.find(key);
        return it != map_.end() && room_.Holds(&*it);
    }

private:
    using Value = std::pair<const int64_t, Entry>;
    // A red-black tree node holds its colour, three links and the value.
    static constexpr size_t kNodeBytes = (sizeof(Value) + 32 + 15) / 16 * 16;
    using Room = InlineNodeRoom<kInlineNodes, kNodeBytes>;
    using Allocator = InlineNodeAllocator<Value, Room>;
    using Map = std::map<int64_t, Entry, std::less<int64_t>, Allocator>;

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
    void Remove(typename Map::iterator it) {
        Entry* e = &it->second;
        if (capacity_ != 0) free_ += static_cast<int32_t>(e->weight);
        Unlink(e);
        SharedRef<T> dropped = std::move(e->handle);
        map_.erase(it);
        // The use goes last, when the cache is consistent again.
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
