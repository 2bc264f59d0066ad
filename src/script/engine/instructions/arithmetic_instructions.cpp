// The arithmetic instructions of the bytecode.
#include "script/engine/instructions/instruction_families.h"

namespace kel {

void InstallArithmeticInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
