// A material's settings block: nine RGBA8 texels (3 x 3) of the atlas's
// settings texture telling the shaders where the material's textures lie and
// how to sample them. Two layouts exist (two or three textures); each shader
// reads the one it was written for, so the byte places are fixed.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

// 0 clamp, 1 repeat, 2 mirrored repeat, 3 clamp; -1: not given.
enum class TextureWrap : int8_t { Missing = -1, Clamp = 0, Repeat = 1, Mirrored = 2, ClampToEdge = 3 };

// The fields of the renderer's material definition a settings block reads.
struct MaterialDefinition {
    uint8_t threeTextures = 0;
    float specular = 0.0f;
    uint32_t emissiveColour = 0;  // 0xRRGGBB
    float emissiveScale = 1.0f;
    float fresnelExponent = 0.0f;
    float nonMetalSpecular = 0.0f;
    float uvSpeedU = 0.0f;
    float uvSpeedV = 0.0f;
    float specularScale = 1.0f;
    float normalScale = 1.0f;
    float refraction = 0.0f;
    TextureWrap wrapS = TextureWrap::Clamp;
    TextureWrap wrapT = TextureWrap::Clamp;
};

// The renderer's definitions by material id, with a default record; an
// absent record has present == false.
struct MaterialDefinitionTable {
    struct Record {
        bool present = false;
        MaterialDefinition definition;
    };
    std::vector<Record> records;
    Record defaultRecord;

    // The id's record, else the default one; null with an empty table or
    // when neither is present.
    const MaterialDefinition* Find(int32_t id) const;
};

struct MaterialSettingsBlock {
    static constexpr int kWords = 9;
    uint8_t texels[kWords * 4] = {};
    bool threeTextures = false;
    bool positionsSet = false;

    // Nine zero words, then every word of the definition's layout except
    // the positions, sizes and high bits.
    void FromDefinition(const MaterialDefinition* definition);
    // Texture positions and sizes in cells, OR-ed into the words; the
    // two-texture layout ignores the third role.
    void SetTexturePositions(const int32_t x[3], const int32_t y[3], const uint32_t sizes[3]);

    uint8_t* Word(int i) { return texels + i * 4; }
    const uint8_t* Word(int i) const { return texels + i * 4; }
};

}  // namespace kel
