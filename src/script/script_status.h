// The six status records every script instruction answers with. Handlers return
// a pointer to one of them and the interpreter acts on its code; only the error
// record carries something of its own, the back-trace of the last failure.
#pragma once

#include <cstdint>
#include <memory>

#include "core/diag/backtrace.h"
#include "core/text/string.h"

namespace kel {

// Shared and never freed. Main thread only, like every script run.
struct ScriptStatus {
    enum Code : int32_t {
        kNext = 0,
        kSuspend = 1,
        kInstructionLimit = 2,
        kNoHandler = 3,
        kStop = 4,
        kError = 5,
    };

    int32_t code;
    // Appended to the error report when not empty; empty in the six records.
    String text;
    // Set on the error record by ScriptErrorStatus; null elsewhere.
    std::unique_ptr<BacktraceRecord> backTrace;

    static ScriptStatus* const Next;
    static ScriptStatus* const Suspend;
    static ScriptStatus* const InstructionLimit;
    static ScriptStatus* const NoHandler;
    static ScriptStatus* const Stop;
    static ScriptStatus* const Error;
};

// For handlers that detect a script error: captures the calling stack into a
// fresh back-trace on the error record (the old one is freed) and returns it.
ScriptStatus* ScriptErrorStatus() __attribute__((noinline));
// The same for a request refused by one of the bounds on what a script may
// make: a record of the error code whose text says what was refused, so the
// report names the bound. The text holds until the next refusal.
ScriptStatus* ScriptErrorStatus(const char* fmt, ...) __attribute__((noinline, format(printf, 1, 2)));

}  // namespace kel
