// The renderer's texture cache: texture ids of the cache archives turned into
// decoded pixel data and into GL textures, each kept in a bounded LRU cache
// aged once a frame. A request whose group is not downloaded yet, or failed,
// gives the shared empty handle and caches nothing; callers ask again later.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "asset/texture/atlas_parameters.h"
#include "asset/texture/environment_record.h"
#include "asset/texture/lru_cache.h"
#include "asset/texture/texture_group_source.h"
#include "asset/texture/texture_kind.h"
#include "asset/texture/texture_pixels.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "gl/textures/texture.h"

namespace kel {

// Main thread only (frame update and drawing); no locks.
class TextureCache {
public:
    static constexpr int64_t kPixelCapacity = 16777216;
    static constexpr int64_t kTextureCapacity = 32;
    static constexpr uint32_t kMaxAge = 100;

    explicit TextureCache(TextureGroupSource* source, const EnvironmentRecordSet* environments = nullptr)
        : source_(source), environments_(environments) {}

    // The atlases' size record: the renderer copies its chosen row here and
    // every atlas made afterwards takes it.
    AtlasParameters atlasSize;

    static uint64_t PixelKey(TextureKind kind, int32_t id, uint32_t flags);
    static uint64_t TextureKey(TextureKind kind, int32_t id, uint32_t flags, bool volume);

    // The cached GL texture; the reference holds until the next call on the cache.
    const SharedRef<Texture>& Get(TextureKind kind, int32_t id, uint32_t flags, bool generateMips,
                                  bool volume);
    // The cached decoded data, for the atlas.
    const SharedRef<TexturePixels>& GetPixels(TextureKind kind, int32_t id, uint32_t flags);
    // A new, uncached cube map of an environment record (-1: the default one).
    SharedRef<TextureCube> GetCubeMap(int32_t environment, uint32_t flags, bool generateMips);

    LoadStatus LoadRaw(TexturePixels& out, TextureKind kind, int32_t id);
    LoadStatus LoadDds(TexturePixels& out, TextureKind kind, int32_t id, uint32_t flags);
    LoadStatus LoadKtx(TexturePixels& out, TextureKind kind, int32_t id);

    // Once a frame, both caches.
    void Age(uint32_t maxAge = kMaxAge) {
        pixels_.Age(maxAge);
        textures_.Age(maxAge);
    }
    // The device goes away or the renderer reconfigures: both caches empty.
    void ReleaseGlResources() {
        pixels_.Clear();
        textures_.Clear();
    }

    void SetSource(TextureGroupSource* source) { source_ = source; }
    void SetEnvironments(const EnvironmentRecordSet* environments) { environments_ = environments; }

    const LruCache<TexturePixels>& PixelCache() const { return pixels_; }
    const LruCache<Texture>& TextureEntries() const { return textures_; }

private:
    LoadStatus Load(TexturePixels& out, TextureKind kind, int32_t id, uint32_t flags);
    LoadStatus Fetch(SharedRef<ByteBuffer>& out, uint32_t archive, int32_t id);
    void NoteFailure(const char* container, int32_t id, const char* why);

    TextureGroupSource* source_;
    const EnvironmentRecordSet* environments_;
    LruCache<TexturePixels> pixels_{kPixelCapacity};
    LruCache<Texture> textures_{kTextureCapacity};
    // Damaged files are logged once, not every frame they are asked for.
    std::unordered_set<uint64_t> reported_;
};

}  // namespace kel
