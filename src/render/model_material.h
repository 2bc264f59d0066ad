// A model's materials as atlas entries: each material id becomes the entry
// that names its textures and their sizes, and a list of ids becomes the
// texture set that holds them. Main thread, or an asset worker with its own
// atlas registry.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "core/memory/shared_ref.h"
#include "render/material_records.h"

namespace kel {

class ModelMaterial {
public:
    // The entry of one material: id -1 gives an entry with no textures; the
    // second layout its three named textures; the plain layout texture 1 by
    // its A flag and texture 2 by its B flag or switch 4, both of the
    // record's texture size.
    static MaterialRequest EntryFor(const MaterialRecordTable& table, int32_t materialId,
                                    uint8_t requestFlag);
    // The same from a record already looked up (the default one included).
    static MaterialRequest EntryFromRecord(const MaterialRecord& record, uint8_t requestFlag);

    // The texture set of `ids` (one entry each, in order) in atlases of
    // `atlasKey`; empty for an empty list.
    static SharedRef<TextureSet> RequestTextures(const MaterialRecordTable& table, TextureAtlasSet& atlases,
                                                 int32_t atlasKey, const std::vector<int32_t>& ids,
                                                 uint8_t requestFlag);
};

}  // namespace kel
