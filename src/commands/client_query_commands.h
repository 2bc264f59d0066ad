// Client, device and world queries: quitting, the long-press delay, the
// cache download figures in megabytes, the graphics vendor, four launcher
// parameters, the login's refresh token and the composed chat phrase's
// value array.
#pragma once

#include <cstdint>

#include "script/script_opcode_table.h"

namespace kel {

class CacheProgressTracker;

void InstallClientQueryCommands(ScriptOpcodeInstaller& installer);

// The megabytes still to fetch and those fetched of the tracker's archives.
int32_t OutstandingMegabytes(const CacheProgressTracker& tracker);
int32_t CompletedMegabytes(const CacheProgressTracker& tracker);

}  // namespace kel
