// What every guard does with a failure it caught: one log line for the first
// of each kind at each place, and a report for every one.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/captured_log.h"
#include "core/diag/error_reporter.h"

namespace kel {
// Named, not anonymous: exported, so that the symboliser can name it.
namespace fault_test {
[[gnu::noinline]] void RaiseTruncated() {
    KEL_THROW("group %d truncated", 12);
}
}  // namespace fault_test

namespace {

using test::CapturedLog;

class CountingReporter final : public ErrorReporter {
public:
    CountingReporter() : previous_(CurrentErrorReporter()) { SetCurrentErrorReporter(this); }
    ~CountingReporter() override { SetCurrentErrorReporter(previous_); }
    void ReportException(const KelException& e) override { kel.push_back(e.Message()); }
    void ReportStdException(const std::exception& e) override { std.push_back(e.what()); }
    std::vector<std::string> kel;
    std::vector<std::string> std;

private:
    ErrorReporter* previous_;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A fault that repeats on every frame must not fill the log, nor be heard
// only once by the reporter.
TEST(CaughtFault, EachKindIsLoggedOnceAtEachPlaceAndEveryOneIsReported) {
    ForgetLoggedFaults();
    CountingReporter reporter;
    CapturedLog log;
    const KelException fault =
        KelException::KelExceptionWithTrace(BacktraceRecord(), "%s", "Invalid pointer access");
    for (int frame = 0; frame < 5; ++frame) ReportCaughtFault("frame step", fault);
    ReportCaughtFault("shut-down", fault);
    ReportCaughtFault("frame step", KelException::KelExceptionWithTrace(BacktraceRecord(), "%s",
                                                                        "Floating point exception"));
    for (int i = 0; i < 3; ++i) ReportCaughtFault("thread pool task", std::runtime_error("socket closed"));
    // The same text from another exception type is another kind.
    ReportCaughtFault("thread pool task", std::logic_error("socket closed"));

    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 5u) << log.Text();
    EXPECT_EQ(Count(log.Text(), "frame step caught \"Invalid pointer access\""), 1u) << log.Text();
    EXPECT_EQ(Count(log.Text(), "shut-down caught \"Invalid pointer access\""), 1u);
    EXPECT_EQ(Count(log.Text(), "frame step caught \"Floating point exception\""), 1u);
    EXPECT_EQ(Count(log.Text(), "thread pool task caught \"socket closed\""), 2u);
    EXPECT_EQ(reporter.kel.size(), 7u);
    EXPECT_EQ(reporter.std.size(), 4u);
}

TEST(CaughtFault, AProgramExceptionCaughtAsAStandardOneIsReportedWithItsTrace) {
    ForgetLoggedFaults();
    CountingReporter reporter;
    CapturedLog log;
    try {
        fault_test::RaiseTruncated();
    } catch (const std::exception& e) {
        ReportCaughtFault("decode task", e);
    }
    EXPECT_EQ(reporter.kel, std::vector<std::string>{"group 12 truncated"});
    EXPECT_TRUE(reporter.std.empty());
    // The line names where it was raised.
    const std::string text = log.Text();
    EXPECT_NE(text.find("decode task caught \"group 12 truncated\" in kel::fault_test::RaiseTruncated()"),
              std::string::npos)
        << text;
}

TEST(CaughtFault, WithoutAReporterTheFaultIsStillLogged) {
    ForgetLoggedFaults();
    ErrorReporter* previous = CurrentErrorReporter();
    SetCurrentErrorReporter(nullptr);
    CapturedLog log;
    ReportCaughtFault("host resolver", std::runtime_error("no memory"));
    SetCurrentErrorReporter(previous);
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
}

}  // namespace
}  // namespace kel
