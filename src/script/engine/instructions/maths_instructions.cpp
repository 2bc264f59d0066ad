// The maths instructions of the bytecode.
#include "script/engine/instructions/instruction_families.h"

namespace kel {

void InstallMathsInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
