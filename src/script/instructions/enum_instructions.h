// The enumeration commands: installs their handlers into the opcode table.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

// Forward lookups and the reverse key, count and presence queries.
void InstallEnumInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
