// The spot effect record.
#include "defs/types/records/spot_effect_definition.h"

#include "defs/types/records/record_utilities.h"

namespace kel {

// Fills a spot effect from its opcodes, one per call, converting fixed-point scales, degrees and a
// signed lightness as it reads. Opcodes 9, 15 and 16 share one kind and value pair, so the last of
// them decides.
LoadStatus SpotEffectDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: model = in.ReadBigSmart(); break;
        case 2: animation = in.ReadBigSmart(); break;
        case 4: scaleHorizontal = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 5: scaleVertical = static_cast<float>(in.ReadU16()) / 128.0f; break;
        // Degrees to radians: 90 gives about 1.5708.
        case 6: rotation = static_cast<float>(in.ReadU16()) * 0.017453292f; break;
        // The byte is signed around the default of 64: 0xF0 is -16 and gives 48.
        case 7: lightness = static_cast<int16_t>(static_cast<int8_t>(in.ReadU8()) + 64); break;
        // The operand is dropped but must be read, or the next opcode would start at the wrong
        // byte.
        case 8: in.ReadU8(); break;
        case 9:
            overrideKind = 3;
            overrideValue = 0x2020;
            break;
        case 10: restartOnRepeat = true; break;
        case 15:
            overrideKind = 3;
            overrideValue = in.ReadU16();
            break;
        case 16:
            overrideKind = 3;
            overrideValue = static_cast<int32_t>(in.ReadU32());
            break;
        case 40: ReadSubstitutions(in, recolourFind, recolourReplace); break;
        case 41: ReadSubstitutions(in, retextureFind, retextureReplace); break;
        case 44: case 45: in.ReadU16(); break;
        case 46: opcode46Flag = false; break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
