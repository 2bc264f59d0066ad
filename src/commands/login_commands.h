// The login commands: the login and world-select scripts start lobby and
// world logins through the login flow, cancel them, read the result words
// the flow leaves and forget the stored login. Nothing here talks to a server.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallLoginCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
