// The graphics settings commands: the current value of a setting, whether a
// proposed value lies in the range this machine allows, whether a setting
// can be changed at all, and the commands that change the settings (clamped
// into their range, stored, applied, and the settings report made due).
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallGraphicsSettingsCommands(ScriptOpcodeInstaller& installer);
void InstallGraphicsSettingChangeCommands(ScriptOpcodeInstaller& installer);
// The five ready-made detail levels.
void InstallGraphicsPresetCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
