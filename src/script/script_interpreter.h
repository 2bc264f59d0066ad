// The interpreter loop: runs one state instruction by instruction through the
// opcode table until its script ends, suspends, fails or uses up its budget,
// guarded against exceptions and, on the main thread, crash signals. Every
// failure ends in one error report.
#pragma once

#include <cstdint>

namespace kel {

class KelException;
class ScriptManager;
class ScriptState;
struct ScriptStatus;

class ScriptInterpreter {
public:
    // At most `limit` instructions complete in this call.
    static void Run(ScriptManager& manager, ScriptState& state, uint32_t limit);
};

// The report of a failed run: kind letter ("E" exception or signal, "S"
// status), the script ids of the call stack innermost first ("N" when none),
// the opcode being executed, and the status text when it has one.
void ReportScriptError(ScriptManager& manager, ScriptState& state, const ScriptStatus& status, const char* kind,
                       const KelException* exception);

}  // namespace kel
