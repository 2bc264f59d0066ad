// Choosing, creating and walking the registry's atlases.
#include "asset/texture/texture_atlas_set.h"

#include "asset/texture/texture_cache.h"
#include "core/memory/shared_block.h"

namespace kel {

// Matches a draw's material list to an atlas of the right kind and steps the registered atlases
// through upload, ageing, release and rebuild. A request walks the registry and adds a record when
// no atlas can take the list; the per-frame upload walk drops records left without an atlas. The
// returned set takes references on its materials and gives them back when destroyed.
TextureAtlasSet::TextureAtlasSet(TextureCache* textureCache)
    : cache(textureCache), parameters(textureCache != nullptr ? textureCache->atlasSize : ownParameters) {}

void TextureAtlasSet::UploadPending() {
    // The index stays put after an erase, because the next record has moved into that place.
    for (size_t i = 0; i < records.size();) {
        // A record whose atlas is gone leaves the registry.
        if (!records[i].atlas) {
            records.erase(records.begin() + static_cast<long>(i));
            continue;
        }
        records[i].atlas->UploadPending();
        ++i;
    }
}

void TextureAtlasSet::AgeUploads() {
    for (Record& record : records)
        if (record.atlas) record.atlas->AgeUploads();
}

void TextureAtlasSet::ReleaseAll() {
    for (Record& record : records)
        if (record.atlas) record.atlas->ReleaseGl();
}

void TextureAtlasSet::RebuildAll() {
    for (Record& record : records)
        if (record.atlas) record.atlas->Rebuild();
}

SharedRef<TextureSet> TextureSet::Request(TextureAtlasSet& registry, int32_t kind,
                                          const std::vector<MaterialRequest>& requests) {
    if (requests.empty()) return SharedRef<TextureSet>();
    SharedRef<TextureAtlas> chosen;
    // This search runs over the whole registry before AddMaterials is tried, so a list held by a
    // later atlas is not placed a second time in an earlier one with room.
    for (const auto& record : registry.records)
        if (record.atlas && record.atlas->kind == kind && record.atlas->Serves(requests)) {
            chosen = record.atlas;
            break;
        }
    if (!chosen)
        for (const auto& record : registry.records)
            if (record.atlas && record.atlas->kind == kind && record.atlas->AddMaterials(requests)) {
                chosen = record.atlas;
                break;
            }
    if (!chosen) {
        // Finds the smallest free id and its place in the sorted records. Ids 0, 1, 3 give n = 2
        // and at = 2, so the new record goes in before 3. A record with id n but no atlas is
        // reused.
        int32_t n = 0;
        size_t at = 0;
        for (; at < registry.records.size(); ++at) {
            const auto& record = registry.records[at];
            if (record.id > n) break;
            if (record.id == n && !record.atlas) break;
            if (record.id == n) ++n;
        }
        if (at == registry.records.size() || registry.records[at].id != n)
            registry.records.insert(registry.records.begin() + static_cast<long>(at),
                                    TextureAtlasSet::Record{n, {}});
        SharedRef<TextureAtlas> atlas =
            MakeShared<TextureAtlas>(registry.parameters, n, kind, registry.cache, true);
        atlas->definitions = registry.definitions;
        atlas->textureCompression = &registry.textureCompression;
        atlas->InitLayout();
        atlas->Rebuild();
        // On failure the record stays without an atlas, until UploadPending erases it or a later
        // request reuses it.
        if (!atlas->AddMaterials(requests)) return SharedRef<TextureSet>();
        registry.records[at].atlas = atlas;
        chosen = atlas;
    }
    SharedRef<TextureSet> set = MakeShared<TextureSet>();
    set->atlasId = chosen->id;
    set->atlas = chosen;
    set->requests = requests;
    // One reference per list entry, repeats included; the destructor walks the same stored copy,
    // so the counts balance.
    for (const MaterialRequest& request : requests) chosen->AddRef(request);
    return set;
}

TextureSet::~TextureSet() {
    if (!atlas) return;
    for (const MaterialRequest& request : requests) atlas->Release(request);
}

}  // namespace kel
