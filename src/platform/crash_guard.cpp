// Crash guards: installing and putting back the signal actions, the
// alternate signal stacks their handlers run on, and the path a caught signal
// takes to the error reporter.
#include "platform/crash_guard.h"

#include <execinfo.h>
#include <sys/mman.h>

#include <atomic>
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

namespace {

// One thread's alternate signal stack: mapped memory (not the heap, which a
// fault may have left broken), taken off the thread before it is unmapped.
class AltSignalStack {
public:
    bool Ensure() {
        if (memory_ != nullptr) return true;
        void* memory =
            mmap(nullptr, kAltSignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return false;
        stack_t stack;
        std::memset(&stack, 0, sizeof(stack));
        stack.ss_sp = memory;
        stack.ss_size = kAltSignalStackBytes;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, &previous_) != 0) {
            munmap(memory, kAltSignalStackBytes);
            return false;
        }
        memory_ = memory;
        return true;
    }
    ~AltSignalStack() {
        if (memory_ == nullptr) return;
        // The stack that was there before (the sanitizer's, say) comes back.
        stack_t current;
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
            if ((previous_.ss_flags & SS_DISABLE) != 0) {
                stack_t off;
                std::memset(&off, 0, sizeof(off));
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
            } else {
                sigaltstack(&previous_, nullptr);
            }
        }
        munmap(memory_, kAltSignalStackBytes);
    }

private:
    void* memory_ = nullptr;
    stack_t previous_{};
};

thread_local AltSignalStack tAltSignalStack;

// The innermost guard's handler, written on the main thread and read by the
// signal action on any thread; a lock-free atomic is safe to read there.
std::atomic<void (*)(int)> gActiveHandler{nullptr};
static_assert(std::atomic<void (*)(int)>::is_always_lock_free);
// Main thread only: whether the four signals have the dispatching action,
// and the actions they had before it.
bool gDispatchInstalled = false;
struct sigaction gOriginalActions[4];

void PutBackOriginalActions() {
    for (int i = 0; i < 4; ++i) sigaction(CrashGuard::kSignals[i], &gOriginalActions[i], nullptr);
    gDispatchInstalled = false;
}

void DispatchSignal(int signal) {
    void (*handler)(int) = gActiveHandler.load(std::memory_order_relaxed);
    if (handler == nullptr) {
        // Outside every guard: returning, the fault repeats under the actions
        // that were there first (the default, or a sanitizer's).
        PutBackOriginalActions();
        return;
    }
    handler(signal);
}

}  // namespace

bool EnsureAltSignalStack() {
    return tAltSignalStack.Ensure();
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
    // Without an alternate stack a stack overflow would fault again on the
    // handler's first push and end the process unreported.
    const bool altStack = EnsureAltSignalStack();
    if (!gDispatchInstalled) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = &DispatchSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER | (altStack ? SA_ONSTACK : 0);
        for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &action, &gOriginalActions[i]);
        gDispatchInstalled = true;
    }
    // The site's jump buffer is kept too: the same step may nest in itself.
    std::memcpy(outerJump_, site.jump, sizeof(jmp_buf));
    site_ = &site;
    outerHandler_ = gActiveHandler.load(std::memory_order_relaxed);
    gActiveHandler.store(handler, std::memory_order_relaxed);
    installed_ = true;
}

void CrashGuard::Restore() {
    if (!installed_) return;
    installed_ = false;
    // The outer guard's handler, not none: an inner guard must not strip an
    // outer guard's protection.
    gActiveHandler.store(outerHandler_, std::memory_order_relaxed);
    std::memcpy(site_->jump, outerJump_, sizeof(jmp_buf));
    site_ = nullptr;
}

void (*CrashGuard::ActiveHandler())(int) {
    return gActiveHandler.load(std::memory_order_relaxed);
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

GuardOutcome SignalPath(CrashGuard& guard, GuardSite& site, const char* place) {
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
    ReportCaughtFault(place, e);
    return GuardOutcome::kSignal;
}

}  // namespace crash_guard_detail

}  // namespace kel
