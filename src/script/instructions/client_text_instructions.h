// The chat history, player and client text commands: installs their handlers.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_opcode_table.h"

namespace kel {

// A value in base 36 with upper-case digits; -1 gives the empty text.
std::string Base36Text(int64_t value);

void InstallClientTextInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
