// The maths instructions of the bytecode.
#include "script/engine/instructions/maths_instructions.h"

namespace kel {

void InstallMathsInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
