// The client and machine information commands: the operating-system kind
// and memory the login already reports, three launch parameters, the
// language and its number format, the calendar, the keyboard focus, the
// last login reply's words and the second connection's result words.
#pragma once

#include <cstdint>
#include <string>

#include "script/script_opcode_table.h"

namespace kel {

void InstallClientInfoCommands(ScriptOpcodeInstaller& installer);

// Decimal text of `value`, grouped by threes from the right when `group` is
// not 0, with the separator of the language (0 English ",", 2 French the
// no-break space byte 160, any other ".").
std::string FormatGroupedNumber(int32_t value, int32_t group, int32_t language);

}  // namespace kel
