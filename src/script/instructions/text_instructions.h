// The date, sprite word and launcher text commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallTextInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
