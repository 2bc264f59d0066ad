// A bounded least-recently-used cache of shared values by 64-bit key, aged
// once a frame. Eviction and ageing only drop the cache's own reference: a
// holder of a value keeps it alive after its entry is gone. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "core/memory/shared_ref.h"

namespace kel {

template <typename V>
class LruCache {
public:
    // A capacity of 0 turns budget tracking off.
    explicit LruCache(int64_t capacity) : capacity_(capacity), remaining_(capacity) {}

    // The entry's value, moved to the most-recent end and stamped; null when
    // there is no entry holding a value.
    SharedRef<V>* Find(uint64_t key) {
        auto it = index_.find(key);
        if (it == index_.end() || !it->second->value) return nullptr;
        entries_.splice(entries_.end(), entries_, it->second);
        it->second->lastUse = stamp_;
        return &it->second->value;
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
        index_[key] = last;
        return last->value;
    }

    void Erase(uint64_t key) {
        auto it = index_.find(key);
        if (it != index_.end()) EraseEntry(it->second);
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
        index_.clear();
        remaining_ = capacity_;
    }

    size_t Size() const { return entries_.size(); }
    int64_t Remaining() const { return remaining_; }
    int64_t Capacity() const { return capacity_; }
    uint32_t Stamp() const { return stamp_; }
    bool Contains(uint64_t key) const { return index_.count(key) != 0; }

private:
    struct Entry {
        uint64_t key;
        SharedRef<V> value;
        int64_t charge;
        uint32_t lastUse;
    };
    using Iterator = typename std::list<Entry>::iterator;

    void EraseEntry(Iterator it) {
        if (capacity_ != 0) remaining_ += it->charge;
        index_.erase(it->key);
        entries_.erase(it);
    }

    int64_t capacity_;
    int64_t remaining_;
    uint32_t stamp_ = 0;
    std::list<Entry> entries_;
    std::unordered_map<uint64_t, Iterator> index_;
};

}  // namespace kel
