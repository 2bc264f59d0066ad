// The packet commands: scripts that build one client packet from their
// arguments and queue it on the connected link, and the reason the last
// link was lost.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallPacketCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
