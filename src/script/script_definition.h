// A decoded client script: one opcode and one operand per instruction, the
// constants and variable references some instructions carry (keyed by their
// instruction index), the local and argument counts and the switch tables.
// Built empty by the script cache and filled once by DecodeScript; read-only
// after that, shared by the cache and every run or call frame that uses it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/any_value.h"
#include "core/containers/hash_table.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/string.h"

namespace kel {

class Definition;

// What a constant-carrying instruction finds under its index.
struct ScriptConstant {
    enum Kind : int32_t { kLong = 0, kString = 1, kVariable = 3, kVarpbit = 4 };
    int32_t kind = kLong;
    // The long or the string of kinds 0 and 1.
    AnyValue value;
    // The variable or varpbit definition of kinds 3 and 4, resolved when the
    // script was decoded; empty when the registry had none then.
    SharedRef<Definition> reference;
};

// One instruction as the interpreter's loop runs it: made from the opcodes and
// operands when the script first runs. `kind` names the loop's inline form
// (or a combined form of several instructions starting here), `fallback` the
// form to take when a combined one cannot run whole; a, b, c are its operands.
struct ScriptFastOp {
    // The loop's own code for `kind`, set with it: a dispatch jumps there
    // without looking the kind up.
    void* label = nullptr;
    uint8_t kind = 0;
    uint8_t fallback = 0;
    uint16_t opcode = 0;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};

// Main thread only.
class ScriptDefinition {
public:
    // The instruction index is 16 bits wide in the constants map.
    static constexpr uint32_t kMaxInstructions = 65536;

    uint32_t scriptId = 0;
    String name;
    std::vector<uint16_t> opcodes;
    std::vector<int32_t> operands;
    HashTable<uint16_t, ScriptConstant> constants;
    int32_t intLocalCount = 0;
    int32_t stringLocalCount = 0;
    int32_t longLocalCount = 0;
    int32_t intArgumentCount = 0;
    int32_t stringArgumentCount = 0;
    int32_t longArgumentCount = 0;
    // Case value -> relative jump, one map per switch table.
    std::vector<HashTable<int32_t, int32_t>> switchTables;
    // The interpreter's pre-decoded form, one entry per instruction and one
    // past the end; made again when the opcode table's handlers change.
    mutable std::vector<ScriptFastOp> program;
    mutable uint32_t programGeneration = 0;

    int32_t InstructionCount() const { return static_cast<int32_t>(opcodes.size()); }
    // The constant stored for instruction `index`, or null.
    const ScriptConstant* ConstantAt(int32_t index) const {
        const auto* node = constants.Find(static_cast<uint16_t>(index));
        return node ? &node->value : nullptr;
    }
    // Switch table `n`, or null when the script has none of that number.
    const HashTable<int32_t, int32_t>* SwitchTable(int32_t n) const {
        if (n < 0 || static_cast<size_t>(n) >= switchTables.size()) return nullptr;
        return &switchTables[static_cast<size_t>(n)];
    }
};

// Decoded scripts come and go with the cache's ageing: their blocks come from
// this pool, and from the heap once it is full.
using ScriptDefinitionPool = SharedObjectPool<ScriptDefinition, 1024, struct ScriptDefinitionPoolTag>;

}  // namespace kel
