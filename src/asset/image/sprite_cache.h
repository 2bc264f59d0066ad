// The sprite cache: the raw files of recently used sprites (id plus an optional
// variant) as GL-resource items in a 64-entry least-recently-used cache. The
// interface components decode and upload an item's sprite themselves and keep
// the textures in it; a context loss drops those textures.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>

#include "cache/load_status.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "gl/resources/gl_resource.h"
#include "gl/textures/texture.h"

namespace kel {

class DefinitionSource;

// A variant of a sprite: its index tells the cache keys apart.
struct SpriteVariant {
    int32_t index = 0;
};

// Main thread, except that its pool takes items back on any thread.
class SpriteCacheItem : public GlResource {
public:
    SpriteCacheItem(const void* owner, SharedRef<ByteBuffer> data, SharedRef<SpriteVariant> variant);

    // Code 0: the context is gone; the users make their textures again.
    void OnContextEvent(int32_t code) override;

    const void* owner;
    SharedRef<ByteBuffer> data;  // the sprite file as the cache gave it
    SharedRef<SpriteVariant> variant;
    ByteBuffer work;
    SharedRef<Texture2D> textures[2];
};

using SpriteCacheItemPool = SharedObjectPool<SpriteCacheItem, 48, struct SpriteCacheItemPoolTag>;

// Main thread only.
class SpriteCache {
public:
    static constexpr uint32_t kSpriteArchive = 8;
    static constexpr int32_t kCapacity = 64;

    SpriteCache(const void* owner, DefinitionSource* source, int32_t capacity = kCapacity);
    virtual ~SpriteCache();

    // The cached item of sprite `id` (and variant), made once its group is
    // held; the shared empty handle while it is not. `status`, when given,
    // tells a file still on its way (not yet) from one that will never come.
    virtual const SharedRef<SpriteCacheItem>& Get(
        int32_t id, const SharedRef<SpriteVariant>& variant = SharedRef<SpriteVariant>(),
        LoadStatus* status = nullptr);

    static uint64_t KeyOf(int32_t id, const SpriteVariant* variant);
    size_t Size() const { return map_.size(); }
    bool Holds(uint64_t key) const { return map_.count(key) != 0; }
    int32_t RemainingCharge() const { return remaining_; }

private:
    struct Entry {
        uint64_t key;
        SharedRef<SpriteCacheItem> item;
        int32_t charge;
    };
    void Erase(uint64_t key);

    const void* owner_;
    DefinitionSource* source_;
    int32_t capacity_;
    int32_t remaining_;
    std::list<Entry> recency_;  // most recent first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> map_;
};

}  // namespace kel
