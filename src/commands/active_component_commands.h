// The active component's details that the property commands leave: its
// parent's id, its dynamic child index, and the keys of one op at once.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallActiveComponentCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
