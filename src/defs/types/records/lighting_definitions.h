// Lighting (type 76), light pattern (type 31) and environment (type 29)
// definitions: raw settings the world scene and the renderer read. A light
// pattern record with an opcode outside 1 to 4 never finishes decoding.
#pragma once

#include <cstdint>
#include <vector>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

template <typename T>
class AssetHandle;
class Model;
class ModelBuildService;

class LightingDefinition final : public Definition {
public:
    static constexpr int32_t kType = 76;
    static constexpr int32_t kPoolCapacity = 16;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    int32_t setting1 = -1;
    int32_t setting29 = -1;
    float setting2 = 1.0f;
    int32_t setting3 = -1;
    int32_t setting30 = -1;
    float setting4 = 1.0f;
    int32_t setting21 = 0;
    int32_t setting22 = -1;
    float setting23 = 1.0f;
    float setting24 = 0.0f;
    int32_t setting9 = -1;
    float setting10 = 1.0f;
    float setting5 = 0.7f;
    float setting18 = 0.9f;
    float setting19 = 0.9f;
    float setting20 = 0.17f;
    uint32_t setting6 = 0xFFFFFF;
    int32_t setting7a = 0, setting7b = 0;
    int32_t setting8 = 0;
    int32_t setting16 = 1;
    int32_t setting11 = 0;
    int32_t setting13 = 128;
    int32_t setting17 = 256;
    uint32_t setting12 = 0x5168CCDD;
    int32_t setting14 = 32;
    uint32_t setting15 = 0xFFFFFF03;
    int32_t setting28 = 0;
    float setting25 = 0.5f;
    float setting26a = 0.0f, setting26b = 0.0f, setting26c = 0.0f;
    int32_t setting27 = 800;
};

class LightPatternDefinition final : public Definition {
public:
    static constexpr int32_t kType = 31;
    static constexpr int32_t kPoolCapacity = 32;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The waveform's level (0..2048 or so) at an 11-bit phase; `noise` is the
    // world scene's 2,048-entry table of waveform 3 (null: level 2048).
    int32_t LevelAt(int32_t phase, const float* noise) const;
    // (base + (level x amplitude >> 11)) / 2048.
    float IntensityAt(int32_t phase, const float* noise) const;

    int32_t waveform = 0;
    int32_t base = 0;
    int32_t amplitude = 2048;
    int32_t speed = 2048;
};

class EnvironmentDefinition final : public Definition {
public:
    static constexpr int32_t kType = 29;
    static constexpr int32_t kPoolCapacity = 16;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // The sky model: from the list's cache, else built from its one model
    // file; ready, not yet, or failed when the definition names no model.
    LoadStatus GetModel(ModelBuildService* service, AssetHandle<Model>& handle) const;

    int32_t opcode1Value = -1;
    std::vector<int16_t> opcode2Values;
    int32_t opcode3Value = -1;
    int32_t opcode4Value = 0;
    int32_t model = -1;
    int32_t secondModel = -1;
};

}  // namespace kel
