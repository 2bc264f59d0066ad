// The type list of definition class T: the base list with the back-end of the
// kind the registry asks for, made for T, and the side caches some types keep
// of objects built from their definitions (models, sprite textures, world map
// records), cleared and aged with the list. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/memory/shared_ref.h"
#include "defs/registry/backends/make_backend.h"
#include "defs/registry/containers/lru_id_cache.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/sorted_id_map.h"
#include "defs/registry/type_list_factory.h"

namespace kel {

// What a side cache holds is its filler's; the cache only counts uses.
struct CachedObject {
    virtual ~CachedObject() = default;
};

// One side cache and, for the caches whose objects take several ticks to
// build, the builds still in flight by key.
struct SideCache {
    SideCache(uint32_t capacity, bool withPending) : cache(capacity), hasPending(withPending) {
        if (withPending) pending.Reserve(capacity);
    }
    void Clear() {
        if (hasPending) pending.Clear();
        cache.Clear();
    }
    void Trim(uint32_t maxAge) { cache.TrimByAge(maxAge); }

    LruIdCache<CachedObject> cache;
    bool hasPending;
    SortedIdMap<SharedRef<CachedObject>> pending;
};

template <typename T>
class DefinitionList : public DefinitionTypeList {
public:
    DefinitionList(const TypeListInputs& in, int32_t kind, int32_t typeId = T::kType)
        : DefinitionTypeList(in.gameRecord, in.language, MakeArchiveOf(in, typeId), &TypeRecordOf(typeId)) {
        const DefinitionTypeFacts& facts = TypeFactsOf(TypeId());
        AttachBackend(MakeDefinitionBackend<T>(static_cast<BackendKind>(kind), this, ArchiveAccess(),
                                               static_cast<uint32_t>(facts.lruCapacity)));
    }
    // Caches die before the back-end, which the base deletes.
    ~DefinitionList() override { caches_.clear(); }

    void Clear() override {
        DefinitionTypeList::Clear();
        for (auto& c : caches_) c->Clear();
    }
    void Trim(uint32_t maxAge) override {
        DefinitionTypeList::Trim(maxAge);
        for (auto& c : caches_) c->Trim(maxAge);
    }

    SideCache& Cache(size_t i) { return *caches_[i]; }
    size_t CacheCount() const { return caches_.size(); }

protected:
    void AddCache(uint32_t capacity, bool withPending) {
        caches_.push_back(std::make_unique<SideCache>(capacity, withPending));
    }

private:
    static std::unique_ptr<DefinitionArchive> MakeArchiveOf(const TypeListInputs& in, int32_t typeId) {
        return in.source ? in.source->MakeArchive(static_cast<uint32_t>(TypeFactsOf(typeId).archive)) : nullptr;
    }
    std::vector<std::unique_ptr<SideCache>> caches_;
};

}  // namespace kel
