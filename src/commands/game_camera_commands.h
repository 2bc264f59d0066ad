// The game camera commands: which camera is active, the game camera's zoom
// pair, its field of view and the limits it fits its view within.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallGameCameraCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
