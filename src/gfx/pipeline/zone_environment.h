// The look of a zone of the world: sun, fog, scattering, volumetric light,
// post-processing values, sky box and environment texture. A map square
// carries one for the whole square or one a zone; the scene keeps the one
// in force. Plain data, shared; past its building only the sky-box step
// writes it, filling in the sky it names (main thread).
#pragma once

#include <array>
#include <cstdint>

#include "core/memory/shared_ref.h"
#include "defs/types/models/asset_handle.h"

namespace kel {

class Definition;
class Model;

struct ZoneEnvironment {
    uint32_t sunColour = 0xFFFFFFFFu;  // 0xRRGGBBxx
    float sunDirection[3] = {-0.5f, -1.0f, -0.5f};
    float ambientIntensity = 0.6f;
    float sunIntensity = 1.0f;
    float carriedFloat = 0.0f;
    uint8_t carriedByte = 0;
    float shadowParameter = 1.0f;
    uint32_t fogColour = 0xFFFFFFFFu;
    int32_t fogStartFactor = 0;
    float fogDistance = 0.0f;
    float fogU = 0.0f, fogPower = 1.0f, fogR = 0.0f;
    float outscattering[3] = {0, 0, 0};
    float inscattering[3] = {0, 0, 0};
    float tint[3] = {0, 0, 0};
    float scattering[4] = {0, 0, 0, 0};
    uint8_t scatteringEnabled = 1;
    float volumetric[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    float volumetricColours[2][3] = {{0, 0, 0}, {0, 0, 0}};
    uint8_t postFlag = 1;
    uint32_t postMode = 3;
    float post[6] = {0, 0, 0, 0, 0, 0};
    uint8_t postFlag2 = 1;
    float exposure[3] = {0, 0, 0};
    int32_t skyboxModelId = -1;
    // What the sky-box step resolves the id to: the definition, and the
    // model built from it, kept with the record that named them.
    SharedRef<Definition> skyboxDefinition;
    AssetHandle<Model> skyboxModel;
    int32_t environmentTextureId = -1;
    uint8_t textureByte = 0;
    float textureFloat = 0.0f;
    struct Lookup {
        uint32_t id = 0;
        float weight = 0.0f;
    };
    std::array<Lookup, 3> lookups{};

    // A hash over every field the lighting depends on (the volumetric values
    // and the second post flag stay out); keys the in-memory capture cache.
    static uint64_t Hash(const ZoneEnvironment& record);
};

// The capture cache key of square (x, z) under a record hash.
uint64_t CaptureKey(uint64_t recordHash, int32_t x, int32_t z);

}  // namespace kel
