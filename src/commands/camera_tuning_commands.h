// The camera tuning commands: the cut-scene camera's controllers, targets,
// movement models and their parameters, and the effects layered on its view.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallCameraTuningCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
