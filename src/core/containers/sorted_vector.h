// A vector of records kept in ascending order of a unique 32-bit key, the
// record's first field `key`: the program's small ordered maps. Lookups are
// binary searches; an insertion shifts the records behind it by one place.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

// Belongs to one owner; no lock.
template <typename Record>
class SortedVector {
public:
    Record* begin() { return records_.begin(); }
    Record* end() { return records_.end(); }
    const Record* begin() const { return records_.begin(); }
    const Record* end() const { return records_.end(); }
    size_t Size() const { return records_.Size(); }
    bool Empty() const { return records_.Empty(); }
    Record& operator[](size_t i) { return records_[i]; }
    const Record& operator[](size_t i) const { return records_[i]; }
    void Clear() { records_.Clear(); }

    // The first record whose key is not below `key`.
    Record* LowerBound(uint32_t key) {
        return std::lower_bound(records_.begin(), records_.end(), key,
                                [](const Record& r, uint32_t k) { return static_cast<uint32_t>(r.key) < k; });
    }
    const Record* LowerBound(uint32_t key) const { return const_cast<SortedVector*>(this)->LowerBound(key); }

    // The record with this key, or null.
    Record* Find(uint32_t key) {
        Record* found = LowerBound(key);
        return found != records_.end() && static_cast<uint32_t>(found->key) == key ? found : nullptr;
    }
    const Record* Find(uint32_t key) const { return const_cast<SortedVector*>(this)->Find(key); }
    // Records keyed by an id and a one-bit flag: key = id x 2 + flag.
    Record* Find(uint32_t id, uint32_t flag) {
        assert(flag <= 1);
        return Find(id * 2 + flag);
    }

    // Inserts `record` at `hint` when that keeps the order, otherwise where a
    // search puts it. An existing record with the key is returned unchanged.
    // Returns the position of the record with the key.
    Record* InsertHint(const Record* hint, const Record& record) {
        assert(hint >= records_.begin() && hint <= records_.end());
        const uint32_t key = record.key;
        const Record* first = records_.begin();
        const Record* last = records_.end();
        bool hintFits;
        if (hint == last)
            hintFits = hint == first || static_cast<uint32_t>(hint[-1].key) < key;
        else
            hintFits = key < static_cast<uint32_t>(hint->key) &&
                       (hint == first || static_cast<uint32_t>(hint[-1].key) < key);
        if (!hintFits) {
            Record* found = LowerBound(key);
            if (found != records_.end() && static_cast<uint32_t>(found->key) == key) return found;
            hint = found;
        }
        return records_.Insert(hint, record);
    }

    Record* Erase(const Record* position) { return records_.Erase(position); }

private:
    Vector<Record> records_;
};

}  // namespace kel
