// The component appearance commands the property family leaves out: a
// graphic's outline, shadow colour, image flag and image size, the caret
// measures of a text, and the six ways of showing an object with its count.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentAppearanceCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
