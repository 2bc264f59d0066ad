// The renderer task commands: starting a run of the graphics benchmark and
// following its progress.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallRendererTaskCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
