// A bounded least-recently-used cache of shared values by 64-bit key, aged
// once a frame. Eviction and ageing only drop the cache's own reference: a
// holder of a value keeps it alive after its entry is gone. The cache cannot
// be moved: its index points into itself. Main thread only.
#pragma once

#include <cstdint>
#include <list>

#include "core/containers/pooled_hash_map.h"
#include "core/memory/shared_ref.h"

namespace kel {

template <typename V>
class LruCache {
public:
    // A capacity of 0 turns budget tracking off.
    explicit LruCache(int64_t capacity)
        : capacity_(capacity), remaining_(capacity), index_(kIndexBucketHint) {}

    // The entry's value, moved to the most-recent end and stamped; null when
    // there is no entry holding a value.
    SharedRef<V>* Find(uint64_t key) {
        auto* node = index_.Find(key);
        if (node == nullptr || !node->value->value) return nullptr;
        entries_.splice(entries_.end(), entries_, node->value);
        node->value->lastUse = stamp_;
        return &node->value->value;
    }

    // Replaces any entry of the key, evicting the least recently used while
    // the budget is overdrawn; eviction stops once nothing else is left.
    SharedRef<V>& Insert(uint64_t key, SharedRef<V> value, int64_t charge) {
        Erase(key);
        if (capacity_ != 0) {
            remaining_ -= charge;
            while (remaining_ < 0 && !entries_.empty()) EraseEntry(entries_.begin());
        }
        entries_.push_back(Entry{key, std::move(value), charge, stamp_});
        auto last = std::prev(entries_.end());
        index_.FindOrInsert(key).node->value = last;
        return last->value;
    }

    void Erase(uint64_t key) {
        if (auto* node = index_.Find(key)) EraseEntry(node->value);
    }

    // One frame: entries unused for maxAge frames and held by the cache alone
    // are dropped; the walk stops at the first younger one.
    void Age(uint32_t maxAge) {
        ++stamp_;
        auto it = entries_.begin();
        while (it != entries_.end() && stamp_ - it->lastUse >= maxAge) {
            auto next = std::next(it);
            if (it->value.UseCount() <= 1) EraseEntry(it);
            it = next;
        }
    }

    // Empties the cache and gives the whole budget back.
    void Clear() {
        entries_.clear();
        index_.ReleaseChains();
        remaining_ = capacity_;
    }

    size_t Size() const { return entries_.size(); }
    int64_t Remaining() const { return remaining_; }
    int64_t Capacity() const { return capacity_; }
    uint32_t Stamp() const { return stamp_; }
    bool Contains(uint64_t key) const { return index_.Find(key) != nullptr; }
    uint64_t IndexBuckets() const { return index_.BucketCount(); }
    bool IndexBucketsInline() const { return index_.UsesInlineBuckets(); }

private:
    struct Entry {
        uint64_t key;
        SharedRef<V> value;
        int64_t charge;
        uint32_t lastUse;
    };
    using Iterator = typename std::list<Entry>::iterator;
    // The index keeps room for 161 buckets and nodes inside the cache; it
    // starts at 157 buckets, the largest table prime that fits, and only a
    // cache past that many entries spills to the heap.
    static constexpr size_t kIndexInline = 161;
    static constexpr uint64_t kIndexBucketHint = 157;

    void EraseEntry(Iterator it) {
        if (capacity_ != 0) remaining_ += it->charge;
        index_.EraseKey(it->key);
        entries_.erase(it);
    }

    int64_t capacity_;
    int64_t remaining_;
    uint32_t stamp_ = 0;
    std::list<Entry> entries_;
    GrowableHashMap<uint64_t, Iterator, kIndexInline, kIndexInline> index_;
};

}  // namespace kel
