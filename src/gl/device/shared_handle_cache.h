// The common core of the shader-object caches and the program cache: shared
// handles kept in a vector sorted by a 64-bit key, equal keys in insertion
// order. Destroying the core drops only the entries nobody else holds first,
// so an object still in use keeps its other owners and just leaves the cache.
// Any thread; `lock` guards `entries`, and every operation below expects the
// caller to hold it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"

namespace kel {

template <typename T>
class SharedHandleCache {
public:
    struct Entry {
        uint64_t key;
        SharedRef<T> handle;
    };
    static constexpr size_t kReservedEntries = 512;

    SharedHandleCache() { entries.Reserve(kReservedEntries); }
    SharedHandleCache(const SharedHandleCache&) = delete;
    SharedHandleCache& operator=(const SharedHandleCache&) = delete;

    virtual ~SharedHandleCache() {
        std::lock_guard<std::mutex> hold(lock);
        // Erased one at a time so the later entries move down in order; the
        // handles still shared go with the vector below, after the unlock.
        for (size_t i = 0; i < entries.Size();) {
            if (entries[i].handle.UseCount() == 1)
                entries.Erase(entries.begin() + i);
            else
                ++i;
        }
    }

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

    std::mutex lock;
    Vector<Entry> entries;
};

}  // namespace kel
