// The client and machine information commands: the operating-system kind
// and memory the login already reports, three launch parameters, the
// language and its number format, the calendar, the keyboard focus, the
// last login reply's words and the second connection's result words.
#pragma once

#include <cstdint>

#include "script/script_opcode_table.h"

namespace kel {

void InstallClientInfoCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
