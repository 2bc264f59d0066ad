// Script files from outside: a group of the scripts archive must decode or
// fail cleanly, and a decoded script must only hold what the interpreter can
// index: opcodes inside the table, one operand per opcode, constants under
// instruction indexes.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "script/script_decoder.h"
#include "script/script_definition.h"
#include "script/script_opcode_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        // The damaged-script log lines would only slow the run down.
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        kel::ScriptOpcodeTable::Fill();
        return true;
    }();
    (void)ready;
    kel::ByteBuffer group(size);
    if (size != 0) group.WriteBytes(data, size);
    group.SetPosition(0);
    kel::ScriptDefinition script;
    if (kel::DecodeScript(script, group, nullptr) != kel::LoadStatus::kReady) return 0;
    if (script.opcodes.size() != script.operands.size()) __builtin_trap();
    for (uint16_t opcode : script.opcodes)
        if (opcode >= kel::ScriptOpcodeTable::kCount) __builtin_trap();
    for (const auto& node : script.constants)
        if (node.key >= script.opcodes.size()) __builtin_trap();
    return 0;
}
