// The component tree commands: choosing the active component, creating and
// removing dynamic children, their free slots, a component's parent, name and
// extra value, and moving a component to the back or front of its siblings.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentTreeCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
