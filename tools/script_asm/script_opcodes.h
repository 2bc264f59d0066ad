// The assembler's view of the instruction set: which opcodes carry a 4-byte
// operand in a script file, and the readable names of the instructions that
// have one. Every other opcode is written as opN with its raw operand.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kel::scriptasm {

inline constexpr uint16_t kOpcodeCount = 1432;

// Opcodes whose operand has a layout of its own in the file.
inline constexpr uint16_t kOpPushConstant = 1264;
inline constexpr uint16_t kOpPushVar = 447;
inline constexpr uint16_t kOpPopVar = 125;
inline constexpr uint16_t kOpPushVarpbit = 753;
inline constexpr uint16_t kOpPopVarpbit = 439;
inline constexpr uint16_t kOpSwitch = 438;
inline constexpr uint16_t kOpDefineArray = 1206;

// What the text form of an instruction's operand is.
enum class OperandKind : uint8_t {
    Byte,      // optional number 0..255
    Int,       // number
    Jump,      // label or relative number
    IntLocal,  // local name or index
    ValueLocal,
    LongLocal,
    Switch,    // inline cases or #table
    Constant,  // int|long|string|type
    Var,       // domain:id or .var name, then optional operand byte
    Varpbit,   // id or .varpbit name, then optional operand byte
    Array,     // array number and element type
};

// True for the opcodes whose plain operand is a big-endian int32.
bool HasIntOperand(uint16_t opcode);

OperandKind OperandKindOf(uint16_t opcode);

// The readable name of an opcode, or empty when it has none.
std::string_view OpcodeName(uint16_t opcode);

// The opcode of a readable name, or of "opN".
std::optional<uint16_t> OpcodeOfName(std::string_view name);

}  // namespace kel::scriptasm
