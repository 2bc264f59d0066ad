// The 96-bit key of a program variant: bit n is bit n mod 64 of word n / 64,
// and bits 96 to 127 of the second word stay clear. Passed by value; it is the
// shader library's feature bits with the set operations the renderer needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "shader/shader_feature_names.h"

namespace kel {

struct ShaderFeatureSet : ShaderFeatureBits {
    static constexpr int kBits = kShaderFeatureCount;

    constexpr ShaderFeatureSet() = default;
    constexpr ShaderFeatureSet(const ShaderFeatureBits& bits) : ShaderFeatureBits(bits) {}  // NOLINT

    // Bit n for every byte n of the list below 96; larger numbers are skipped.
    static ShaderFeatureSet FromIndices(const uint8_t* list, size_t length);
    static ShaderFeatureSet FromIndices(std::initializer_list<uint8_t> list) {
        return FromIndices(list.begin(), list.size());
    }
    static ShaderFeatureSet Intersect(const ShaderFeatureBits& a, const ShaderFeatureBits& b) {
        ShaderFeatureSet out;
        out.words[0] = a.words[0] & b.words[0];
        out.words[1] = a.words[1] & b.words[1];
        return out;
    }
    static ShaderFeatureSet Union(const ShaderFeatureBits& a, const ShaderFeatureBits& b) {
        ShaderFeatureSet out;
        out.words[0] = a.words[0] | b.words[0];
        out.words[1] = a.words[1] | b.words[1];
        return out;
    }

    ShaderFeatureSet& Clear(int bit) {
        if (bit >= 0 && bit < kBits) words[bit / 64] &= ~(uint64_t{1} << (bit % 64));
        return *this;
    }
    bool Empty() const { return words[0] == 0 && words[1] == 0; }
    // The lowest set bit at or above `from`, or -1.
    int NextSet(int from) const;

    friend bool operator==(const ShaderFeatureSet& a, const ShaderFeatureSet& b) {
        return a.words[0] == b.words[0] && a.words[1] == b.words[1];
    }
};

}  // namespace kel
