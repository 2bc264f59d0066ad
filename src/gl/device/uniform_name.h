// The descriptor every shader input setter takes: the name, its 32-bit FNV-1a
// hash, and for attributes the data type, normalisation and semantic. Made
// once (as a static or in the renderer's input table) so that a location or
// block-index lookup never hashes the text again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kel {

constexpr uint32_t kFnv1aOffsetBasis = 2166136261u;
constexpr uint32_t kFnv1aPrime = 16777619u;

// FNV-1a (exclusive-or each byte, then multiply) over `length` bytes: the
// hash of shader input and block names, the key of the per-program caches.
constexpr uint32_t Fnv1aHash32(const char* text, size_t length) {
    uint32_t hash = kFnv1aOffsetBasis;
    for (size_t i = 0; i < length; ++i) {
        hash ^= static_cast<uint8_t>(text[i]);
        hash *= kFnv1aPrime;
    }
    return hash;
}

// Vertex and uniform data-type codes (component type and count).
enum ShaderDataType : uint32_t {
    kDataFloat = 0,
    kDataFloat2 = 1,
    kDataFloat3 = 2,
    kDataFloat4 = 3,
    kDataUint = 4,
    kDataByte1 = 5,
    kDataByte4 = 8,
    kDataUbyte1 = 9,
    // Uniform integers, samplers and booleans.
    kDataInteger = 9,
    kDataUbyte4 = 12,
    kDataShort1 = 13,
    kDataShort4 = 16,
    kDataUshort1 = 17,
    kDataUshort4 = 20,
    kDataUbyte4b = 21,
    kDataShort2b = 22,
    kDataShort4b = 23,
    kDataUshort2b = 24,
    kDataUshort4b = 25,
    kDataHalf2 = 26,
    kDataHalf4 = 27,
    kDataMat3 = 28,
    kDataMat4 = 29,
    kDataUint1 = 30,
    kDataUint3 = 32,
};

// Attribute semantics (the numbers of `VertexElement::semantic`); every
// uniform carries kInputGeneric.
enum ShaderInputSemantic : uint32_t {
    kInputPosition = 0,
    kInputNormal = 3,
    kInputTexCoord = 5,
    kInputTangent = 6,
    kInputColour = 10,
    kInputGeneric = 14,
    // The attribute array stays disabled.
    kInputDisabled = 15,
};

struct UniformName {
    constexpr explicit UniformName(const char* name, uint32_t type = kDataFloat4, bool normalise = false,
                                   uint32_t meaning = kInputGeneric, uint32_t meaningIndex = 0)
        : text(name),
          hash(Fnv1aHash32(name, std::char_traits<char>::length(name))),
          dataType(type),
          normalised(normalise ? 1 : 0),
          semantic(meaning),
          semanticIndex(meaningIndex) {}

    const char* text;
    // Zero-extended: the location cache's key.
    uint64_t hash;
    uint32_t dataType;
    uint8_t normalised;
    uint32_t semantic;
    uint32_t semanticIndex;
};

}  // namespace kel
