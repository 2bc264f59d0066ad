// Crash guards: installing and putting back the signal actions, and the path
// a caught signal takes to the error reporter.
#include "platform/crash_guard.h"

#include <execinfo.h>

#include <cassert>
#include <cstring>

#include "core/memory/main_thread_id.h"

namespace kel {

const char* CrashSignalText(int signal) {
    switch (signal) {
        case SIGBUS:
            return "Bus error (bad memory access)";
        case SIGFPE:
            return "Floating point exception";
        case SIGSEGV:
            return "Invalid pointer access";
        case SIGILL:
            return "Illegal instruction";
        default:
            return "Unknown";
    }
}

void CrashGuard::Install(void (*handler)(int), GuardSite& site) {
    assert(!installed_);
    if (!IsMainThread()) return;
    // The first backtrace call loads the unwinder, which allocates: do that
    // here, not in a signal handler.
    static const bool unwinderLoaded = [] {
        void* frame[1];
        return backtrace(frame, 1) >= 0;
    }();
    (void)unwinderLoaded;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;
    // The site's jump buffer is kept too: the same step may nest in itself.
    std::memcpy(outerJump_, site.jump, sizeof(jmp_buf));
    site_ = &site;
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &previous_[i]);
    installed_ = true;
}

void CrashGuard::Restore() {
    if (!installed_) return;
    installed_ = false;
    // The earlier actions, not the defaults: an inner guard must not strip an
    // outer guard's protection.
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
    std::memcpy(site_->jump, outerJump_, sizeof(jmp_buf));
    site_ = nullptr;
}

namespace crash_guard_detail {

bool LeaveForeignThread(int signal) {
    if (IsMainThread()) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    return true;
}

GuardOutcome SignalPath(CrashGuard& guard, GuardSite& site) {
    if (!IsMainThread()) {
        guard.Restore();
        return GuardOutcome::kSignal;
    }
    KelException e = KelException::KelExceptionWithTrace(site.trace, "%s", CrashSignalText(site.signal));
    site.signal = 0;
    site.trace.count = 0;
    site.trace.frames[0] = 0;
    // The handlers go before the report, so a report that faults reaches the
    // outer guard (or ends the process) instead of jumping back here for ever.
    guard.Restore();
    Report(e);
    return GuardOutcome::kSignal;
}

void Report(const KelException& e) {
    if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportException(e);
}

void Report(const std::exception& e) {
    if (ErrorReporter* reporter = CurrentErrorReporter()) reporter->ReportStdException(e);
}

}  // namespace crash_guard_detail

}  // namespace kel
