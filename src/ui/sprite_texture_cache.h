// Services the special components and the entity overlays share: a cache
// that turns sprite ids into placed textures, most recently used first and
// bounded when its owner sets a budget, and the list of map-area elements
// read from the world-map archive by group name.
// Main thread only (every class here).
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/coord_grid.h"

namespace kel {

class ByteBuffer;
class DefinitionSource;
class TextureManager;

// What a caller holds to name its sprite: a primary and an alternative id,
// -1 for none.
struct SpriteReference {
    int32_t primary = -1;
    int32_t alternative = -1;
};

class SpriteTextureCache {
public:
    static constexpr uint32_t kSpriteArchive = 8;

    // Both must outlive the cache; null sources make every request wait.
    SpriteTextureCache(DefinitionSource* files, TextureManager* textures)
        : files_(files), textures_(textures) {}

    // The texture of the reference's sprite (the alternative when asked for
    // and set). A sprite not placed yet is requested; when its file is there
    // in the same call it is decoded, placed and returned, otherwise the
    // cached (possibly empty) entry comes back and the caller asks again.
    const SharedRef<TextureEntry>& Get(const SpriteReference& reference, bool useAlternative = false);
    // Requests, decodes and places a sprite not cached yet when its file is
    // there at once; nothing otherwise.
    void Preload(int32_t spriteId);
    // The cached entry of `spriteId` when valid; else every id of `ids` (a
    // definition's four sprites) is preloaded and the cached entry returned.
    const SharedRef<TextureEntry>& GetWithPreload(const int32_t (&ids)[4], int32_t spriteId);

    // Each insert takes one from the allowance; below 0 the least recently
    // used entry goes and gives one back.
    void EnableBudget(int32_t allowance) {
        budgetEnabled_ = true;
        budget_ = allowance;
    }
    int32_t Budget() const { return budget_; }
    size_t Size() const { return entries_.size(); }
    bool Contains(int32_t spriteId) const { return entries_.count(spriteId) != 0; }
    // Sprite ids, most recently used first.
    std::vector<int32_t> RecencyOrder() const { return {recency_.begin(), recency_.end()}; }
    // File requests made so far (tests).
    int64_t requests = 0;

    static const SharedRef<TextureEntry> kEmpty;

private:
    struct Entry {
        SharedRef<TextureEntry> texture;
        std::list<int32_t>::iterator place;
    };
    // Asks for the file and places its first frame; the new entry or null.
    Entry* Load(int32_t spriteId);
    Entry* Insert(int32_t spriteId, SharedRef<TextureEntry> texture);
    void Touch(Entry& entry);

    DefinitionSource* files_;
    TextureManager* textures_;
    std::unordered_map<int32_t, Entry> entries_;
    std::list<int32_t> recency_;
    bool budgetEnabled_ = false;
    int32_t budget_ = 0;
};

// One element of a map area: a place, a value and a flag.
struct MapAreaElement {
    CoordGrid coordinate;
    int32_t value = 0;
    uint8_t flag = 0;
};

// The map-area list of the group named `groupName` in the world-map
// archive; a group that does not exist counts as loaded and empty.
class MapAreaData {
public:
    static constexpr uint32_t kArchive = 42;

    // The loaded flag: once set it is answered at once without the archive.
    bool Request(DefinitionSource* files);

    std::string groupName;
    bool loaded = false;
    std::vector<MapAreaElement> elements;
    // Archive lookups made (tests).
    int64_t lookups = 0;
};

// File 0 of a map-area group: a big-endian u16 count, then per element a
// packed coordinate (u32), a value (u16) and a flag byte. False, with `out`
// left as it was, on a file shorter than its count says.
bool DecodeMapAreaFile(ByteBuffer& file, std::vector<MapAreaElement>& out);

}  // namespace kel
