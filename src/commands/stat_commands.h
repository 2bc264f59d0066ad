// The stat commands: the local player's stat values and levels as the
// server keeps them, raw or with the caps of a world without the members
// flag.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallStatCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
