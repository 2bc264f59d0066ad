// Error reports end to end: the client's uploader posts through a real web
// request to the project's own report sink on 127.0.0.1, which decodes the
// fields independently.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/error_report_uploader.h"
#include "core/diag/kel_exception.h"
#include "report_sink/report_sink.h"
#include "platform/http/http_request.h"

namespace kel {
namespace {

using reportsink::ReceivedReport;
using reportsink::ReportSink;

// Fixed answers for the uploader, which the first test looks up again in the decoded report. Each
// test declares it before the uploader, so it is destroyed after it.
class SinkContext final : public ReportContext {
public:
    explicit SinkContext(std::string base) : base_(std::move(base)) {}
    String ReportBaseUrl() override { return String::FromCString(base_.c_str()); }
    String ClientToken() override { return String::FromCString("tok3n"); }
    String PlatformText() override { return String::FromCString("Myr-Linux"); }
    // The space and the ampersand both need escaping in a URL query; an unescaped ampersand would
    // end the field after "a user".
    String UserText() override { return String::FromCString("a user&more"); }
    int32_t Environment() override { return 0; }
    // Replaces the caller's buffer with a four-byte one and fills it exactly. The second byte
    // shows which way the uploader asked: 1, 0, 2, 3 without the token, 1, 't', 2, 3 with it.
    void WriteStateRecord(ByteBuffer& buffer, bool withToken) override {
        buffer = ByteBuffer(4);
        buffer.WriteU8(1);
        buffer.WriteU8(withToken ? 't' : 0);
        buffer.WriteU16(0x0203);
    }

private:
    std::string base_;
};

TEST(ReportSink, DecodesEveryFieldOfAnUploadedReport) {
    ReportSink sink;
    SinkContext context(sink.BaseUrl());
    BacktraceRecord trace;
    trace.count = 3;
    // The three addresses use the upper half of the word, almost none of it, and all of it, so a
    // value cut to 32 bits or sign-extended would show.
    trace.frames[0] = 0x00007F0011223344ull;
    trace.frames[1] = 0x10;
    trace.frames[2] = 0xFFFFFFFFFFFFFFFFull;
    {
        ErrorReportUploader uploader(context);
        // A fixed clock makes the time stamp predictable: 1234567 has to arrive as 1234567000, a
        // thousand times the clock's value.
        uploader.clock = [] { return uint64_t{1234567}; };
        // The message ends in a two-byte UTF-8 character, which the report carries as the single
        // byte E9.
        uploader.Upload("Invalid pointer access \xC3\xA9", &trace, true);
        ASSERT_TRUE(sink.WaitForReports(1, 20000)) << "no report reached the sink";
    }
    std::vector<ReceivedReport> reports = sink.Reports();
    ASSERT_EQ(reports.size(), 1u);
    const ReceivedReport& r = reports[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/myrclienterror.ws");
    EXPECT_EQ(r.query.at("clientToken"), "") << "no token over plain http";
    EXPECT_EQ(r.query.at("timeStamp"), "1234567000");
    EXPECT_EQ(r.query.at("c"), "910");
    EXPECT_EQ(r.query.at("cs"), "1");
    EXPECT_EQ(r.query.at("myr"), "Myr-Linux");
    EXPECT_EQ(r.query.at("u"), "a user&more");
    // Stops here on a decoding error, since the fields checked below are filled from the body.
    ASSERT_EQ(r.error, "") << "body: " << r.body;
    EXPECT_EQ(r.message, "Invalid pointer access \xE9");
    EXPECT_EQ(r.frameCount, 3);
    EXPECT_EQ(r.addressWidth, 8);
    EXPECT_EQ(r.anchor, ErrorReportUploader::MainAnchor());
    // Without this check, the comparison above would also pass if both anchors were 0.
    EXPECT_NE(r.anchor, 0u) << "the test program exports main";
    EXPECT_EQ(r.frames, (std::vector<uint64_t>{0x00007F0011223344ull, 0x10, 0xFFFFFFFFFFFFFFFFull}));
    EXPECT_EQ(r.framesEnd, 0);
    // The 16-bit value 0x0203 arrives high byte first, as 2, 3.
    EXPECT_EQ(r.stateBlock, (std::vector<uint8_t>{1, 0, 2, 3}))
        << "the state block carries no token over http";
}

TEST(ReportSink, OneUploadPerDistinctMessageAndTrace) {
    ReportSink sink;
    SinkContext context(sink.BaseUrl());
    KelException withTrace(__FILE__, __LINE__, "%s", "group 7 failed");
    // The count of reports with frames below depends on this exception having a trace.
    ASSERT_GE(withTrace.Trace().count, 1);
    {
        ErrorReportUploader uploader(context);
        UploadingErrorReporter reporter;
        reporter.uploader = &uploader;
        // Nine reports with three distinct keys: the repeats in rounds two and three must add
        // nothing.
        for (int i = 0; i < 3; ++i) {
            reporter.ReportStdException(std::runtime_error("socket closed"));
            reporter.ReportException(withTrace);
            // Same text, no trace: a key of its own.
            reporter.ReportStdException(std::runtime_error("group 7 failed"));
        }
        ASSERT_TRUE(sink.WaitForReports(3, 20000));
        // Three arrivals alone would not rule out a fourth upload still on its way, so the
        // uploader has to finish before the reports are counted.
        ASSERT_TRUE(uploader.WaitForUploads(20000));
    }
    std::vector<ReceivedReport> reports = sink.Reports();
    ASSERT_EQ(reports.size(), 3u);
    int withFrames = 0;
    for (const ReceivedReport& r : reports) {
        EXPECT_EQ(r.error, "");
        // Arrival order is not assumed; the frame count tells the traced report from the two
        // without a trace.
        if (r.frameCount > 0) {
            ++withFrames;
            EXPECT_EQ(r.message, "group 7 failed");
            EXPECT_EQ(r.frameCount, withTrace.Trace().count);
        }
    }
    EXPECT_EQ(withFrames, 1);
}

TEST(ReportSink, DestroyingTheUploaderWaitsForARunningUpload) {
    ReportSink sink;
    // Has to come before the upload, so that the report arrives but its request stays unfinished.
    sink.HoldReplies();
    SinkContext context(sink.BaseUrl());
    auto uploader = std::make_unique<ErrorReportUploader>(context);
    uploader->Upload("held", nullptr, true);
    ASSERT_TRUE(sink.WaitForReports(1, 20000));
    // Atomic because the destroyer thread writes it while the test thread reads it.
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        uploader.reset();
        destroyed = true;
    });
    // The reply is held, so the request is still running.
    EXPECT_FALSE(destroyed.load());
    // Must come before the join: the destroyer is waiting for the reply that this thread holds
    // back.
    sink.ReleaseReplies();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST(ReportSink, TheUploaderWaitIsBounded) {
    ReportSink sink;
    sink.HoldReplies();
    SinkContext context(sink.BaseUrl());
    {
        // The second argument limits the wait in the destructor, which runs at the closing brace
        // while the reply is held.
        ErrorReportUploader uploader(context, 50);
        uploader.Upload("never answered", nullptr, true);
        ASSERT_TRUE(sink.WaitForReports(1, 20000));
    }  // returns although the reply is still held
    // Released only after the block, so a reply cannot be what let the destructor return.
    sink.ReleaseReplies();
}

TEST(ReportSinkDecoder, RefusesMalformedBodiesWithAReason) {
    // The cases fail at successively later stages of decoding, from the prefix through the message
    // and the frames to the state block.
    const std::pair<const char*, const char*> cases[] = {
        {"x=AAAA", "body does not start with data="},
        {"data=AB!C", "bad Base64 character"},
        {"data=YWJj", "message without its 0 byte"},  // "abc"
        {"data=YQA=", "frame count cut short"},       // "a\0"
        {"data=YQAAAQc=", "address width not 8"},     // "a\0", 1 frame, width 7
        {"data=YQAAAAAF", "state block of 0 bytes, length says 5"},
    };
    for (const auto& [body, reason] : cases) {
        ReceivedReport report;
        EXPECT_FALSE(reportsink::DecodeReportBody(body, report)) << body;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test and a reason may go on with further detail.
        EXPECT_EQ(report.error.rfind(reason, 0), 0u) << body << " gave: " << report.error;
    }
}

}  // namespace
}  // namespace kel
