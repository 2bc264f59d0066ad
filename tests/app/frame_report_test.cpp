// The application's frame step turns every failure of a frame into one error
// report and the next frame runs as usual; a fault met on every frame is
// logged once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/myr_app.h"
#include "core/captured_log.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

constexpr uint64_t kMs = 1000000;

class ManualClock final : public FrameClockSource {
public:
    uint64_t NowNs() override { return now; }
    void SleepNs(uint64_t ns) override { now += ns; }
    uint64_t now = 1000 * kMs;
};

class RecordingReporter final : public ErrorReporter {
public:
    void ReportException(const KelException& e) override {
        reports.push_back(std::string("kel: ") + e.what());
    }
    void ReportStdException(const std::exception& e) override {
        reports.push_back(std::string("std: ") + e.what());
    }
    std::vector<std::string> reports;
};

class FrameReportTest : public ::testing::Test {
protected:
    FrameReportTest() {
        previous = CurrentErrorReporter();
        SetCurrentErrorReporter(&reporter);
        app.Frames().tickOnly = false;
        app.openWindow = false;
    }
    ~FrameReportTest() override { SetCurrentErrorReporter(previous); }

    ErrorReporter* previous;
    RecordingReporter reporter;
    ManualClock clock;
    ThreadRegistry threads;
    MyrApp app{&clock, &threads};
};

TEST_F(FrameReportTest, AKelExceptionEndsTheFrameWithOneReport) {
    int checks = 0;
    app.Frames().betweenTicks = [&]() -> bool {
        ++checks;
        KEL_THROW("between ticks %d", checks);
    };
    clock.now += 100 * kMs;
    app.FrameStep(0.1f);
    ASSERT_EQ(reporter.reports.size(), 1u);
    EXPECT_NE(reporter.reports[0].find("kel: "), std::string::npos) << reporter.reports[0];
    EXPECT_NE(reporter.reports[0].find("between ticks 1"), std::string::npos) << reporter.reports[0];
    app.Frames().betweenTicks = nullptr;
    uint32_t before = app.Frames().tickCount;
    app.FrameStep(0.0f);
    EXPECT_EQ(reporter.reports.size(), 1u);
    EXPECT_EQ(app.Frames().tickCount - before, 4u) << "the four ticks the failure left run next";
}

TEST_F(FrameReportTest, AThrowingQueuedCallableIsReportedOnceAndDropped) {
    int runs = 0;
    app.Frames().Queue().Post([&] {
        ++runs;
        throw std::runtime_error("queued");
    });
    app.FrameStep(0.0f);
    app.FrameStep(0.0f);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(reporter.reports, (std::vector<std::string>{"std: queued"}));
}

TEST_F(FrameReportTest, NoReporterMeansTheFailureIsDropped) {
    SetCurrentErrorReporter(nullptr);
    app.Frames().betweenTicks = []() -> bool { throw std::runtime_error("dropped"); };
    clock.now += 100 * kMs;
    EXPECT_NO_THROW(app.FrameStep(0.1f));
    EXPECT_TRUE(reporter.reports.empty());
}

TEST_F(FrameReportTest, EnteringTheLoginScreenLeavesTickOnlyMode) {
    LaunchConfig config;
    config.args = {"myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "0", "46", "0", "26", "0"};
    ASSERT_TRUE(app.Start(config)) << app.StartupError();
    app.Frames().tickOnly = true;
    app.SetState(10);
    EXPECT_FALSE(app.Frames().tickOnly);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST_F(FrameReportTest, ANonStandardThrowIsReportedToo) {
    app.Frames().Queue().Post([] { throw 42; });
    app.Frames().betweenTicks = []() -> bool { throw 7; };
    clock.now += 100 * kMs;
    app.FrameStep(0.1f);
    ASSERT_EQ(reporter.reports.size(), 2u);
    EXPECT_NE(reporter.reports[0].find("queued"), std::string::npos) << reporter.reports[0];
    EXPECT_NE(reporter.reports[1].find("frame"), std::string::npos) << reporter.reports[1];
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A processor fault on every frame, as a stale pointer in the world step
// gives: the frame guard names it in one log line however often it comes,
// the reporter hears each, and the frames after it run. The fault runs in a
// child process (gtest's re-executing death test), which prints what it saw.
class FrameFaultDeathTest : public FrameReportTest {
protected:
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the thread sanitizer takes the jump out of the handler as still inside it";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

[[noreturn]] void FaultOnThreeFramesThenRun(MyrApp& app, ManualClock& clock, RecordingReporter& reporter) {
    ForgetLoggedFaults();
    size_t lines = 0;
    uint32_t ticksAfter = 0;
    {
        test::CapturedLog log;
        app.Frames().betweenTicks = []() -> bool {
            static volatile uintptr_t bad = 16;
            *reinterpret_cast<volatile int*>(bad) = 1;
            return true;
        };
        for (int frame = 0; frame < 3; ++frame) {
            clock.now += 100 * kMs;
            app.FrameStep(0.1f);
        }
        app.Frames().betweenTicks = nullptr;
        const uint32_t before = app.Frames().tickCount;
        clock.now += 100 * kMs;
        app.FrameStep(0.1f);
        ticksAfter = app.Frames().tickCount - before;
        lines = log.Lines().size();
        std::fprintf(stderr, "%s", log.Text().c_str());
    }
    std::fprintf(stderr, "log lines %zu reports %zu ticks after %u\n", lines, reporter.reports.size(),
                 ticksAfter);
    std::fflush(stderr);
    _exit(lines == 1 && reporter.reports.size() == 3 && ticksAfter > 0 ? 0 : 3);
}

TEST_F(FrameFaultDeathTest, AFaultOnEveryFrameIsLoggedOnceReportedEachTimeAndTheFramesGoOn) {
    EXPECT_EXIT(FaultOnThreeFramesThenRun(app, clock, reporter), testing::ExitedWithCode(0),
                "frame step caught \"Invalid pointer access\".*log lines 1 reports 3 ticks after [1-9]");
}

}  // namespace
}  // namespace kel
