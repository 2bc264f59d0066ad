// Back-end kind 1: nothing is loaded in advance; the first Get of an id asks
// for its file, decodes it and keeps it in a capacity-bounded LRU cache that
// the registry trims by age every tick. A file that cannot be had is never
// cached: the id answers failed and is asked for again after a countdown.
#pragma once

#include <cstdint>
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
    LruBackend(DefinitionOwner* owner, DefinitionArchive* archive, uint32_t capacity, int32_t ticksPerSecond = 50)
        : DefinitionBackend(owner, archive),
          cache_(capacity),
          retryLooks_(RequestStateArray::RetryTicksFor(ticksPerSecond)) {}

    LoadStatus LoadStep() override { return LoadStatus::kReady; }
    void Clear() override {
        cache_.Clear();
        failed_.clear();
    }
    void Trim(uint32_t maxAge) override { cache_.TrimByAge(maxAge); }
    void SetCapacity(uint32_t capacity) override { cache_.SetCapacity(capacity); }
    bool IsLoaded() const override { return true; }
    int32_t LoadedCount() const override { return 0; }

    const SharedRef<Definition>* Get(int32_t id, LoadStatus* status) override {
        const int64_t key = id;
        if (auto* entry = cache_.Find(key)) {
            Put(status, LoadStatus::kReady);
            return &entry->handle;
        }
        // An id whose file failed counts down its looks, as a request state
        // does, before its file is asked for again.
        if (!failed_.empty()) {
            auto it = failed_.find(id);
            if (it != failed_.end()) {
                if (it->second != 0) {
                    --it->second;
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
        if (fetched != LoadStatus::kReady || !file) {
            failed_[id] = retryLooks_;
            Put(status, LoadStatus::kFailed);
            return &EmptyDefinitionHandle<T>();
        }
        SharedRef<Definition> made;
        const LoadStatus result = MakeDefinition<T>(owner_, id, file.Get(), made);
        if (result != LoadStatus::kReady) {
            // A damaged file stays damaged until the cache hands out another.
            if (result == LoadStatus::kFailed) failed_[id] = retryLooks_;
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
    LruIdCache<Definition> cache_;
    // Ids whose file could not be had, with the looks left before the next request.
    std::unordered_map<int32_t, int32_t> failed_;
    int32_t retryLooks_;
};

}  // namespace kel
