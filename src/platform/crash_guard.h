// Crash guards: every start-up, frame, shut-down and worker step runs inside
// one, so that nothing going wrong in it escapes unreported. On the main thread
// the four fatal processor signals become a reported KelException and the step
// returns; on every thread KelException and std::exception are reported.
#pragma once

#include <setjmp.h>
#include <signal.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/diag/backtrace.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

// "Floating point exception", "Illegal instruction", "Invalid pointer access",
// "Bus error (bad memory access)", else "Unknown".
const char* CrashSignalText(int signal);

// One per guarded step, in static storage. Written by the step's handler and
// read by its signal path, both on the main thread, without locks.
struct GuardSite {
    jmp_buf jump;
    // 0 when no signal is pending.
    volatile sig_atomic_t signal = 0;
    BacktraceRecord trace;
};

// A local object of the guarded step. Only the main thread installs handlers.
class CrashGuard {
public:
    static constexpr int kSignals[4] = {SIGFPE, SIGILL, SIGSEGV, SIGBUS};

    CrashGuard() = default;
    CrashGuard(const CrashGuard&) = delete;
    CrashGuard& operator=(const CrashGuard&) = delete;
    // A guard left by an exception of another kind still puts things back.
    ~CrashGuard() { Restore(); }

    // On the main thread: makes `handler` the one the four signals reach and
    // keeps the handler and the site's jump buffer it replaces, so that an
    // outer guard's protection returns with Restore. The signals' action is
    // set once, at the first guard (SA_NODEFER, on the thread's alternate
    // signal stack, so that a stack overflow is caught like any other
    // fault); it hands each fault to the innermost guard's handler, so a
    // guard costs no system call: the packet step takes one every tick.
    void Install(void (*handler)(int), GuardSite& site);
    // Puts back what Install replaced; a second call does nothing. Outside
    // every guard a fault meets the actions found before the first guard.
    void Restore();
    bool Installed() const { return installed_; }
    // The handler a fault on the main thread reaches now; none outside every
    // guard.
    static void (*ActiveHandler())(int);

private:
    bool installed_ = false;
    GuardSite* site_ = nullptr;
    jmp_buf outerJump_;
    void (*outerHandler_)(int) = nullptr;
};

// How a guarded step ended.
enum class GuardOutcome { kCompleted, kException, kSignal };

// Bytes of the alternate signal stack each installing thread is given: the
// handler captures a back-trace on it, which the unwinder needs room for.
constexpr size_t kAltSignalStackBytes = 256 * 1024;

// Gives the calling thread its own alternate signal stack, once; it is
// released when the thread ends. False when the system refused it.
bool EnsureAltSignalStack();

namespace crash_guard_detail {
// True on a thread other than the main one: the signal is reset to its default
// action so that the fault, repeating, ends the process.
bool LeaveForeignThread(int signal);
GuardOutcome SignalPath(CrashGuard& guard, GuardSite& site, const char* place);

// The name a tag gives its guarded step: its kPlace when it has one, else
// its own type name.
template <typename Tag>
auto PlaceOf(int) -> decltype(Tag::kPlace, (const char*)nullptr) {
    return Tag::kPlace;
}
template <typename Tag>
const char* PlaceOf(long) {
    static const std::string name = [] {
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(Tag).name(), nullptr, nullptr, &status);
        std::string text = status == 0 && demangled != nullptr ? demangled : typeid(Tag).name();
        std::free(demangled);
        return text;
    }();
    return name.c_str();
}
}  // namespace crash_guard_detail

// The place a guard names in its log line.
template <typename Tag>
const char* GuardPlace() {
    return crash_guard_detail::PlaceOf<Tag>(0);
}

// One site per tag type, so each guarded step has its own handler and site.
template <typename Tag>
struct GuardSiteOf {
    static inline GuardSite site;
};

// The handler of one site; never returns on the main thread.
template <typename Tag>
[[gnu::noinline]] void OnCrashSignal(int signal) {
    if (crash_guard_detail::LeaveForeignThread(signal)) return;
    GuardSite& site = GuardSiteOf<Tag>::site;
    site.signal = signal;
    CaptureBacktrace(site.trace, 0);
    _longjmp(site.jump, 1);
}

// Runs `body` under the guard of the site named by `Tag`. A KelException (tried
// first) or std::exception leaving the body, and on the main thread a fatal
// signal, goes to ReportCaughtFault (logged once per kind, reported each
// time) and is not rethrown. Exceptions of any other type pass through.
// Nothing between a fault and the guard is unwound: locks held there stay held.
template <typename Tag, typename Body>
[[gnu::noinline]] GuardOutcome RunGuarded(Body&& body) {
    GuardSite& site = GuardSiteOf<Tag>::site;
    CrashGuard guard;
    guard.Install(&OnCrashSignal<Tag>, site);
    if (guard.Installed() && _setjmp(site.jump) != 0)
        return crash_guard_detail::SignalPath(guard, site, GuardPlace<Tag>());
    try {
        std::forward<Body>(body)();
    } catch (const KelException& e) {
        ReportCaughtFault(GuardPlace<Tag>(), e);
        guard.Restore();
        return GuardOutcome::kException;
    } catch (const std::exception& e) {
        ReportCaughtFault(GuardPlace<Tag>(), e);
        guard.Restore();
        return GuardOutcome::kException;
    }
    guard.Restore();
    return GuardOutcome::kCompleted;
}

}  // namespace kel
