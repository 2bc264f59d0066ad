// The group table commands: the value tables the server keeps in the client,
// read as group records (a record's key is its id, its columns list A, its
// rows list B, the rows' pins list C and their cells list D).
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallGroupTableCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
