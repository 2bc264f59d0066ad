// The model component commands: what a model component shows (a model file,
// an NPC or its head, a player), its view, screen offset and light, its
// recolour and retexture slots and its own changes to an NPC's model, each
// in an active and a by-id form.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentModelCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
