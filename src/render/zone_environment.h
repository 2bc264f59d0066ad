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
    // The defaults are those a square's record starts from before its file
    // is read, so a record made here looks like a square without a file.
    uint32_t sunColour = 0xFFFFFFFFu;  // 0xRRGGBBxx
    float sunDirection[3] = {-50.0f, 60.0f, -60.0f};
    float ambientIntensity = 1.15234375f;
    float sunIntensity = 0.69921875f;
    float carriedFloat = 1.2f;
    uint8_t carriedByte = 0;
    float shadowParameter = 1.0f;
    uint32_t fogColour = 0xC8C0A8FFu;
    int32_t fogStartFactor = 0;
    float fogDistance = 0.0f;
    float fogU = 32.0f, fogPower = 8.0f, fogR = 0.0f;
    float outscattering[3] = {0.3f, 0.3f, 0.3f};
    float inscattering[3] = {0.3f, 0.3f, 0.5f};
    float tint[3] = {0.6f, 0.6f, 0.6f};
    float scattering[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
    uint8_t scatteringEnabled = 1;
    float volumetric[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    float volumetricColours[2][3] = {{1.0f, 0.7f, 0.5f}, {0.025f, 0.025f, 0.025f}};
    uint8_t postFlag = 1;
    uint32_t postMode = 3;
    float post[6] = {0.01f, 1.5f, 0.55f, 0.0f, 3.0f, 0.5f};
    uint8_t postFlag2 = 1;
    float exposure[3] = {0.0f, 0.0f, 0.0f};
    int32_t skyboxModelId = -1;
    // What the sky-box step resolves the id to: the definition, and the
    // model built from it, kept with the record that named them.
    SharedRef<Definition> skyboxDefinition;
    AssetHandle<Model> skyboxModel;
    int32_t environmentTextureId = -1;
    uint8_t textureByte = 0;
    float textureFloat = 0.0f;
    struct Lookup {
        int32_t id = -1;
        float weight = 0.0f;
        bool operator==(const Lookup&) const = default;
    };
    std::array<Lookup, 3> lookups{};

    // A hash over every field the lighting depends on (the volumetric values
    // and the second post flag stay out); keys the in-memory capture cache.
    static uint64_t Hash(const ZoneEnvironment& record);
};

// The capture cache key of square (x, z) under a record hash.
// The record's hash with the brightness added to its ambient light: the
// same record under another brightness lights the world otherwise, and a
// square measured under one is not lit by it under the other.
uint64_t LightKey(uint64_t recordHash, float brightnessOffset);
uint64_t CaptureKey(uint64_t recordHash, int32_t x, int32_t z);

}  // namespace kel
