// The commands over the script engine's own state: sorting two of the run's
// int arrays together, and walking the result lists the engine's item name
// search and table searches leave behind.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallScriptStateCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
