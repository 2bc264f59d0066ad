// Model materials to atlas entries and texture sets.
#include "render/model_material.h"

namespace kel {

MaterialRequest ModelMaterial::EntryFor(const MaterialRecordTable& table, int32_t materialId,
                                        uint8_t requestFlag) {
    // An empty slot names no texture and carries no flag.
    if (materialId == -1) return MaterialRequest{};
    // An id the table cannot answer still gets an entry, built from the default record, so its
    // materialId is that record's and not the id asked for.
    return EntryFromRecord(table.Get(materialId), requestFlag);
}

MaterialRequest ModelMaterial::EntryFromRecord(const MaterialRecord& record, uint8_t requestFlag) {
    MaterialRequest entry;
    entry.immediate = requestFlag;
    entry.materialId = record.materialId;
    // The explicit layout fills all three slots, each with a size of its own, and returns before
    // the A and B flags are looked at.
    if (record.explicitTextures) {
        for (int i = 0; i < 3; ++i) {
            entry.textures[i] = record.explicitIds[i];
            entry.sizes[i] = record.explicitSizes[i];
        }
        return entry;
    }
    if (record.textureAFlag) {
        entry.textures[0] = record.textureAId;
        entry.sizes[0] = record.textureSize;
    }
    // Switch 4 alone is enough to fill slot 1, which then takes textureBId as it stands, even when
    // that is -1.
    if (record.textureBFlag || record.switch4) {
        entry.textures[1] = record.textureBId;
        entry.sizes[1] = record.textureSize;
    }
    return entry;
}

SharedRef<TextureSet> ModelMaterial::RequestTextures(const MaterialRecordTable& table,
                                                     TextureAtlasSet& atlases, int32_t atlasKey,
                                                     const std::vector<int32_t>& ids, uint8_t requestFlag) {
    std::vector<MaterialRequest> entries;
    entries.reserve(ids.size());
    // Empty slots and repeated ids keep their place, so entry i belongs to ids[i].
    for (int32_t id : ids) entries.push_back(EntryFor(table, id, requestFlag));
    return TextureSet::Request(atlases, atlasKey, entries);
}

}  // namespace kel
