// The common core of the shader-object caches and the program cache: the
// shared-object list, its entries kept sorted by their 64-bit key, equal keys
// in insertion order. Any thread; `lock` guards `entries`, and every
// operation below expects the caller to hold it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/text/shared_object_list.h"

namespace kel {

template <typename T>
class SharedHandleCache : public SharedObjectList<T> {
public:
    using Entry = typename SharedObjectList<T>::Entry;
    using SharedObjectList<T>::entries;
    static constexpr size_t kReservedEntries = 512;

    SharedHandleCache() { entries.Reserve(kReservedEntries); }
    virtual ~SharedHandleCache() = default;

    // First entry whose key is not below `key`.
    Entry* LowerBound(uint64_t key) {
        return std::lower_bound(entries.begin(), entries.end(), key,
                                [](const Entry& e, uint64_t k) { return e.key < k; });
    }
    // First entry whose key is above `key`.
    Entry* UpperBound(uint64_t key) {
        Entry* at = LowerBound(key);
        while (at != entries.end() && at->key == key) ++at;
        return at;
    }
    // The first entry of the key, or null.
    Entry* FindFirst(uint64_t key) {
        Entry* at = LowerBound(key);
        return at != entries.end() && at->key == key ? at : nullptr;
    }
    // Appends at the upper end of the key's range.
    void InsertLast(uint64_t key, const SharedRef<T>& handle) {
        entries.Insert(UpperBound(key), Entry{key, handle});
    }
    // Removes the first entry of the key; false when there is none.
    bool EraseFirst(uint64_t key) {
        Entry* at = FindFirst(key);
        if (at == nullptr) return false;
        entries.Erase(at);
        return true;
    }

};

}  // namespace kel
