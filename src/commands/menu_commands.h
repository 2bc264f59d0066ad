// The right-click menu commands: its entries read, chosen or taken into the
// run's context, whether it is open for a component, its closing (by a
// script, or owned by one), where clicks reach it, and its look.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallMenuCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
