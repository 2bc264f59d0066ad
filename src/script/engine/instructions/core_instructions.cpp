// The core instructions of the bytecode.
#include "script/engine/instructions/core_instructions.h"

namespace kel {

void InstallCoreInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
