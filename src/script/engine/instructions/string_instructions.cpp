// The string instructions of the bytecode.
#include "script/engine/instructions/instruction_families.h"

namespace kel {

void InstallStringInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
