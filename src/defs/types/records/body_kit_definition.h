// Body kits (type 3): one interchangeable part of a character's look, its
// models, head-view models, colour and material substitutions and the slot
// tables of its two masks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

class BodyKitDefinition final : public Definition {
public:
    static constexpr int32_t kType = 3;
    static constexpr int32_t kPoolCapacity = 32;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    // Entry k: -1 when bit k of `mask` is clear, else the count of set bits below it.
    static std::vector<int32_t> MaskTable(uint16_t mask);

    int32_t bodyPart = -1;
    std::vector<int32_t> models;
    std::array<int32_t, 5> headModels{-1, -1, -1, -1, -1};
    std::vector<uint16_t> recolourFind, recolourReplace;
    std::vector<int32_t> recolourSlots;
    std::vector<uint16_t> retextureFind, retextureReplace;
    std::vector<int32_t> retextureSlots;
    bool kitFlag = false;
};

}  // namespace kel
