// The world map commands: choose the shown area, move and zoom its view,
// convert between game and map coordinates, read the areas of the world-map
// data, hide elements by definition, category, label size or layer, and make
// elements flash.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallWorldMapCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
