// The inert commands: opcodes that do nothing in this client but keep the
// stacks as a script written for the whole instruction set expects them.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallInertCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
