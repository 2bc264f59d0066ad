// The hook commands: one setter per hook kind a script may set, in an active
// and a by-id form, and the clearing of all hooks of a component.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentHookCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
