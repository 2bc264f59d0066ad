// Crash guards raising real faults. Each fault runs in a child process (gtest's
// re-executing death tests), which prints what its reporter heard and exits 0
// when the guard behaved; the parent matches that output.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/memory/main_thread_id.h"
#include "platform/crash_guard.h"

namespace kel {
// Named, not anonymous: the handlers of these sites are then exported, and
// the symboliser can name them.
namespace guard_test {
// Provokes processor faults and C++ exceptions inside guarded steps and checks how they are
// reported and which signal action is left afterwards. Each empty tag type gives RunGuarded and
// OnCrashSignal an instantiation of its own, so that handlers differ by address and by their name
// in a trace. The helpers that fault run in a child: they declare the current thread the main one,
// set up a printing reporter, run the guard and leave through _exit with a code for the parent to
// check. Tests that only throw stay in the gtest process and share its current reporter, so they
// put the previous one back.
struct SegvSite {};
struct FpeSite {};
struct IllSite {};
struct BusSite {};
struct OuterSite {};
struct InnerSite {};
struct WorkerSite {};
struct DeepSite {};

// Each call keeps a page of its own on the stack, so that the main thread's
// stack runs out after some thousands of calls whatever the optimiser does.
[[gnu::noinline]] int Recurse(int depth) {
    volatile char page[4096];
    // Writing both ends of a volatile array makes the compiler keep the whole page in the frame.
    page[0] = static_cast<char>(depth);
    page[sizeof page - 1] = static_cast<char>(depth);
    if (depth < 0) return 0;
    // The page is read after the inner call returns, so the frame must outlive that call and the
    // recursion cannot be turned into a loop that uses no stack.
    return Recurse(depth + 1) + page[0] + page[sizeof page - 1];
}
}  // namespace guard_test

namespace {
using namespace guard_test;

class PrintingReporter final : public ErrorReporter {
public:
    // The previous reporter is not kept: the helpers that create this class end by _exit or by a
    // signal, so no later code sees the pointer.
    PrintingReporter() { SetCurrentErrorReporter(this); }
    void ReportException(const KelException& e) override {
        ++kelReports;
        // The count has already gone up, so only the first report faults. The second one, made for
        // that very fault, finds 2 here and prints normally.
        if (faultOnFirstReport && kelReports == 1) RaiseSegv();
        std::fprintf(stderr, "kel report: %s\ntrace count %d\n%s\n", e.Message(), e.Trace().count, e.what());
    }
    void ReportStdException(const std::exception& e) override {
        ++stdReports;
        std::fprintf(stderr, "std report: %s\n", e.what());
    }
    static void RaiseSegv() {
        // Being volatile, the address is unknown to the compiler, which must then emit the write.
        // Address 16 lies in the lowest page, which is normally left unmapped.
        static volatile uintptr_t bad = 16;
        *reinterpret_cast<volatile int*>(bad) = 1;
    }
    int kelReports = 0;
    int stdReports = 0;
    bool faultOnFirstReport = false;
};

// Faults the sanitizers cannot intercept first: the processor raises them.
void RaiseSignal(int signal) {
    switch (signal) {
        case SIGSEGV:
            PrintingReporter::RaiseSegv();
            break;
        case SIGFPE:
            // Divides 1 (edx:eax) by 0 (ecx); the processor's divide error arrives as SIGFPE. In
            // C++ the same division would be undefined behaviour, and the compiler could drop it.
            asm volatile("xorl %%ecx, %%ecx\n\tmovl $1, %%eax\n\tcltd\n\tidivl %%ecx" ::
                             : "eax", "ecx", "edx");
            break;
        case SIGILL:
            // An opcode defined to be invalid, so the processor refuses it on every model.
            asm volatile("ud2");
            break;
        case SIGBUS: {
            // A page beyond the end of an empty file.
            FILE* file = std::tmpfile();
            // Mapping succeeds although the file has no bytes; the fault comes only with the read
            // below, which finds no file data behind the page.
            void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
            // SIGABRT is none of the signals under test, so a failed mapping cannot pass for a
            // guarded fault.
            if (page == MAP_FAILED) std::abort();
            volatile char c = *static_cast<volatile char*>(page);
            (void)c;
            break;
        }
    }
}

// The handler a fault on the main thread reaches now, to compare before and
// after a guard.
void* ActiveHandler() {
    return reinterpret_cast<void*>(CrashGuard::ActiveHandler());
}

template <typename Site>
[[noreturn]] void FaultInGuardAndExit(int signal) {
    // Guards install their handlers on the main thread only, so the child must name its own thread
    // before the first guard.
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    // Taken before the guard starts, as the reference for "restored" below.
    void* const before = ActiveHandler();
    GuardOutcome outcome = RunGuarded<Site>([signal] { RaiseSignal(signal); });
    std::fprintf(stderr, "outcome %d reports %d restored %d\n", static_cast<int>(outcome),
                 reporter.kelReports, ActiveHandler() == before ? 1 : 0);
    // _exit skips the stdio clean-up, so the text has to be out before it.
    std::fflush(stderr);
    // Code 0 needs all three at once: the step ended by a signal, one report was made and the
    // earlier handler is back. Anything else gives 3, which fails the parent's ExitedWithCode(0).
    _exit(outcome == GuardOutcome::kSignal && reporter.kelReports == 1 && ActiveHandler() == before ? 0 : 3);
}

class CrashGuardDeathTest : public testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the thread sanitizer takes the jump out of the handler as still inside it";
#endif
        // gtest puts its flags back after each test, so the style is set again for each one.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(CrashGuardDeathTest, EachFatalSignalOnTheMainThreadIsReportedWithItsTextAndASymbolisedTrace) {
    // The trace starts at the site's handler, named by the symboliser.
    EXPECT_EXIT(FaultInGuardAndExit<SegvSite>(SIGSEGV), testing::ExitedWithCode(0),
                "kel report: Invalid pointer access\ntrace count [1-9][0-9]*\nInvalid pointer access\n,-- "
                "callstack --"
                "-*\n\\| [0-9A-F]{12}: void kel::OnCrashSignal<guard_test::SegvSite>\\(int\\)"
                ".*outcome 2 reports 1 restored 1");
    // In gtest's POSIX patterns a dot also matches a line end, so ".*" can run over however many
    // trace lines stand between the message and the outcome.
    EXPECT_EXIT(FaultInGuardAndExit<FpeSite>(SIGFPE), testing::ExitedWithCode(0),
                "kel report: Floating point exception\n.*OnCrashSignal.*outcome 2 reports 1 restored 1");
    EXPECT_EXIT(FaultInGuardAndExit<IllSite>(SIGILL), testing::ExitedWithCode(0),
                "kel report: Illegal instruction\n.*OnCrashSignal.*outcome 2 reports 1 restored 1");
    EXPECT_EXIT(
        FaultInGuardAndExit<BusSite>(SIGBUS), testing::ExitedWithCode(0),
        "kel report: Bus error \\(bad memory access\\)\n.*OnCrashSignal.*outcome 2 reports 1 restored 1");
}

[[noreturn]] void OverflowTheStackInGuardAndExit() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    void* const before = ActiveHandler();
    GuardOutcome outcome = RunGuarded<DeepSite>([] { Recurse(0); });
    // The stack the overflow ran through serves the next step as before.
    const GuardOutcome again = RunGuarded<DeepSite>([] { PrintingReporter::RaiseSegv(); });
    std::fprintf(stderr, "outcome %d again %d reports %d restored %d\n", static_cast<int>(outcome),
                 static_cast<int>(again), reporter.kelReports, ActiveHandler() == before ? 1 : 0);
    std::fflush(stderr);
    // Two reports are due, one for the overflow and one for the plain bad write after it. A guard
    // that worked only once would leave the count at 1 or end the child by a signal.
    _exit(outcome == GuardOutcome::kSignal && again == GuardOutcome::kSignal && reporter.kelReports == 2 &&
                  ActiveHandler() == before
              ? 0
              : 3);
}

// The handler runs on the thread's alternate signal stack: on the
// overflowed stack itself it would fault again and end the process unheard.
TEST_F(CrashGuardDeathTest, AStackOverflowIsReportedLikeAnyOtherFault) {
    EXPECT_EXIT(
        OverflowTheStackInGuardAndExit(), testing::ExitedWithCode(0),
        "kel report: Invalid pointer access\ntrace count [1-9][0-9]*\n.*OnCrashSignal<guard_test::DeepSite>"
        ".*Recurse.*outcome 2 again 2 reports 2 restored 1");
}

[[noreturn]] void NestedGuardsThenFault() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    // Kept outside the guarded step and changed by reference, so it can still be read after the
    // jump has abandoned that step.
    int innerFaults = 0;
    GuardOutcome outer = RunGuarded<OuterSite>([&] {
        // An inner step that ends normally, then one that faults: the outer
        // step must still be protected after both.
        RunGuarded<InnerSite>([] {});
        // The inner guard takes SIGFPE and returns here, which makes one inner fault and one
        // report. The SIGSEGV that follows belongs to the outer guard and makes the second report.
        if (RunGuarded<InnerSite>([] { RaiseSignal(SIGFPE); }) == GuardOutcome::kSignal) ++innerFaults;
        RaiseSignal(SIGSEGV);
    });
    std::fprintf(stderr, "outer %d inner faults %d reports %d\n", static_cast<int>(outer), innerFaults,
                 reporter.kelReports);
    std::fflush(stderr);
    _exit(outer == GuardOutcome::kSignal && innerFaults == 1 && reporter.kelReports == 2 ? 0 : 3);
}

TEST_F(CrashGuardDeathTest, NestedGuardsKeepTheOuterProtection) {
    EXPECT_EXIT(NestedGuardsThenFault(), testing::ExitedWithCode(0),
                "Floating point exception.*Invalid pointer access.*outer 2 inner faults 1 reports 2");
}

[[noreturn]] void FaultingReportReachesOuterGuard() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    reporter.faultOnFirstReport = true;
    // Keeps this value in the expected run: the report for the inner fault faults itself, control
    // jumps to the outer guard, and the assignment below is never reached. The parent therefore
    // looks for "inner 0".
    GuardOutcome inner = GuardOutcome::kCompleted;
    GuardOutcome outer =
        RunGuarded<OuterSite>([&] { inner = RunGuarded<InnerSite>([] { RaiseSignal(SIGILL); }); });
    std::fprintf(stderr, "outer %d inner %d reports %d\n", static_cast<int>(outer), static_cast<int>(inner),
                 reporter.kelReports);
    std::fflush(stderr);
    _exit(outer == GuardOutcome::kSignal && reporter.kelReports == 2 ? 0 : 3);
}

TEST_F(CrashGuardDeathTest, AFaultWhileReportingGoesToTheOuterGuardInsteadOfLooping) {
    // The inner report faults; the outer guard reports that second fault.
    EXPECT_EXIT(FaultingReportReachesOuterGuard(), testing::ExitedWithCode(0),
                "kel report: Invalid pointer access.*outer 2 inner 0 reports 2");
}

[[noreturn]] void FaultingReportWithoutOuterGuard() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    reporter.faultOnFirstReport = true;
    // The default action: gtest's death-test child has no handler of its own.
    signal(SIGSEGV, SIG_DFL);
    RunGuarded<InnerSite>([] { RaiseSignal(SIGILL); });
    // Reached only if the second fault was swallowed; a normal exit then fails the parent's check
    // for death by SIGSEGV.
    _exit(0);
}

TEST_F(CrashGuardDeathTest, AFaultWhileReportingWithNoOuterGuardEndsTheProcessOnce) {
    EXPECT_EXIT(FaultingReportWithoutOuterGuard(), testing::KilledBySignal(SIGSEGV), "");
}

// Code 5 is used nowhere else here, so it proves that this handler ran. _exit may be called from a
// signal handler, which exit may not.
void ExitFive(int) {
    _exit(5);
}

[[noreturn]] void FaultAfterTheGuardsEnded() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    // What was there before the first guard: a sanitizer's handler, say.
    signal(SIGSEGV, &ExitFive);
    // Guards end in both ways before the last fault: the inner one by a signal, the outer ones
    // normally. After either, the action set above must be back in force.
    RunGuarded<OuterSite>([] { RunGuarded<InnerSite>([] { RaiseSignal(SIGFPE); }); });
    RunGuarded<OuterSite>([] {});
    RaiseSignal(SIGSEGV);
    _exit(0);
}

TEST_F(CrashGuardDeathTest, OutsideEveryGuardAFaultMeetsTheActionFoundBeforeTheFirst) {
    EXPECT_EXIT(FaultAfterTheGuardsEnded(), testing::ExitedWithCode(5), "Floating point exception");
}

[[noreturn]] void WorkerFaultWhileMainGuardInstalled() {
    MainThreadId = CurrentThreadId();
    PrintingReporter reporter;
    RunGuarded<OuterSite>([] {
        // The worker's own guard installs nothing, while the main thread's handler is in place for
        // the whole process. That handler must not jump to the main thread's saved point from
        // another thread's stack, so the signal has to end the process.
        std::thread worker([] { RunGuarded<WorkerSite>([] { RaiseSignal(SIGSEGV); }); });
        worker.join();
    });
    _exit(0);
}

TEST_F(CrashGuardDeathTest, AFaultOnAWorkerIsNotCaughtAndEndsTheProcessWithTheSignal) {
    EXPECT_EXIT(WorkerFaultWhileMainGuardInstalled(), testing::KilledBySignal(SIGSEGV), "");
}

// Exceptions need no child: nothing is left broken.
class RecordingReporter final : public ErrorReporter {
public:
    // Unlike the printing reporter, this one lives in the gtest process, where later tests use the
    // same pointer; the destructor therefore puts the old one back.
    RecordingReporter() : previous_(CurrentErrorReporter()) { SetCurrentErrorReporter(this); }
    ~RecordingReporter() override { SetCurrentErrorReporter(previous_); }
    void ReportException(const KelException& e) override { kel.push_back(e.Message()); }
    void ReportStdException(const std::exception& e) override { std.push_back(e.what()); }
    std::vector<std::string> kel;
    // A member may be called std because a name in front of :: is looked up among namespaces and
    // types only.
    std::vector<std::string> std;

private:
    ErrorReporter* previous_;
};

TEST(CrashGuard, ExceptionsReachTheirOwnFormOfTheReporter) {
    RecordingReporter reporter;
    // The arguments are formatted into the message, giving "bad group". Comparing whole lists
    // below also shows that neither exception reached both forms of the reporter.
    EXPECT_EQ(RunGuarded<SegvSite>([] { KEL_THROW("bad %s", "group"); }), GuardOutcome::kException);
    EXPECT_EQ(RunGuarded<SegvSite>([] { throw std::runtime_error("socket closed"); }),
              GuardOutcome::kException);
    EXPECT_EQ(RunGuarded<SegvSite>([] {}), GuardOutcome::kCompleted);
    EXPECT_EQ(reporter.kel, std::vector<std::string>{"bad group"});
    EXPECT_EQ(reporter.std, std::vector<std::string>{"socket closed"});
}

TEST(CrashGuard, OnAWorkerNothingIsInstalledAndExceptionsAreStillReported) {
    RecordingReporter reporter;
    void* const before = ActiveHandler();
    // Starts as the failing value, so the test cannot pass unless the worker has written its
    // answer.
    bool installedOnWorker = true;
    std::thread worker([&] {
        CrashGuard guard;
        // Called on a bare guard, since RunGuarded keeps its guard to itself and Installed() could
        // not be asked.
        guard.Install(&OnCrashSignal<WorkerSite>, GuardSiteOf<WorkerSite>::site);
        installedOnWorker = guard.Installed() || ActiveHandler() != before;
        RunGuarded<WorkerSite>([] { throw std::runtime_error("worker failed"); });
    });
    // The join must come before the checks: it orders the worker's writes before the reads here,
    // and neither the flag nor the reporter's lists have a lock.
    worker.join();
    EXPECT_FALSE(installedOnWorker);
    EXPECT_EQ(reporter.std, std::vector<std::string>{"worker failed"});
}

TEST(CrashGuard, AnExceptionOfAnotherTypePassesThroughWithTheActionsPutBack) {
    ASSERT_TRUE(IsMainThread()) << "gtest runs tests on the thread that ran static initialisation";
    RecordingReporter reporter;
    void* const before = ActiveHandler();
    bool wasInstalled = false;
    try {
        RunGuarded<SegvSite>([&] {
            // Checked inside the step, because the comparison after it would also hold if no
            // handler had ever been installed.
            wasInstalled = ActiveHandler() == reinterpret_cast<void*>(&OnCrashSignal<SegvSite>);
            // An int is neither a KelException nor a std::exception, so no report is due and the
            // exception must travel on to the catch below.
            throw 7;
        });
        ADD_FAILURE() << "the int was swallowed";
    } catch (int value) {
        EXPECT_EQ(value, 7);
    }
    EXPECT_TRUE(wasInstalled);
    EXPECT_TRUE(ActiveHandler() == before);
    EXPECT_TRUE(reporter.kel.empty() && reporter.std.empty());
}

TEST(CrashGuard, AnInnerGuardPutsBackTheOuterHandler) {
    RunGuarded<OuterSite>([] {
        RunGuarded<InnerSite>(
            [] { EXPECT_EQ(ActiveHandler(), reinterpret_cast<void*>(&OnCrashSignal<InnerSite>)); });
        // The inner guard has ended but the outer step is still running, so its own handler must
        // be the active one again, not the action from before both guards.
        EXPECT_EQ(ActiveHandler(), reinterpret_cast<void*>(&OnCrashSignal<OuterSite>));
    });
    EXPECT_EQ(ActiveHandler(), nullptr);
}

TEST(CrashGuard, WithNoReporterFailuresAreDropped) {
    ErrorReporter* previous = CurrentErrorReporter();
    SetCurrentErrorReporter(nullptr);
    // The outcome still tells the caller that the step failed, even though nobody was told why.
    EXPECT_EQ(RunGuarded<SegvSite>([] { throw std::runtime_error("nobody hears"); }),
              GuardOutcome::kException);
    SetCurrentErrorReporter(previous);
}

TEST(CrashGuard, SignalTexts) {
    const std::pair<int, const char*> cases[] = {{SIGBUS, "Bus error (bad memory access)"},
                                                 {SIGFPE, "Floating point exception"},
                                                 {SIGSEGV, "Invalid pointer access"},
                                                 {SIGILL, "Illegal instruction"},
                                                 {SIGPIPE, "Unknown"},
                                                 {0, "Unknown"}};
    // Signals the guard has no text for, such as SIGPIPE, and the non-signal 0 share the text
    // "Unknown" instead of giving null.
    for (const auto& [signal, text] : cases)
        EXPECT_STREQ(CrashSignalText(signal), text) << "signal " << signal;
}

}  // namespace
}  // namespace kel
