// The interface commands: running a component's ops, the root interface,
// an interface's name and component count, op keys by id, and the markup
// escape and empty-text helpers. Opening and closing sub-interfaces and
// waiting on the server for a component come with the sub-interface table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallInterfaceCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
