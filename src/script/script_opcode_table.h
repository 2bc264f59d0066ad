// The one table from opcode number to the code that runs it and to the width
// of its operand in the script file. The decoder reads the widths, the
// interpreter the handlers. It lives in static storage and is filled by the
// script manager's constructor: every slot first gets its number and its
// width, with no handler, then each family of handlers installs its own. An
// opcode installed twice is a build fault and throws.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kel {

class ScriptClient;
class ScriptState;
struct ScriptStatus;

using ScriptHandler = ScriptStatus* (*)(ScriptClient& client, ScriptState& state);

// How an opcode's operand is written in the script file.
enum class OperandEncoding : uint8_t {
    kByte = 0,      // one unsigned byte
    kInt = 1,       // a big-endian 4-byte signed integer
    kConstant = 2,  // 1264: type byte, then an int, a long, a string or nothing
    kVariable = 3,  // 125, 447: domain code, u16 variable id, operand byte
    kVarpbit = 4,   // 439, 753: u16 varpbit id, operand byte
};

struct ScriptOpcodeEntry {
    ScriptHandler handler = nullptr;
    // Equal to the slot's index once filled; 65535 before.
    uint16_t opcode = 65535;
    // The plain operand is 4 bytes (set for the 38 opcodes of kIntOperandOpcodes).
    uint8_t hasIntOperand = 0;
    OperandEncoding encoding = OperandEncoding::kByte;
    // What the instruction family installed; the interpreter runs its own
    // inline form of a core instruction only while `handler` is still this.
    ScriptHandler installed = nullptr;
};

// What an instruction family is given to register its handlers.
class ScriptOpcodeInstaller {
public:
    // An opcode out of range or with a handler of its own already is raised
    // through the diagnostic sink (a KelException under the application's
    // sink) and nothing is installed.
    void Install(uint16_t opcode, ScriptHandler handler);
};

// An instruction family: installs its handlers.
using ScriptFamilyInstaller = void (*)(ScriptOpcodeInstaller& installer);

class ScriptOpcodeTable {
public:
    static constexpr uint32_t kCount = 1432;

    // The 38 opcodes whose plain operand is a 4-byte integer, the five with
    // encodings of their own among them; every other opcode has one byte.
    static constexpr std::array<uint16_t, 38> kIntOperandOpcodes = {
        11,  125, 138, 147, 216, 274, 350, 376,  409,  420,  438,  439,  447,  482,  513,  574,  691,  709,  753,
        780, 811, 853, 857, 871, 874, 952, 969, 1007, 1066, 1160, 1170, 1206, 1264, 1269, 1304, 1350, 1368, 1406};

    // Fills every slot: numbers, widths, no handler, then the
    // engine's instruction families and the `extra` families of upper layers
    // in order. Main thread, before the first script decodes or runs.
    static void Fill(std::span<const ScriptFamilyInstaller> extra = {});

    static const ScriptOpcodeEntry& At(uint32_t opcode) { return entries_[opcode]; }
    static bool Filled() { return filled_; }
    // Changes whenever a handler does: pre-decoded programs made before are stale.
    static uint32_t Generation() { return generation_; }
    // No family filled the slot: the interpreter answers it with NoHandler.
    // Once every family is in, no slot is left so.
    static bool IsStandIn(ScriptHandler handler);

private:
    friend class ScriptOpcodeInstaller;
    friend class ScopedScriptHandler;
    static std::array<ScriptOpcodeEntry, kCount> entries_;
    static bool filled_;
    static uint32_t generation_;
};

// Tests: puts a handler of their own in one slot while the object lives.
class ScopedScriptHandler {
public:
    ScopedScriptHandler(uint16_t opcode, ScriptHandler handler)
        : opcode_(opcode), saved_(ScriptOpcodeTable::entries_[opcode].handler) {
        ScriptOpcodeTable::entries_[opcode].handler = handler;
        ++ScriptOpcodeTable::generation_;
    }
    ~ScopedScriptHandler() {
        ScriptOpcodeTable::entries_[opcode_].handler = saved_;
        ++ScriptOpcodeTable::generation_;
    }
    ScopedScriptHandler(const ScopedScriptHandler&) = delete;
    ScopedScriptHandler& operator=(const ScopedScriptHandler&) = delete;

private:
    uint16_t opcode_;
    ScriptHandler saved_;
};

}  // namespace kel
