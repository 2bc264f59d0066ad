// The position instructions of the bytecode.
#include "script/engine/instructions/instruction_families.h"

namespace kel {

void InstallPositionInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
