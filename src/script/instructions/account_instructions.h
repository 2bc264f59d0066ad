// The account request commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallAccountInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
