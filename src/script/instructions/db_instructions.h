// The database commands: installs their handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Row fields and the column index queries.
void InstallDbInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
