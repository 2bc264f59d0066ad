// The component property commands: place in the tree, position, size,
// hidden, scroll, colour and opacity, rectangle, line, graphic and text
// settings, op texts and cursors, button and op-base texts, each in an
// active and a by-id form over one operation.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentPropertyCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
