// The target mode and pointer commands: whether target mode is on and what
// it was entered with, ending it, the drags in progress (forcing a drag's
// move, stopping a drag scroll) and the cursor last shown.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallTargetModeCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
