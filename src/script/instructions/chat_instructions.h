// The chat and channel commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallChatInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
