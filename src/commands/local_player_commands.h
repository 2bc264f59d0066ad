// The local player and login data commands: where the logged-in player
// stands and faces, its level and appearance kind, whether the client is in
// the game, and the account values of the last final login reply.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallLocalPlayerCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
