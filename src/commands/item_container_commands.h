// The item container commands: the item and count of a slot, how many of an
// item or of an item group a container holds, and sums of an item parameter
// over a container's slots.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallItemContainerCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
