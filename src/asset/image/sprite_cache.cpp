// The sprite cache's lookups, its items and the least-recently-used eviction.
#include "asset/image/sprite_cache.h"

#include "defs/registry/definition_source.h"

namespace kel {

// Keeps sprite files in a map for lookup and a list for recency, with each map value pointing at
// its list node, so both must change together. Get answers from the map or loads the group, then
// the file, and inserts a new item at the front. The remaining charge falls with each insertion
// and rises with each erasure, which drives eviction from the back.
SpriteCacheItem::SpriteCacheItem(const void* owner_, SharedRef<ByteBuffer> data_,
                                 SharedRef<SpriteVariant> variant_)
    : GlResource(1), owner(owner_), data(std::move(data_)), variant(std::move(variant_)) {}

void SpriteCacheItem::OnContextEvent(int32_t code) {
    if (code != kGlContextLost) return;
    // The file data stays, so textures can be made again from it.
    textures[0].Reset();
    textures[1].Reset();
}

SpriteCache::SpriteCache(const void* owner, DefinitionSource* source, int32_t capacity)
    : owner_(owner), source_(source), capacity_(capacity), remaining_(capacity) {}

SpriteCache::~SpriteCache() = default;

uint64_t SpriteCache::KeyOf(int32_t id, const SpriteVariant* variant) {
    const uint64_t base = static_cast<uint32_t>(id);
    if (variant == nullptr) return base;
    // Adding 1 keeps variant index 0 apart from no variant: id 5 alone gives 5, with index 0 it
    // gives 65,541.
    return base | static_cast<uint64_t>(static_cast<uint32_t>(variant->index + 1)) << 16;
}

void SpriteCache::Erase(uint64_t key) {
    auto it = map_.find(key);
    if (it == map_.end()) return;
    // The charge and the list node are reached through the map entry, so that entry goes last.
    remaining_ += it->second->charge;
    recency_.erase(it->second);
    map_.erase(it);
}

const SharedRef<SpriteCacheItem>& SpriteCache::Get(int32_t id, const SharedRef<SpriteVariant>& variant,
                                                   LoadStatus* status) {
    static const SharedRef<SpriteCacheItem> empty;
    LoadStatus ignored = LoadStatus::kNotYet;
    LoadStatus& answer = status ? *status : ignored;
    const uint64_t key = KeyOf(id, variant.Get());
    auto found = map_.find(key);
    if (found != map_.end()) {
        // Splicing moves the node without invalidating the iterator held in the map.
        recency_.splice(recency_.begin(), recency_, found->second);
        if (found->second->item) {
            answer = LoadStatus::kReady;
            return found->second->item;
        }
    }
    answer = LoadStatus::kFailed;
    if (source_ == nullptr || id < 0) return empty;
    answer = source_->EnsureGroupLoaded(kSpriteArchive, static_cast<uint32_t>(id), 0);
    if (answer != LoadStatus::kReady) return empty;
    SharedRef<ByteBuffer> data;
    answer = source_->RequestFile(data, kSpriteArchive, static_cast<uint32_t>(id), 0, 0);
    if (answer != LoadStatus::kReady) return empty;
    answer = LoadStatus::kFailed;
    if (!data) return empty;
    SharedRef<SpriteCacheItem> item = MakePooledShared<SpriteCacheItemPool>(owner_, data, variant);
    if (!item) return empty;
    Erase(key);
    if (capacity_ != 0) {
        // Room is made before the insertion, so the new item cannot evict itself. With capacity
        // 64, the 65th item takes the remaining charge to -1 and one erasure brings it back to 0;
        // capacity 0 skips eviction altogether.
        --remaining_;
        while (remaining_ < 0 && !recency_.empty()) Erase(recency_.back().key);
    }
    recency_.push_front(Entry{key, std::move(item), 1});
    map_[key] = recency_.begin();
    answer = LoadStatus::kReady;
    return recency_.front().item;
}

}  // namespace kel
