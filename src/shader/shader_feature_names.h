// The 96 shader feature bits as the shader texts see them: bit n is written
// as "#define <name n>" in front of a program's files. Two 64-bit words, bits
// 0-63 in the first.
#pragma once

#include <cstdint>

#include "core/containers/bit_set.h"

namespace kel {

constexpr int kShaderFeatureCount = 96;

extern const char* const kShaderFeatureNames[kShaderFeatureCount];

struct ShaderFeatureBits {
    uint64_t words[2] = {0, 0};

    bool Has(int bit) const { return bit >= 0 && bit < kShaderFeatureCount && (words[bit / 64] >> (bit % 64)) & 1u; }
    ShaderFeatureBits& Set(int bit) {
        if (bit >= 0 && bit < kShaderFeatureCount) SetBit64(words, static_cast<uint32_t>(bit));
        return *this;
    }
};

}  // namespace kel
