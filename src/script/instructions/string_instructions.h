// The string instruction family: installs its handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Strings and characters.
void InstallStringInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
