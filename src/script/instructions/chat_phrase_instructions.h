// The chat phrase commands: installs their handlers.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallChatPhraseInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
