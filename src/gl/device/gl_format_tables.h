// Constant tables from the program's texture formats, sampler filter modes and
// vertex element formats to GL enumerants, and the byte patterns the texture
// atlas fills images with. Callers pass indexes in range; nothing is checked.
#pragma once

#include <cstdint>

namespace kel {

struct TextureFormatEntry {
    uint32_t internalFormat;
    uint32_t pixelFormat;
    uint32_t pixelType;
    uint32_t storageFormat;  // 0: immutable storage uses internalFormat too
};

struct SamplerFilterEntry {
    uint32_t minFilter;
    uint32_t magFilter;
    uint32_t compareMode;
};

// A matrix format spans one attribute location per column; componentCount is
// what one column (one glVertexAttribPointer) carries.
struct VertexFormatEntry {
    uint32_t componentType;
    uint32_t componentCount;
    uint32_t attributeType;
    uint32_t columns;
    uint32_t byteSize;  // of the whole element, every column
};

struct TextureFillPattern {
    uint8_t size;
    uint8_t bytes[16];
};

constexpr int kTextureFormatCount = 33;
constexpr int kSamplerFilterCount = 17;
constexpr int kSamplerFilterDefault = 7;
constexpr int kVertexFormatCount = 34;
constexpr int kFillPatternFamilies = 6;
constexpr int kFillContentKinds = 5;

extern const TextureFormatEntry TextureFormatTable[kTextureFormatCount];
extern const SamplerFilterEntry SamplerFilterTable[kSamplerFilterCount];
extern const VertexFormatEntry VertexFormatTable[kVertexFormatCount];
extern const TextureFillPattern TextureFillPatterns[kFillPatternFamilies][kFillContentKinds];

// The sized format for immutable storage of a texture format.
uint32_t TextureStorageFormat(int formatId);
// A single-level texture cannot sample between mip levels.
uint32_t MinFilterWithoutMipmaps(uint32_t minFilter);

}  // namespace kel
