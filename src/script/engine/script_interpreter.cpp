// The interpreter loop and the error report of a failed run. The loop is the
// only place that checks pc against the script: handlers move pc through the
// state's checked jump, and a stream that runs out ends the run as an error.
#include "script/engine/script_interpreter.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/diag/kel_exception.h"
#include "platform/crash_guard.h"
#include "script/engine/script_client.h"
#include "script/engine/script_manager.h"
#include "script/engine/script_opcode_table.h"
#include "script/engine/script_state.h"
#include "script/engine/script_status.h"

namespace kel {

namespace {

// The guard site of script runs; a nested run's guard keeps the outer one's
// jump buffer and puts it back when it ends.
struct ScriptRunSite {};

constexpr uint16_t kReturnOpcode = 121;

ScriptStatus* PastEndStatus() {
    static ScriptStatus* status = [] {
        auto* made = new ScriptStatus{ScriptStatus::kError, {}, {}};
        made->text.AssignCString("the script ran past its last instruction");
        return made;
    }();
    return status;
}

// The loop itself; true when the run suspended and keeps its state. The
// instruction count and the current opcode live in registers while handlers
// run; the manager gets them wherever a report or a suspension reads them.
[[gnu::noinline]] bool RunLoop(ScriptManager& manager, ScriptState& state, uint32_t limit) {
    ScriptClient& client = manager.Client();
    uint32_t count = 1;
    const ScriptOpcodeEntry* current = nullptr;
    ScriptStatus* status;
    if (limit == 0) {
        status = ScriptStatus::InstructionLimit;
    } else {
        try {
            for (;;) {
                const int32_t pc = ++state.pc;
                if (static_cast<uint32_t>(pc) >= static_cast<uint32_t>(state.InstructionCount())) [[unlikely]] {
                    status = PastEndStatus();
                    break;
                }
                const uint16_t opcode = state.OpcodeAt(pc);
                current = &ScriptOpcodeTable::At(opcode);
                state.secondary = state.Operand() == 1;
                if (opcode == kReturnOpcode && state.callDepth == 0) [[unlikely]] {
                    status = ScriptStatus::Next;
                    break;
                }
                const ScriptHandler handler = current->handler;
                if (handler == nullptr) [[unlikely]] {
                    status = ScriptStatus::NoHandler;
                    break;
                }
                ScriptStatus* answer = handler(client, state);
                if (answer->code == ScriptStatus::kNext) [[likely]] {
                    if (++count > limit) [[unlikely]] {
                        status = ScriptStatus::InstructionLimit;
                        break;
                    }
                    continue;
                }
                if (answer->code == ScriptStatus::kSuspend) {
                    // The instruction runs again from its start when the state resumes.
                    state.pc -= 1;
                    manager.instructionCount = count;
                    manager.currentOpcode = current;
                    manager.AddSuspended(state, limit);
                    return true;
                }
                status = answer;
                break;
            }
        } catch (const KelException& e) {
            manager.instructionCount = count;
            manager.currentOpcode = current;
            ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &e);
            status = ScriptStatus::Stop;
        } catch (const std::exception& e) {
            manager.instructionCount = count;
            manager.currentOpcode = current;
            // Its text goes with the report; it has no trace of its own.
            const KelException wrapped = KelException::KelExceptionWithTrace(BacktraceRecord{}, "%s", e.what());
            ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &wrapped);
            status = ScriptStatus::Stop;
        }
    }
    manager.instructionCount = count;
    manager.currentOpcode = current;
    if (status->code != ScriptStatus::kNext && status->code != ScriptStatus::kStop)
        ReportScriptError(manager, state, *status, "S", nullptr);
    return false;
}

void EndRun(ScriptManager& manager, ScriptState& state) {
    state.Reset();
    manager.ReleaseState(state);
}

}  // namespace

void ScriptInterpreter::Run(ScriptManager& manager, ScriptState& state, uint32_t limit) {
    // A run started from inside another (a command raising an event) must
    // leave the outer run's count and opcode as they were.
    const uint32_t outerCount = manager.instructionCount;
    const ScriptOpcodeEntry* const outerOpcode = manager.currentOpcode;
    GuardSite& site = GuardSiteOf<ScriptRunSite>::site;
    CrashGuard guard;
    guard.Install(&OnCrashSignal<ScriptRunSite>, site);
    if (guard.Installed() && _setjmp(site.jump) != 0) {
        const int signal = site.signal;
        KelException e = KelException::KelExceptionWithTrace(site.trace, "%s", CrashSignalText(signal));
        site.signal = 0;
        site.trace.count = 0;
        guard.Restore();
        // The loop kept its opcode in a register; pc says which it was.
        if (state.pc >= 0 && state.pc < state.InstructionCount())
            manager.currentOpcode = &ScriptOpcodeTable::At(state.OpcodeAt(state.pc));
        ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &e);
        EndRun(manager, state);
        manager.instructionCount = outerCount;
        manager.currentOpcode = outerOpcode;
        return;
    }
    const bool suspended = RunLoop(manager, state, limit);
    guard.Restore();
    if (!suspended) EndRun(manager, state);
    manager.instructionCount = outerCount;
    manager.currentOpcode = outerOpcode;
}

void ReportScriptError(ScriptManager& manager, ScriptState& state, const ScriptStatus& status, const char* kind,
                       const KelException* exception) {
    std::string text = kind;
    text += ' ';
    char number[16];
    auto append = [&](uint32_t value) {
        std::snprintf(number, sizeof number, "%u ", value);
        text += number;
    };
    if (const ScriptDefinition* script = state.Script()) append(script->scriptId);
    for (uint32_t i = state.callDepth; i-- > 0;)
        if (const ScriptDefinition* caller = state.frames[i].definition.Get()) append(caller->scriptId);
    if (text.size() <= 2) text = "N ";
    const uint32_t opcode = manager.currentOpcode ? manager.currentOpcode->opcode : ScriptOpcodeTable::kCount;
    std::snprintf(number, sizeof number, "%u", opcode);
    text += number;
    // An exception's own message says more than the status can.
    if (exception != nullptr && exception->Message()[0] != 0) {
        text += '\n';
        text += exception->Message();
    }
    if (status.text.Length() != 0) {
        text += '\n';
        text.append(status.text.CStr(), status.text.Length());
    }
    const BacktraceRecord* trace = exception ? &exception->Trace() : status.backTrace.get();
    manager.Client().ReportError(text.c_str(), trace);
}

}  // namespace kel
