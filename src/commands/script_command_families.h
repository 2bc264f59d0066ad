// The instruction families of the script commands, for the script manager
// to install into the opcode table after the engine's own.
#pragma once

#include <span>

#include "script/script_opcode_table.h"

namespace kel {

// Every family of this library, in install order.
std::span<const ScriptFamilyInstaller> ScriptCommandFamilies();

}  // namespace kel
