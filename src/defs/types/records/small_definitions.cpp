// The opcodes of the five short record types.
#include "defs/types/records/small_definitions.h"

#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

// Turns the opcodes of five record types into field values. Each DecodeOpcode call handles one
// opcode, reads its operands from the shared buffer and returns kReady; an opcode without a case
// reads nothing and leaves the record as it was. Where two opcodes write the same field, the later
// one in the record wins.
uint32_t FloorColour(ByteBuffer& in) {
    const uint32_t rgb = ReadRgb(in);
    // Magenta marks a floor without colour.
    return rgb == 0xFF00FF ? 0 : QuantizeRgbToHslPalette(rgb);
}

}  // namespace

LoadStatus FloorDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: colour = FloorColour(in); break;
        case 2: texture = in.ReadU8(); break;
        case 3: {
            const uint16_t v = in.ReadU16();
            // 0xFFFF becomes -1, the same as the field's default; opcode 2 has no such value, so
            // its byte 255 stays texture 255.
            texture = v == 0xFFFF ? -1 : v;
            break;
        }
        case 7: blendColour = FloorColour(in); break;
        // Fixed point with 128 as one: an operand of 64 gives 0.5.
        case 9: textureScale = static_cast<float>(in.ReadU16()) / 128.0f; break;
        case 10: flag10 = false; break;
        case 11: setting11 = in.ReadU8(); break;
        case 12: flag12 = true; break;
        case 13: rgb = static_cast<int32_t>(ReadRgb(in)); break;
        case 14: setting14 = in.ReadU8() * 4; break;
        case 16: setting16 = in.ReadU8(); break;
        case 20: setting20 = in.ReadU16(); break;
        case 21: flag21 = in.ReadU8() != 0; break;
        case 22: setting22 = in.ReadU16(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

LoadStatus InventoryDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode == 2) {
        size = in.ReadU16();
    } else if (opcode == 4) {
        const uint32_t n = ReadCountU8(in, 4, "stock list");
        // Holds the count as read, so a key listed twice counts twice here but has one entry in
        // the table.
        stockCount = static_cast<int32_t>(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint16_t key = in.ReadU16();
            const uint16_t amount = in.ReadU16();
            auto found = stock.FindOrInsert(key);
            // Key and amount are both read before this test, so the buffer stays in step when no
            // node is had. A repeated key keeps its last amount.
            if (found.node) found.node->value = amount;
        }
    }
    return LoadStatus::kReady;
}

LoadStatus ParamSetDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode == 249) ParamMap::ReadList(*this, in);
    return LoadStatus::kReady;
}

LoadStatus CursorDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    if (opcode == 1) {
        sprite = in.ReadBigSmart();
    } else if (opcode == 2) {
        hotspotX = in.ReadU8();
        hotspotY = in.ReadU8();
    }
    return LoadStatus::kReady;
}

LoadStatus MapMarkerDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: sprite = in.ReadBigSmart(); break;
        case 2: rgb = static_cast<int32_t>(ReadRgb(in)); break;
        case 3: sizeToScenery = true; break;
        // Takes back a sprite set by an earlier opcode 1.
        case 4: sprite = -1; break;
        case 5: flag5 = true; break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
