// The core instructions of the bytecode.
#include "script/engine/instructions/instruction_families.h"

namespace kel {

void InstallCoreInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
