// The position instruction family: installs its handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Position values.
void InstallPositionInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
