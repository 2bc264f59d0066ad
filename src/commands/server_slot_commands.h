// The server slot commands: the fields and states of the rows of eight
// slots the server fills one at a time.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallServerSlotCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
