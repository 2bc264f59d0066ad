// The component drag and input commands: whether a component keeps the
// mouse from what lies beneath it, its pressed state, the drag's threshold,
// delay, look and container, starting a drag, and the drag-scroll and
// two-pointer spread settings, each in an active and a by-id form.
#pragma once

#include "script/script_opcode_table.h"

namespace kel {

void InstallComponentDragCommands(ScriptOpcodeInstaller& installer);

}  // namespace kel
