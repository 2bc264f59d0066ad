// The window and viewport commands: the window's size, where the interface
// is placed inside it and the size it is laid out at, the palette's colours
// and whether ambient occlusion can be drawn.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallWindowCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
