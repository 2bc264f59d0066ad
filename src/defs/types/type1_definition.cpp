// The type 1 decoder.
#include "defs/types/type1_definition.h"

#include "defs/types/record_fields.h"

namespace kel {

// Each call applies one opcode, leaving the buffer just past any operand it takes; fields without
// an opcode keep their defaults.
LoadStatus Type1Definition::DecodeOpcode(ByteBuffer& in, uint8_t op) {
    switch (op) {
        case 1:
            RequireRecordBytes(in, 3, "type 1 opcode 1");
            in.SetPosition(in.Position() + 3);
            legacyValue = 0;
            break;
        case 2: refId = ReadU16Id(in); break;
        // Fixed point in 1/128 steps: 128 gives the default 1.0, 192 gives 1.5.
        case 3: scale = static_cast<float>(in.ReadU16() * 0.0078125); break;
        case 4: primaryFlag = false; break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
