// The item definition queries: single properties of an item definition by
// item id (flags, small numbers, the linked items of its two variant pairs
// and one entry of its five-entry id list).
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallItemDefinitionCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
