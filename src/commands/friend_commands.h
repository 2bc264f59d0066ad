// The friend, ignore and chat history commands: the social lists read by
// position, adding and removing friends and ignored names (the server hears
// of each and answers with the lists), and the chat history's
// walks, counts, filter words and clearing.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallFriendCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
