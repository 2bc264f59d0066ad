// The actor overlay and label records.
#include "defs/types/records/actor_overlay_definitions.h"

#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

// Decodes overlay and label records one opcode at a time and picks the label a variant value
// stands for. The opcode is already read when it arrives, so a case must consume exactly its own
// operands or the next read starts in the wrong place. Ids stored in 16 bits pass through Id16,
// which turns 0xFFFF into the -1 that the fields use for none.
int32_t Id16(uint16_t v) {
    return v == 0xFFFF ? -1 : v;
}

// The cast brings back the sign: 0xFFFE becomes -2, where the plain read would give 65534.
int32_t S16(ByteBuffer& in) {
    return static_cast<int16_t>(in.ReadU16());
}

}  // namespace

LoadStatus ActorOverlayDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        // Neither value is kept, but the two bytes must still be consumed.
        case 1: case 6: in.ReadU16(); break;
        case 2: order = in.ReadU8(); break;
        case 3: setting3 = in.ReadU8(); break;
        // Shares its field with opcode 11 and has no operand; whichever of the two comes last in
        // the record stands.
        case 4: setting11 = 0; break;
        case 5: setting5 = in.ReadU16(); break;
        case 7: spriteA = in.ReadBigSmart(); break;
        case 8: spriteB = in.ReadBigSmart(); break;
        case 9: spriteC = in.ReadBigSmart(); break;
        case 10: spriteD = in.ReadBigSmart(); break;
        case 11: setting11 = in.ReadU16(); break;
        case 12: spriteE = in.ReadBigSmart(); break;
        case 13: spriteF = in.ReadBigSmart(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

LoadStatus ActorLabelDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: sprite1 = in.ReadBigSmart(); break;
        case 2:
            colour = ReadRgb(in);
            hasColour = true;
            break;
        case 3: sprite3 = in.ReadBigSmart(); break;
        case 4: sprite4 = in.ReadBigSmart(); break;
        case 5: sprite5 = in.ReadBigSmart(); break;
        case 6: sprite6 = in.ReadBigSmart(); break;
        case 7: offset7 = S16(in); break;
        case 8: text = ReadFlaggedText(in); break;
        case 9: setting9 = in.ReadU16(); break;
        case 10: offset10 = S16(in); break;
        case 11: setting14 = 0; break;
        case 12: setting12 = in.ReadU8(); break;
        case 13: offset13 = S16(in); break;
        case 14: setting14 = in.ReadU16(); break;
        case 16:
            offset16a = S16(in);
            offset16b = S16(in);
            break;
        case 17:
        case 18: {
            variantBit = Id16(in.ReadU16());
            variantVar = Id16(in.ReadU16());
            // Opcode 18 stores its default ahead of the count, so it is read here although it goes
            // last in the list.
            const int32_t fallback = opcode == 18 ? Id16(in.ReadU16()) : -1;
            const uint32_t n = ReadCountU8(in, 0, "label variants");
            // The count byte is one less than the ids that follow: 2 means three ids in six bytes,
            // and a list of four with the default at its end.
            RequireEntries(in, n + 1, 2, "label variants");
            variants.assign(n + 2, -1);
            for (uint32_t i = 0; i <= n; ++i) variants[i] = Id16(in.ReadU16());
            variants[n + 1] = fallback;
            break;
        }
        case 19: setting19 = S16(in); break;
        case 20: setting20 = S16(in); break;
        default: break;
    }
    return LoadStatus::kReady;
}

int32_t ActorLabelDefinition::VariantFor(int64_t v) const {
    const int64_t c = static_cast<int64_t>(variants.size());
    if (c == 0) return -1;
    // The last entry is the default, not a choice. With {10, 11, 12, -1}, values 0 to 2 pick 10 to
    // 12; 3, larger values and negatives give -1.
    if (v >= 0 && v < c - 1) return variants[static_cast<size_t>(v)];
    return variants.back();
}

}  // namespace kel
