// Back-end kind 1: nothing is loaded in advance; the first Get of an id asks
// for its file, decodes it and keeps it in a capacity-bounded LRU cache that
// the registry trims by age every tick. An id whose file the archive cannot
// give is kept as a definition with its class's defaults, like a decoded one.
// A damaged file is never cached: the id answers failed and is decoded again
// only after a countdown. The ids waiting out that countdown are few and
// short-lived: bounded by kMaxFailedIds and dropped by the trims as an unused
// definition would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/backends/definition_backend.h"
#include "defs/registry/backends/definition_maker.h"
#include "defs/registry/containers/lru_id_cache.h"
#include "defs/registry/containers/request_state_array.h"

namespace kel {

// Main thread only.
template <typename T>
class LruBackend final : public DefinitionBackend {
public:
    // A failed id waits a handful of looks, so the list serves the ids asked
    // for again within a tick or two; past this many the list starts afresh,
    // which costs its ids one more file request each, answered at once.
    static constexpr size_t kMaxFailedIds = 1024;

    LruBackend(DefinitionOwner* owner, DefinitionArchive* archive, uint32_t capacity, int32_t ticksPerSecond = 50)
        : DefinitionBackend(owner, archive),
          cache_(capacity),
          retryLooks_(RequestStateArray::RetryTicksFor(ticksPerSecond)) {}

    LoadStatus LoadStep() override { return LoadStatus::kReady; }
    void Clear() override {
        cache_.Clear();
        failed_.clear();
    }
    void Trim(uint32_t maxAge) override {
        cache_.TrimByAge(maxAge);
        ++trims_;
        // A damaged id nobody asked for again leaves after as many trims as
        // an unused definition.
        for (auto it = failed_.begin(); it != failed_.end();)
            it = trims_ - it->second.trim >= maxAge ? failed_.erase(it) : std::next(it);
    }
    void SetCapacity(uint32_t capacity) override { cache_.SetCapacity(capacity); }
    bool IsLoaded() const override { return true; }
    int32_t LoadedCount() const override { return 0; }

    const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) override {
        const int64_t key = id;
        if (auto* entry = cache_.Find(key)) {
            Put(status, LoadStatus::kReady);
            return &entry->handle;
        }
        // An id whose file was damaged counts down its looks, as a request
        // state does, before its file is asked for again.
        if (!failed_.empty()) {
            auto it = failed_.find(id);
            if (it != failed_.end()) {
                if (it->second.looks != 0) {
                    --it->second.looks;
                    Put(status, LoadStatus::kFailed);
                    return &EmptyDefinitionHandle<T>();
                }
                failed_.erase(it);
            }
        }
        const ArchiveDescriptor& archive = archive_->Descriptor();
        SharedRef<ByteBuffer> file;
        const LoadStatus fetched = owner_->RequestFile(file, archive, id, DefinitionFilePriority(archive), true);
        if (fetched == LoadStatus::kNotYet) {
            Put(status, LoadStatus::kNotYet);
            return &EmptyDefinitionHandle<T>();
        }
        // Failed: nothing to decode, the definition keeps its defaults.
        SharedRef<Definition> made;
        const LoadStatus result =
            MakeDefinition<T>(owner_, id, fetched == LoadStatus::kReady ? file.Get() : nullptr, made);
        if (result != LoadStatus::kReady) {
            // A damaged file stays damaged until the cache hands out another.
            if (result == LoadStatus::kFailed) NoteFailed(id);
            Put(status, result);
            return &EmptyDefinitionHandle<T>();
        }
        Put(status, LoadStatus::kReady);
        return &cache_.Put(made, key)->handle;
    }

    SharedRef<Definition> LoadUncached(int32_t) override { return EmptyDefinitionHandle<T>(); }

    const LruIdCache<Definition>& Cache() const { return cache_; }
    size_t FailedCount() const { return failed_.size(); }

private:
    struct Failure {
        int32_t looks;  // left before the next request
        uint32_t trim;  // the trim count when it failed
    };

    void NoteFailed(int32_t id) {
        if (failed_.size() >= kMaxFailedIds && failed_.find(id) == failed_.end()) failed_.clear();
        failed_[id] = Failure{retryLooks_, trims_};
    }

    LruIdCache<Definition> cache_;
    // Ids whose file was damaged.
    std::unordered_map<int32_t, Failure> failed_;
    int32_t retryLooks_;
    uint32_t trims_ = 0;
};

}  // namespace kel
