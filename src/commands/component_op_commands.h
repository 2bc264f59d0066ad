// The component op commands: menu name, op-base and target cursors, the op
// subject, op keys (repeats, holds, target key, character keys) and the
// component's parameters. Each has an active and a by-id form.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentOpCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
