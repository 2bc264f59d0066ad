// The renderer's material table: one record a material id, converted from the
// decoded material files once the tick has read the material archive, and a
// default record for ids that have none. Models and map squares read their
// switches, textures and surface values from it. Built and read on the main
// thread; the asset workers only read it once it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

struct MaterialFileRecord;

struct MaterialRecord {
    bool defined = false;  // the valid byte
    // The second file layout: the material names its three textures itself.
    uint8_t explicitTextures = 0;
    int32_t materialId = -1;
    // The first texture of the material's atlas entry is the material itself.
    int32_t textureId = -1;
    // The mesh switches: 1 to 3 and 5 to 8 become render-flag bits (3 when
    // non-zero), 4 asks for the second texture on the plain layout.
    uint8_t switch1 = 0;
    uint8_t switch2 = 0;
    uint8_t switch3 = 0;
    uint8_t switch4 = 0;
    uint8_t switch5 = 0;
    uint8_t switch6 = 0;
    uint8_t switch7 = 0;
    uint8_t switch8 = 0;
    uint8_t textureAFlag = 0;
    int32_t textureAId = -1;
    uint8_t textureBFlag = 0;
    int32_t textureBId = -1;
    uint32_t textureSize = 0;  // texels, both plain-layout textures
    int32_t explicitIds[3] = {-1, -1, -1};
    uint32_t explicitSizes[3] = {0, 0, 0};
    uint8_t alphaMode = 0;  // 0 opaque, 1 cutout, 2 blend
    uint8_t alphaCutoff = 0;
    float reflectionAmount = 0.0f;
    float refractiveIndex = 1.0f;
    float materialValue = 0.0f;
    uint8_t passFilter = 0;  // 0 any pass, 1 not with feature 25, 2 only with it
    int32_t billboardWords[2] = {0, 0};
    uint8_t tintWeight = 0;
    uint8_t brightnessBoost = 0;
    float tintFactor = 1.0f;
    // Copied into the map squares' level material maps.
    uint8_t byteA = 0;
    uint8_t byteB = 0;

    // The record of material `index` (-1: the default record) from its file.
    static MaterialRecord FromDefinition(int32_t index, const MaterialFileRecord& definition);
};

// Main thread only.
struct MaterialRecordTable {
    std::vector<MaterialRecord> records;
    MaterialRecord defaultRecord;

    bool HasRecords() const { return !records.empty(); }
    uint64_t Count() const { return records.size(); }
    // The id's record; -1, an id past the table or an undefined record give
    // the default one.
    const MaterialRecord& Get(int32_t id) const {
        if (id < 0 || static_cast<size_t>(id) >= records.size() || !records[static_cast<size_t>(id)].defined)
            return defaultRecord;
        return records[static_cast<size_t>(id)];
    }
};

}  // namespace kel
