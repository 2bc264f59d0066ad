// The builds submitted for a derived cache and not yet collected: one entry
// per key, sorted by key. A finished build that succeeded moves into the
// cache; a failed or cancelled one leaves nothing, so the next request builds
// again. Collection looks at a bounded number of entries per call so that a
// request does bounded bookkeeping however many builds are out.
// Main thread only, like the cache beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/containers/derived_cache.h"

namespace kel {

// What a build resource shows its owner; the asset manager's step writes it.
// A build whose resource lives in a higher library answers through its own
// view of that resource instead of the fields.
template <typename T>
class BuildResource {
public:
    static constexpr int32_t kDone = 6;
    virtual ~BuildResource() = default;

    virtual bool Finished() const { return state == kDone || cancelled; }
    // Result 0 and a built object that passes the kind's own test.
    virtual bool Succeeded() const { return resultCode == 0 && built && BuiltIsComplete(*built); }
    // The object being built; the caller's handle holds it from the start.
    virtual const SharedRef<T>& BuiltObject() const { return built; }

    int32_t state = 0;
    bool cancelled = false;
    int32_t resultCode = 0;
    SharedRef<T> built;

protected:
    // A model must have reached its target state; animation data its ready flag.
    virtual bool BuiltIsComplete(const T& object) const = 0;
};

template <typename T>
class PendingBuildList {
public:
    static constexpr int32_t kCollectPerCall = 6;

    struct Entry {
        uint64_t key;
        SharedRef<BuildResource<T>> resource;
    };

    void Reserve(size_t n) { entries_.reserve(n); }
    size_t Size() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

    // Inserts in key order unless the key is already pending.
    bool Add(uint64_t key, SharedRef<BuildResource<T>> resource) {
        auto at = LowerBound(key);
        if (at != entries_.end() && at->key == key) return false;
        entries_.insert(at, Entry{key, std::move(resource)});
        return true;
    }

    // Moves finished builds into `cache`, examining at most six entries.
    void CollectFinished(DerivedCache<T>& cache) {
        size_t i = 0;
        for (int32_t examined = 0; examined < kCollectPerCall && i < entries_.size(); ++examined) {
            Entry& e = entries_[i];
            if (!e.resource || !e.resource->Finished()) {
                ++i;
                continue;
            }
            if (e.resource->Succeeded()) cache.Put(e.resource->BuiltObject(), e.key);
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    // A request's pending check for its key: NotYet while its build runs;
    // otherwise Ready (a finished build is moved into the cache first) and
    // the caller goes on to the cache.
    LoadStatus Check(DerivedCache<T>& cache, uint64_t key) {
        auto at = LowerBound(key);
        if (at == entries_.end() || at->key != key) return LoadStatus::kReady;
        if (at->resource && !at->resource->Finished()) return LoadStatus::kNotYet;
        if (at->resource && at->resource->Succeeded()) cache.Put(at->resource->BuiltObject(), key);
        entries_.erase(at);
        return LoadStatus::kReady;
    }

private:
    typename std::vector<Entry>::iterator LowerBound(uint64_t key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const Entry& e, uint64_t k) { return e.key < k; });
    }

    std::vector<Entry> entries_;
};

// A derived cache with the list of its builds in flight, cleared and aged
// together by the type list that owns them.
template <typename T>
struct BuildCache {
    BuildCache(int32_t capacity, size_t arena, size_t reserve) : cache(capacity, arena) {
        pending.Reserve(reserve);
    }
    void Clear() {
        pending.Clear();
        cache.Clear();
    }

    DerivedCache<T> cache;
    PendingBuildList<T> pending;
};

}  // namespace kel
