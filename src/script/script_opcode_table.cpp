// Filling the opcode table: the widths from the list in the header, then the
// instruction families.
#include "script/script_opcode_table.h"

#include <cstdio>

#include "platform/diagnostic_sink.h"
#include "script/instructions/instruction_families.h"
#include "script/script_status.h"

namespace kel {

std::array<ScriptOpcodeEntry, ScriptOpcodeTable::kCount> ScriptOpcodeTable::entries_;
bool ScriptOpcodeTable::filled_ = false;
uint32_t ScriptOpcodeTable::generation_ = 1;

namespace {

// The five special opcodes are matched first because they are also in kIntOperandOpcodes: 1264
// arrives with hasIntOperand true and still gets kConstant, while 11 falls to the default and gets
// kInt.
OperandEncoding EncodingOf(uint16_t opcode, bool hasIntOperand) {
    switch (opcode) {
    case 1264:
        return OperandEncoding::kConstant;
    case 125:
    case 447:
        return OperandEncoding::kVariable;
    case 439:
    case 753:
        return OperandEncoding::kVarpbit;
    default:
        return hasIntOperand ? OperandEncoding::kInt : OperandEncoding::kByte;
    }
}

// The engine's own families, in installation order.
constexpr ScriptFamilyInstaller kEngineFamilies[] = {
    InstallCoreInstructions,  InstallArithmeticInstructions, InstallStringInstructions,
    InstallMathsInstructions, InstallPositionInstructions,
    InstallEnumInstructions,  InstallDbInstructions,         InstallDefinitionParamInstructions,
    InstallDefinitionLookupInstructions, InstallTextInstructions, InstallChatInstructions,
    InstallChatPhraseInstructions, InstallAccountInstructions, InstallClientTextInstructions,
};

}  // namespace

bool ScriptOpcodeTable::IsStandIn(ScriptHandler handler) { return handler == nullptr; }

namespace {

// A family that installs wrongly is a program error: the application's sink
// makes it an exception; before the application the install is refused.
void RaiseInstallError(const char* what, uint16_t opcode) {
    char message[64];
    std::snprintf(message, sizeof message, "script opcode %u %s", static_cast<unsigned>(opcode), what);
    DiagnosticRaise(message, __FILE__, __LINE__);
}

}  // namespace

void ScriptOpcodeInstaller::Install(uint16_t opcode, ScriptHandler handler) {
    // Must come before the slot is referenced, since entries_ is indexed unchecked; 1431 is the
    // last opcode accepted.
    if (opcode >= ScriptOpcodeTable::kCount) return RaiseInstallError("is outside the table", opcode);
    if (handler == nullptr) return RaiseInstallError("installed without a handler", opcode);
    ScriptOpcodeEntry& entry = ScriptOpcodeTable::entries_[opcode];
    if (!ScriptOpcodeTable::IsStandIn(entry.handler)) return RaiseInstallError("is installed twice", opcode);
    entry.handler = handler;
    // ScopedScriptHandler changes only `handler`, so this second copy is what shows that a slot
    // has been overridden.
    entry.installed = handler;
    ++ScriptOpcodeTable::generation_;
}

void ScriptOpcodeTable::Fill(std::span<const ScriptFamilyInstaller> extra) {
    std::array<bool, kCount> wide{};
    // Indexed without a check: each listed opcode must stay below kCount (the highest now is 1406,
    // against 1432).
    for (uint16_t opcode : kIntOperandOpcodes) wide[opcode] = true;
    for (uint32_t i = 0; i < kCount; ++i) {
        const auto opcode = static_cast<uint16_t>(i);
        // Clearing both handlers lets Fill run again for another manager; otherwise every family
        // would hit the installed-twice check.
        entries_[i] = {nullptr, opcode, static_cast<uint8_t>(wide[i] ? 1 : 0), EncodingOf(opcode, wide[i]), nullptr};
    }
    ScriptOpcodeInstaller installer;
    for (ScriptFamilyInstaller family : kEngineFamilies) family(installer);
    // Extras come after the engine's families, so one that claims an engine opcode is the one
    // refused and the engine's handler stays.
    for (ScriptFamilyInstaller family : extra) family(installer);
    // Set last: if an install throws during the first fill, Filled() still answers false.
    filled_ = true;
    // Counts the clearing of the slots too, which no Install call has counted.
    ++generation_;
}

}  // namespace kel
