// The position instructions of the bytecode.
#include "script/engine/instructions/position_instructions.h"

namespace kel {

void InstallPositionInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
