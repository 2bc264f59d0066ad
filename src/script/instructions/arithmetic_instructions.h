// The arithmetic instruction family: installs its handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Integer arithmetic, bit fields and packed coordinates.
void InstallArithmeticInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
