// The definition lookup commands: container definitions' capacity and stock
// map and the free slots of the container the client holds, enum entry
// counts, the two pair lists of chat phrase groups, the two lists of chat
// phrases and three values of map element definitions.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallDefinitionLookupCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
