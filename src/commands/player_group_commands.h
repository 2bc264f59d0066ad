// The player group commands: the group the server keeps the client informed
// about, its members with their stats and its list of names, read by
// position. Only whether there is a group can be asked without one.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallPlayerGroupCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
