// The requirement, map element and item search commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallDefinitionLookupInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
