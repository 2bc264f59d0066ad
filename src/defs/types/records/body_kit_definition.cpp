// The body kit record.
#include "defs/types/records/body_kit_definition.h"

#include "defs/types/records/record_utilities.h"

namespace kel {

// Decodes a body kit and expands its two slot masks into tables indexed by bit number. A table
// ends at the highest set bit, so readers must check its length before indexing: mask 0x000A gives
// {-1, 0, -1, 1}, and a zero mask gives an empty table.
std::vector<int32_t> BodyKitDefinition::MaskTable(uint16_t mask) {
    std::vector<int32_t> table;
    if (mask == 0) return table;
    // __builtin_clz is undefined for 0, hence the return above. For 0x000A it counts 28 zeros, so
    // top is 3.
    const int top = 31 - __builtin_clz(mask);
    table.assign(static_cast<size_t>(top + 1), -1);
    int32_t below = 0;
    for (int k = 0; k <= top; ++k)
        if (mask & (1u << k)) table[k] = below++;
    return table;
}

LoadStatus BodyKitDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: bodyPart = in.ReadU8(); break;
        case 2: {
            const uint32_t n = ReadCountU8(in, 2, "model list");
            models.assign(n, -1);
            for (uint32_t i = 0; i < n; ++i) models[i] = in.ReadBigSmart();
            break;
        }
        case 3: kitFlag = true; break;
        case 40: ReadSubstitutions(in, recolourFind, recolourReplace); break;
        case 41: ReadSubstitutions(in, retextureFind, retextureReplace); break;
        case 44: recolourSlots = MaskTable(in.ReadU16()); break;
        case 45: retextureSlots = MaskTable(in.ReadU16()); break;
        // The opcode picks the entry, 60 to 64 giving 0 to 4, which is exactly the array's range.
        case 60: case 61: case 62: case 63: case 64: headModels[opcode - 60] = in.ReadBigSmart(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
