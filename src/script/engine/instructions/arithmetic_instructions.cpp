// The arithmetic instructions of the bytecode.
#include "script/engine/instructions/arithmetic_instructions.h"

namespace kel {

void InstallArithmeticInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
