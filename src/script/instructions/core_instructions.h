// The core instruction family: installs its handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Constants, locals, drops, int arrays, jumps, branches, switches, calls and
// returns, string joining, variables and varpbits.
void InstallCoreInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
