// The six shared status records, constant-initialised so that they exist
// before any other static object can ask for one.
#include "script/script_status.h"

#include <cstdarg>

namespace kel {

namespace {

constinit ScriptStatus g_records[6] = {
    {ScriptStatus::kNext, {}, {}},    {ScriptStatus::kSuspend, {}, {}}, {ScriptStatus::kInstructionLimit, {}, {}},
    {ScriptStatus::kNoHandler, {}, {}}, {ScriptStatus::kStop, {}, {}},  {ScriptStatus::kError, {}, {}},
};

// The refusals' record: the error code, a text of its own.
constinit ScriptStatus g_refused = {ScriptStatus::kError, {}, {}};

}  // namespace

ScriptStatus* const ScriptStatus::Next = &g_records[kNext];
ScriptStatus* const ScriptStatus::Suspend = &g_records[kSuspend];
ScriptStatus* const ScriptStatus::InstructionLimit = &g_records[kInstructionLimit];
ScriptStatus* const ScriptStatus::NoHandler = &g_records[kNoHandler];
ScriptStatus* const ScriptStatus::Stop = &g_records[kStop];
ScriptStatus* const ScriptStatus::Error = &g_records[kError];

ScriptStatus* ScriptErrorStatus() {
    auto trace = std::make_unique<BacktraceRecord>();
    // The capture's own frames are left out already; one more hides this function.
    CaptureBacktrace(*trace, 1);
    ScriptStatus::Error->backTrace = std::move(trace);
    return ScriptStatus::Error;
}

ScriptStatus* ScriptErrorStatus(const char* fmt, ...) {
    auto trace = std::make_unique<BacktraceRecord>();
    CaptureBacktrace(*trace, 1);
    g_refused.backTrace = std::move(trace);
    va_list args;
    va_start(args, fmt);
    g_refused.text.Resize(0);
    g_refused.text.AppendFormatV(fmt, args);
    va_end(args);
    return &g_refused;
}

}  // namespace kel
