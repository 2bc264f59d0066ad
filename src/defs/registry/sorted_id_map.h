// Values by id in one vector kept in ascending id order without duplicates;
// find-or-insert by binary search. Holds the registry's font metrics.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kel {

template <typename Value>
class SortedIdMap {
public:
    struct Entry {
        int32_t id;
        Value value;
    };

    // The value of `id`, inserting an empty one at its sorted place.
    Value& FindOrInsert(int32_t id) {
        auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, int32_t key) { return e.id < key; });
        if (at != entries_.end() && at->id == id) return at->value;
        return entries_.insert(at, Entry{id, Value()})->value;
    }
    const Value* Find(int32_t id) const {
        auto at = std::lower_bound(entries_.begin(), entries_.end(), id,
                                   [](const Entry& e, int32_t key) { return e.id < key; });
        return at != entries_.end() && at->id == id ? &at->value : nullptr;
    }
    void Reserve(size_t n) { entries_.reserve(n); }
    void Swap(SortedIdMap& other) { entries_.swap(other.entries_); }
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }
    const std::vector<Entry>& Entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace kel
