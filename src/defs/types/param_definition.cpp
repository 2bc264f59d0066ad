// The parameter record's opcodes.
#include "defs/types/param_definition.h"

namespace kel {

// Fills one field per opcode; the value type comes by character (opcode 1) or by id (opcode 101),
// and the later one in the record wins.
LoadStatus ParamDefinition::DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) {
    switch (opcode) {
        case 1: type = ScriptVarType::FindByChar(buffer.ReadU8()); break;
        case 2: defaultInt = static_cast<int32_t>(buffer.ReadU32()); break;
        case 4: gated = 0; break;
        case 5: buffer.ReadPooledString(defaultString); break;
        case 101: type = ScriptVarType::FindById(buffer.ReadSmart()); break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
