// The audio commands: scripts play effects (at once, after a delay, or held
// under a tag until released), start and stop music and jingles, and set and
// add sound categories. Without an audio system they do nothing.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallAudioCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
