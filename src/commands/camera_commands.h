// The camera commands of the script engine: the plain camera follows and
// looks at the local player, its manual eye is bounded and turned, its field
// of view comes from a focal length or an angle, and its angles and the
// distance between its points are read back.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallCameraCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
