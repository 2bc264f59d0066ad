// What the engine's tests share: a client that keeps the error reports, and
// scripts built straight from opcode and operand lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/memory/shared_block.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_definition.h"
#include "script/script_manager.h"

namespace kel::script_test {

// Keeps every report, with the trace's frame count.
template <typename Base>
class Recording : public Base {
public:
    struct Report {
        std::string text;
        int32_t frames;
    };
    void ReportError(const char* text, const BacktraceRecord* trace) override {
        reports.push_back({text, trace ? trace->count : 0});
    }
    std::vector<Report> reports;
};
using RecordingClient = Recording<ScriptClient>;
// Scripts from the registry's copy of the scripts archive.
using RegistryRecordingClient = Recording<RegistryScriptClient>;

struct Instruction {
    uint16_t opcode;
    int32_t operand = 0;
};

// A script of these instructions; counts are int, string and long locals.
inline SharedRef<ScriptDefinition> MakeScript(uint32_t id, std::initializer_list<Instruction> code,
                                              int32_t intLocals = 0, int32_t stringLocals = 0,
                                              int32_t longLocals = 0) {
    SharedRef<ScriptDefinition> script = MakeShared<ScriptDefinition>();
    script->scriptId = id;
    for (const Instruction& i : code) {
        script->opcodes.push_back(i.opcode);
        script->operands.push_back(i.operand);
    }
    script->intLocalCount = intLocals;
    script->stringLocalCount = stringLocals;
    script->longLocalCount = longLocals;
    return script;
}

// Bytes written out by hand in the tests, big-endian, appended in order.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& U8(uint32_t v) {
        data.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& U16(uint32_t v) { return U8(v >> 8).U8(v); }
    Bytes& U32(uint32_t v) { return U16(v >> 16).U16(v); }
    Bytes& Text(const char* s) {
        while (*s) U8(static_cast<uint8_t>(*s++));
        return U8(0);
    }
    Bytes& Raw(std::initializer_list<uint8_t> bytes) {
        data.insert(data.end(), bytes);
        return *this;
    }
};

}  // namespace kel::script_test
