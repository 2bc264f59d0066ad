// What a composite model build makes: the part model files in part order, how
// each part is moved, scaled and recoloured, and what the whole result gets.
// Requesters fill it after the build's resource is made and before it is
// submitted; from then on the build's job owns it under `lock`.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "core/containers/zero_array.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class Model;
struct MaterialRecordTable;
class TextureAtlasSet;

// A list of 16-bit arrays whose assignment copies element by element.
struct U16ArrayList {
    std::vector<U16Array> items;

    // New storage only when the counts differ; then every element with
    // U16Array::Assign. Assigning a list to itself does nothing.
    void Assign(const U16ArrayList& other);
    size_t Size() const { return items.size(); }
    bool Empty() const { return items.empty(); }
    U16Array& operator[](size_t i) { return items[i]; }
    const U16Array& operator[](size_t i) const { return items[i]; }
};

// The same one level up: per slot, a list of palettes.
struct U16ArrayListList {
    std::vector<U16ArrayList> items;

    void Assign(const U16ArrayListList& other);
    size_t Size() const { return items.size(); }
    bool Empty() const { return items.empty(); }
    U16ArrayList& operator[](size_t i) { return items[i]; }
    const U16ArrayList& operator[](size_t i) const { return items[i]; }
};

struct Float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Threads: written by the requester on the main thread before the build is
// submitted; read by the build's job on an asset worker while it holds
// `lock`; the resource's cancel only tries the lock.
class ModelBuildParams {
public:
    // A kit set has exactly this many slots whenever it is not empty.
    static constexpr size_t kKitSlots = 10;

    ModelBuildParams() = default;
    ModelBuildParams(const ModelBuildParams&) = delete;
    ModelBuildParams& operator=(const ModelBuildParams&) = delete;

    // Replacement colours from an instance override: the build then
    // recolours even when the definition has a colour palette. The only
    // operation that ever sets `recolourOverride`.
    void SetRecolours(const U16Array& find, const U16Array& replace);
    // Copies the kit colour set (AssignLists2) or the kit texture set
    // (AssignLists): the chosen palette index per slot, per slot the values
    // to find, per slot and found value the palette of replacements.
    void AssignLists2(const ByteArray& indices, const U16ArrayList& find, const U16ArrayListList& palettes);
    void AssignLists(const ByteArray& indices, const U16ArrayList& find, const U16ArrayListList& palettes);

    TextureAtlasSet* textures = nullptr;
    const MaterialRecordTable* materials = nullptr;
    std::mutex lock;
    std::vector<SharedRef<ByteBuffer>> partFiles;
    std::vector<float> partScales;
    std::vector<Float3> partRotations;  // radians about Y, X and Z
    std::vector<Float3> partOffsets;
    Float3 finalOffset;
    std::vector<Float3> partPostOffsets;
    uint8_t mirror = 0;
    Float3 scale{1.0f, 1.0f, 1.0f};
    uint8_t recolourOverride = 0;
    U16Array recolourFind;
    U16Array recolourReplace;
    ByteArray recolourPalette;
    U16Array retextureFind;  // 0xFFFF stands for no material
    U16Array retextureReplace;
    ByteArray kitColourIndices;
    U16ArrayList kitColourFind;
    U16ArrayListList kitColourPalettes;
    ByteArray kitTextureIndices;
    U16ArrayList kitTextureFind;
    U16ArrayListList kitTexturePalettes;
    uint16_t lightness = 0;  // out of 128; 0 = none
    // Scales by `lightness` even when it is 0: a spot effect's colour value
    // applies whatever it is.
    uint8_t lightnessAtZero = 0;
    int8_t tintHue = -1;
    int8_t tintSaturation = -1;
    int8_t tintLightness = -1;
    uint8_t tintAmount = 0;  // out of 128; 0 = no tint
    uint8_t mergeMeshes = 0;
    uint8_t meshFlag = 0;  // smooth normals on every mesh; scenery sets it with its opcode-22 flag
    uint8_t preferUncompressed = 0;
    // Set by the item builds; no step of the composite build reads it.
    uint8_t itemFlag = 0;
    uint8_t textureRequestFlag = 0;
    int32_t modelId = -1;
    uint8_t targetLevel = 0;
    SharedRef<Model> model;
};

// Records are taken from this pool, the heap beyond it.
using ModelBuildParamsPool = SharedObjectPool<ModelBuildParams, 2048>;

// Copies a definition's 16-bit list into a build array.
void AssignU16(U16Array& to, std::span<const uint16_t> from);
void AssignBytes(ByteArray& to, std::span<const uint8_t> from);

}  // namespace kel
