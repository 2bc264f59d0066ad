// The requirement definition queries: the counts and values of a requirement
// by id, and its conditions tested against the player's variables and stats.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallRequirementDefinitionCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
