// The diagnostic sink: the standard error sink's text, the application's sink
// coming and going, its raise as a guarded KelException and its report text.
#include <gtest/gtest.h>

#include <string>

#include "platform/crash_guard.h"
#include "platform/diagnostic_sink.h"
#include "core/diag/error_reporter.h"

namespace kel {
namespace {

std::string StderrOf(const std::function<void()>& body) {
    ::testing::internal::CaptureStderr();
    body();
    std::fflush(stderr);
    return ::testing::internal::GetCapturedStderr();
}

TEST(DiagnosticSinkTest, StderrReportTexts) {
    struct Case {
        const char* message;
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "src/x.cpp(12)\n"},
        {"it broke", nullptr, "src/x.cpp(12): it broke\n"},
        {"it broke", "value %d", "value 5\nsrc/x.cpp(12): it broke\n"},
        {nullptr, "value %d", "value 5\nsrc/x.cpp(12)\n"},
    };
    for (const Case& c : cases) {
        std::string got = StderrOf([&] { DiagnosticReport(c.message, "src/x.cpp", 12, c.format, 5); });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(DiagnosticSinkTest, StderrRaiseGoesThroughTheOverriddenReport) {
    struct Counting : StderrDiagnosticSink {
        int reports = 0;
        std::string last;
        void Report(const char* message, const char*, int, const char*, va_list) override {
            ++reports;
            last = message ? message : "";
        }
    } sink;
    SetCurrentDiagnosticSink(&sink);
    EXPECT_NO_THROW(DiagnosticRaise("bad", "f.cpp", 1));
    SetCurrentDiagnosticSink(nullptr);
    EXPECT_EQ(sink.reports, 1);
    EXPECT_EQ(sink.last, "bad");
}

TEST(DiagnosticSinkTest, TheApplicationSinkComesAndGoes) {
    EXPECT_EQ(CurrentDiagnosticSink(), &StderrDiagnosticSink::Instance());
    {
        AppDiagnosticSink app;
        EXPECT_EQ(CurrentDiagnosticSink(), &app);
        {
            AppDiagnosticSink inner;
            EXPECT_EQ(CurrentDiagnosticSink(), &inner);
            EXPECT_EQ(inner.Previous(), &app);
        }
        EXPECT_EQ(CurrentDiagnosticSink(), &app);
    }
    EXPECT_EQ(CurrentDiagnosticSink(), &StderrDiagnosticSink::Instance())
        << "destroying the application sink makes the standard error sink current again";
}

struct RecordingReporter : ErrorReporter {
    std::string kelMessage;
    std::string stdMessage;
    void ReportException(const KelException& e) override { kelMessage = e.Message(); }
    void ReportStdException(const std::exception& e) override { stdMessage = e.what(); }
};

struct RaiseSiteTag {};

TEST(DiagnosticSinkTest, ARaiseBecomesAGuardedKelException) {
    RecordingReporter reporter;
    ErrorReporter* before = CurrentErrorReporter();
    SetCurrentErrorReporter(&reporter);
    GuardOutcome outcome;
    {
        AppDiagnosticSink sink;
        outcome = RunGuarded<RaiseSiteTag>([] { DiagnosticRaise("texture table lost", __FILE__, __LINE__); });
    }
    SetCurrentErrorReporter(before);
    EXPECT_EQ(outcome, GuardOutcome::kException);
    EXPECT_EQ(reporter.kelMessage, "texture table lost");
    EXPECT_TRUE(reporter.stdMessage.empty()) << "reported as a plain exception: " << reporter.stdMessage;
}

TEST(DiagnosticSinkTest, TheApplicationReportCarriesTheTextAndTheCallStack) {
    AppDiagnosticSink sink;
    std::string text;
    sink.output = [&](const char* t) { text = t; };
    DiagnosticReport("check", "f.cpp", 3, "count %d", 7);
    EXPECT_EQ(text.rfind("check - count 7", 0), 0u) << text;
    EXPECT_NE(text.find(",-- callstack"), std::string::npos) << text;
    DiagnosticReport(nullptr, "f.cpp", 3);
    EXPECT_EQ(text.rfind("Assertion failed!\n", 0), 0u) << text;
    DiagnosticReport("m", "f.cpp", 3);
    EXPECT_EQ(text.rfind("m - Assertion failed!\n", 0), 0u) << text;
}

}  // namespace
}  // namespace kel
