// The registry of material atlases the renderer holds, and the texture sets
// that draws keep. A texture set names one atlas that holds all of its
// materials and keeps a reference on each, so their slots are not recycled
// while the draw lives. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/texture/texture_atlas.h"
#include "core/memory/shared_ref.h"

namespace kel {

class TextureCache;

class TextureAtlasSet {
public:
    struct Record {
        int32_t id = 0;
        SharedRef<TextureAtlas> atlas;
    };

    // The new atlases' sizes are the cache's atlas size record (an own record
    // without a cache).
    explicit TextureAtlasSet(TextureCache* textureCache);
    TextureAtlasSet(const TextureAtlasSet&) = delete;
    TextureAtlasSet& operator=(const TextureAtlasSet&) = delete;

    // The per-frame step: queued placeholders, every texture whose data the
    // cache has delivered (no budget: staging is the GL device layer's),
    // settled settings blocks, released areas.
    void UploadPending();
    // Once a frame after the uploads: the recently uploaded textures age.
    void AgeUploads();
    // Drops the GL objects of every atlas; their tables stay.
    void ReleaseAll();
    // After a change of texture settings or device state: every atlas gets
    // new textures and streams its contents back in.
    void RebuildAll();

    TextureCache* cache;
    AtlasParameters ownParameters;
    AtlasParameters& parameters;
    const MaterialDefinitionTable* definitions = nullptr;
    bool textureCompression = true;
    std::vector<Record> records;  // sorted by id
};

class TextureSet {
public:
    // A handle on an atlas that holds every material of the list: an atlas
    // that already serves it, else one that takes the materials, else a new
    // one. The empty handle for an empty list.
    static SharedRef<TextureSet> Request(TextureAtlasSet& registry, int32_t kind,
                                         const std::vector<MaterialRequest>& requests);

    TextureSet() = default;
    ~TextureSet();
    TextureSet(const TextureSet&) = delete;
    TextureSet& operator=(const TextureSet&) = delete;

    // True once no texture of the set is pending or recently uploaded.
    bool Usable() const { return atlas && atlas->AreTexturesSettled(requests); }
    // True when the set's atlas holds ETC2 blocks, whose channels the
    // sampling programs must swizzle back (feature 59).
    bool NeedsChannelSwizzle() const { return atlas && (atlas->flags & TextureFlags::Etc2) != 0; }

    int32_t atlasId = -1;
    uint8_t ready = 0;
    SharedRef<TextureAtlas> atlas;
    std::vector<MaterialRequest> requests;
};

}  // namespace kel
