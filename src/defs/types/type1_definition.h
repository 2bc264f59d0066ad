// Type 1 definitions: a small record with one id, a scale and two flags.
#pragma once

#include <cstdint>

#include "defs/registry/object/definition.h"

namespace kel {

class Type1Definition final : public Definition {
public:
    static constexpr int32_t kType = 1;
    static constexpr int32_t kPoolCapacity = 128;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;

    int32_t legacyValue = 0;  // opcode 1 skips its operand and stores 0
    int32_t refId = -1;
    float scale = 1.0f;
    bool primaryFlag = true;
    bool secondaryFlag = true;  // no opcode changes it
};

}  // namespace kel
