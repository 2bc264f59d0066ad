// The chat and channel commands: installs their handlers.
#pragma once

#include "script/engine/script_opcode_table.h"

namespace kel {

void InstallChatInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
