// The instruction families of the engine: each installs its handlers into the
// opcode table when the script manager fills it.
#pragma once

#include "script/engine/script_opcode_table.h"

namespace kel {

// Constants, locals, drops, int arrays, jumps, branches, switches, calls and
// returns, string joining, variables and varpbits.
void InstallCoreInstructions(ScriptOpcodeInstaller& installer);
// Integer arithmetic, bit fields and packed coordinates.
void InstallArithmeticInstructions(ScriptOpcodeInstaller& installer);
// Strings and characters.
void InstallStringInstructions(ScriptOpcodeInstaller& installer);
// Maths functions, random numbers and dates.
void InstallMathsInstructions(ScriptOpcodeInstaller& installer);
// Position values.
void InstallPositionInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
