// The input commands: the session's pointer in interface coordinates, its
// three buttons and the scripts' bits of its input flag word.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallInputCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
