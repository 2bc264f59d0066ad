// The string instructions of the bytecode.
#include "script/engine/instructions/string_instructions.h"

namespace kel {

void InstallStringInstructions(ScriptOpcodeInstaller&) {}

}  // namespace kel
