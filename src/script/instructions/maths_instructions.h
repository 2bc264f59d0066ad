// The maths instruction family: installs its handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Maths functions, random numbers and dates.
void InstallMathsInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
