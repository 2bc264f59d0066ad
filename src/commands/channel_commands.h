// The chat channel commands: the channel the player is in and its members,
// joining, leaving and acting on a user there; looking names up in the
// friends and ignore lists; the open menu's groups; and the text requests
// that send two or three texts to the server at once.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallChannelCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
