// The world connection commands: the number of the world the next login
// connects to, going back to the start-up world, and choosing a world by
// number and host while the client is at the lobby.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallWorldConnectionCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
