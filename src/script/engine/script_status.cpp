// The six shared status records, made before the program entry.
#include "script/engine/script_status.h"

namespace kel {

namespace {

ScriptStatus& Record(int32_t code) {
    // Leaked on purpose: handlers may still return them during exit-time teardown.
    static ScriptStatus* records = [] {
        auto* made = new ScriptStatus[6];
        for (int32_t i = 0; i < 6; ++i) made[i].code = i;
        return made;
    }();
    return records[code];
}

}  // namespace

ScriptStatus* const ScriptStatus::Next = &Record(kNext);
ScriptStatus* const ScriptStatus::Suspend = &Record(kSuspend);
ScriptStatus* const ScriptStatus::InstructionLimit = &Record(kInstructionLimit);
ScriptStatus* const ScriptStatus::NoHandler = &Record(kNoHandler);
ScriptStatus* const ScriptStatus::Stop = &Record(kStop);
ScriptStatus* const ScriptStatus::Error = &Record(kError);

ScriptStatus* ScriptErrorStatus() {
    auto trace = std::make_unique<BacktraceRecord>();
    // The capture's own frames are left out already; one more hides this function.
    CaptureBacktrace(*trace, 1);
    ScriptStatus::Error->backTrace = std::move(trace);
    return ScriptStatus::Error;
}

}  // namespace kel
