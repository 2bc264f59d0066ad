// The loading commands: how far the cache check and download have come, the
// download rate and cached megabytes, the loading screen's words and images,
// and the backdrop's texture and model.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallLoadingCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
