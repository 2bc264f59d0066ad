// A bench for single instructions: a script of given opcodes and operands
// bound to a state, stacks filled by hand, and one handler called at a chosen
// instruction, the way the interpreter calls it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/shared_block.h"
#include "script/script_client.h"
#include "script/script_definition.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script/script_value.h"

namespace kel::test {

struct InstructionBench {
    InstructionBench() {
        if (!ScriptOpcodeTable::Filled()) ScriptOpcodeTable::Fill();
        state = std::make_unique<ScriptState>();
        Load({{0, 0}});
    }

    // Makes a script of (opcode, operand) pairs the running one, at pc 0.
    void Load(std::initializer_list<std::pair<uint16_t, int32_t>> instructions, int32_t intLocals = 4,
              int32_t valueLocals = 4, int32_t longLocals = 4) {
        script = MakeShared<ScriptDefinition>();
        for (const auto& [op, operand] : instructions) {
            script->opcodes.push_back(op);
            script->operands.push_back(operand);
        }
        script->intLocalCount = intLocals;
        script->stringLocalCount = valueLocals;
        script->longLocalCount = longLocals;
        state->Bind(script);
        state->pc = 0;
    }

    // Runs opcode `op` with `operand` as the instruction at pc.
    ScriptStatus* Run(uint16_t op, int32_t operand = 0) {
        script->opcodes[static_cast<size_t>(state->pc)] = op;
        script->operands[static_cast<size_t>(state->pc)] = operand;
        return RunHere();
    }
    // Runs the loaded instruction at the current pc, keeping the state's binding.
    ScriptStatus* RunHere() {
        const int32_t pc = state->pc;
        const ScriptOpcodeEntry& entry = ScriptOpcodeTable::At(state->Script()->opcodes[static_cast<size_t>(pc)]);
        state->secondary = state->Operand() == 1;
        return entry.handler(client, *state);
    }
    ScriptStatus* RunAt(int32_t pc) {
        state->pc = pc;
        return RunHere();
    }

    void Ints(std::initializer_list<int32_t> values) {
        state->intStack.Clear();
        for (int32_t v : values) state->intStack.Push(v);
    }
    void Longs(std::initializer_list<int64_t> values) {
        state->longStack.Clear();
        for (int64_t v : values) state->longStack.Push(v);
    }
    void Strings(std::initializer_list<std::string> values) {
        state->valueStack.Clear();
        for (const std::string& v : values) state->valueStack.Push(Text(v));
    }
    static ScriptValue Text(const std::string& v) { return ScriptStringValue(v.data(), v.data() + v.size()); }

    std::vector<int32_t> IntStack() const {
        std::vector<int32_t> out;
        for (uint32_t i = 0; i < state->intStack.Depth(); ++i) out.push_back(state->intStack.At(i));
        return out;
    }
    std::vector<int64_t> LongStack() const {
        std::vector<int64_t> out;
        for (uint32_t i = 0; i < state->longStack.Depth(); ++i) out.push_back(state->longStack.At(i));
        return out;
    }
    // The value stack as texts; a value of another kind shows its kind.
    std::vector<std::string> StringStack() const {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < state->valueStack.Depth(); ++i) out.push_back(Describe(state->valueStack.At(i)));
        return out;
    }
    static std::string Describe(const ScriptValue& v) {
        if (IsScriptString(v)) return std::string(v.AsString().Begin(), v.AsString().Length());
        if (v.TypeNumber() == AnyValueTypeIdPosition()) {
            const AnyValuePosition p = v.AsPosition();
            return "position " + std::to_string(p.level) + " " + std::to_string(p.x) + " " + std::to_string(p.y) +
                   " " + std::to_string(p.z);
        }
        if (IsScriptInt(v)) return "int " + std::to_string(v.AsInt());
        return "(other)";
    }

    // Serves the scripts archive from a registry, for the call instructions.
    RegistryScriptClient client;
    std::unique_ptr<ScriptState> state;
    SharedRef<ScriptDefinition> script;
};

inline bool Ok(ScriptStatus* s) { return s == ScriptStatus::Next; }
inline bool Failed(ScriptStatus* s) { return s == ScriptStatus::Error; }

}  // namespace kel::test
