// The definition parameter and text commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Parameters of six definition types, and requirement, item and chat phrase texts.
void InstallDefinitionParamInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
