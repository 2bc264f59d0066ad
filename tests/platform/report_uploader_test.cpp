// Error reports without a network: the report key, the record layout, the
// form encoding, what the uploader asks its context and starts, the reporter
// hooks, and the clearing of the current reporter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/error_report_uploader.h"
#include "platform/http/http_request.h"

namespace kel {
namespace {

// Checks error reporting from the inside out: first the pure helpers for the key, the record bytes
// and the form encoding, then the uploader, then the reporter hooks on top. The uploader asks a
// scripted context for its base address, token and state, and a replaced start hook stores the
// address and body instead of sending them. Because the uploader remembers the keys it has seen,
// each test builds its own context and uploader. The current reporter is process-wide, so the last
// tests must leave it as they found it.
std::vector<uint8_t> Bytes(const ByteBuffer& buffer) {
    return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Uses the count as the next free index, so frames keep the order given, which the key depends on.
// The list must fit the record's frame array.
BacktraceRecord Trace(std::initializer_list<uint64_t> frames) {
    BacktraceRecord record;
    for (uint64_t frame : frames) record.frames[record.count++] = frame;
    return record;
}

TEST(ReportKey, IsTheCrcOfTheTextThenEachAddressRotatedIn) {
    // 0xCBF43926 is the well-known CRC-32 check value for these nine digits.
    EXPECT_EQ(ErrorReportUploader::ReportKey("123456789", nullptr), 0xCBF43926u);
    EXPECT_EQ(ErrorReportUploader::ReportKey("", nullptr), 0u);
    BacktraceRecord empty;
    EXPECT_EQ(ErrorReportUploader::ReportKey("123456789", &empty), 0xCBF43926u);
    BacktraceRecord two = Trace({0x1111222233334444ull, 0x55});
    uint32_t key = 0xCBF43926u;
    // Each address turns the key right by 8 bits, then XORs in its low 32 bits. Here 0xCBF43926
    // turns to 0x26CBF439 and becomes 0x15F8B07D; the next step gives 0x7D15F8B0, then 0x7D15F8E5.
    key = ((key >> 8) | (key << 24)) ^ 0x33334444u;
    key = ((key >> 8) | (key << 24)) ^ 0x55u;
    EXPECT_EQ(ErrorReportUploader::ReportKey("123456789", &two), key);
    BacktraceRecord other = Trace({0x1111222233334444ull, 0x56});
    EXPECT_NE(ErrorReportUploader::ReportKey("123456789", &other), key);
}

TEST(ReportRecord, WithoutATraceHasFrameCountZeroAndNoAnchor) {
    ByteBuffer state;
    ByteBuffer record = ErrorReportUploader::BuildRecord("bad", nullptr, 0x99, state, 0);
    // After the text and its terminator come a two-byte frame count and a two-byte state length,
    // both 0. The anchor 0x99 passed in is left out, as are the width and end bytes.
    EXPECT_EQ(Bytes(record), (std::vector<uint8_t>{'b', 'a', 'd', 0, 0, 0, 0, 0}));
    EXPECT_EQ(record.Length(), record.Position()) << "the buffer is exactly the record's size";
}

TEST(ReportRecord, WithThreeFramesCarriesWidthAnchorAddressesEndByteAndState) {
    BacktraceRecord trace = Trace({0x0102030405060708ull, 2, 3});
    ByteBuffer state(3);
    state.WriteU8(7);
    state.WriteU16(0xABCD);
    // "é" is one byte in the client's code page.
    ByteBuffer record = ErrorReportUploader::BuildRecord("\xC3\xA9", &trace, 0x1122334455667788ull, state, 3);
    // In order: E9 and terminator, count 00 03, width 8, the anchor, three 8-byte addresses, end
    // byte 0, state length 00 03, then the state. Numbers are big-endian, 43 bytes in all.
    std::vector<uint8_t> expected = {0xE9, 0, 0, 3, 8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 1, 2,
                                     3,    4, 5, 6, 7, 8,    0,    0,    0,    0,    0,    0,    0,    2, 0,
                                     0,    0, 0, 0, 0, 0,    3,    0,    0,    3,    7,    0xAB, 0xCD};
    EXPECT_EQ(Bytes(record), expected);
}

TEST(UrlFormEncode, KeepsTheSafeCharactersAndEscapesTheRest) {
    // Escapes use upper-case hex and are made from the converted text, so the two UTF-8 bytes of
    // the accented letter give one escape.
    const std::pair<const char*, const char*> cases[] = {
        {"user name", "user+name"},   {"AZaz09*-._", "AZaz09*-._"},
        {"a&b=c/d", "a%26b%3Dc%2Fd"}, {"\xC3\xA9", "%E9"},  // its Windows-1252 byte
        {"'%\"", "%27%25%22"},        {"", ""},
    };
    for (const auto& [text, encoded] : cases) {
        String out;
        UrlFormEncode(out, text);
        EXPECT_STREQ(out.CStr(), encoded) << "text '" << text << "'";
    }
}

// Besides fixed answers it keeps evidence: how often the token was asked for, and which token flag
// each state record was requested with.
class FixedContext final : public ReportContext {
public:
    String ReportBaseUrl() override { return String::FromCString(base.c_str()); }
    String ClientToken() override {
        ++tokenAsked;
        return String::FromCString("secret token");
    }
    String PlatformText() override { return String::FromCString("Myr-Linux"); }
    String UserText() override { return String::FromCString("Some User"); }
    int32_t Environment() override { return 0; }
    void WriteStateRecord(ByteBuffer& buffer, bool withToken) override {
        tokenInState.push_back(withToken);
        // Replaces the caller's buffer with one of exactly the two bytes written; the second byte
        // mirrors the flag.
        buffer = ByteBuffer(2);
        buffer.WriteU8(1);
        buffer.WriteU8(withToken ? 1 : 0);
    }
    std::string base = "http://127.0.0.1:9";
    std::atomic<int> tokenAsked{0};
    std::vector<bool> tokenInState;
};

struct Started {
    std::string url;
    std::string body;
};

// An uploader whose requests are recorded, never sent.
struct RecordedUploader {
    // The start hook captures this object's address, so the object must stay where it was built.
    explicit RecordedUploader(FixedContext& context) : uploader(context) {
        uploader.clock = [] { return uint64_t{1700000000}; };
        uploader.startRequest = [this](HttpRequest&, const char* url, const char* body) {
            // Uploads may come from several threads at once, so the list is changed under the
            // lock.
            std::lock_guard<std::mutex> lock(mutex);
            started.push_back({url, body});
        };
    }
    std::mutex mutex;
    std::vector<Started> started;
    // Declared last and so destroyed first, while the mutex and list its hook uses still exist.
    ErrorReportUploader uploader;
};

TEST(ErrorReportUploader, SendsEachDistinctTextAndTraceOnce) {
    FixedContext context;
    RecordedUploader r(context);
    BacktraceRecord a = Trace({1, 2});
    BacktraceRecord b = Trace({1, 3});
    r.uploader.Upload("lost link", nullptr, true);
    r.uploader.Upload("lost link", nullptr, true);
    r.uploader.Upload("lost link", &a, true);
    r.uploader.Upload("lost link", &a, true);
    r.uploader.Upload("lost link", &b, true);
    // Three keys from five calls: the bare text, the text with trace a, and the text with trace b.
    ASSERT_EQ(r.started.size(), 3u);
}

TEST(ErrorReportUploader, AddressCarriesTheFieldsAndNoTokenOverHttp) {
    FixedContext context;
    RecordedUploader r(context);
    r.uploader.Upload("x", nullptr, true);
    ASSERT_EQ(r.started.size(), 1u);
    // The clock's seconds appear as milliseconds, 1700000000 becoming 1700000000000. The token
    // field stays in the address, only empty.
    EXPECT_EQ(
        r.started[0].url,
        "http://127.0.0.1:9/myrclienterror.ws?clientToken=&timeStamp=1700000000000&c=910&cs=1&myr=Myr-Linux"
        "&u=Some+User");
    EXPECT_EQ(context.tokenAsked.load(), 0) << "the token is not even read for a plain http address";
    EXPECT_EQ(context.tokenInState, std::vector<bool>{false});
    EXPECT_EQ(r.started[0].body.rfind("data=", 0), 0u);
}

TEST(ErrorReportUploader, TokenTravelsOverHttps) {
    FixedContext context;
    context.base = "https://127.0.0.1:9";
    RecordedUploader r(context);
    r.uploader.Upload("x", nullptr, true);
    ASSERT_EQ(r.started.size(), 1u);
    EXPECT_NE(r.started[0].url.find("?clientToken=secret+token&"), std::string::npos) << r.started[0].url;
    EXPECT_EQ(context.tokenInState, std::vector<bool>{true});
}

TEST(ErrorReportUploader, AnEmptyBaseSendsNothingButRemembersTheKey) {
    FixedContext context;
    context.base = "";
    RecordedUploader r(context);
    // The key is recorded even though nothing can be sent, so the same error stays silent once a
    // base is set; a new text still goes out.
    r.uploader.Upload("x", nullptr, true);
    context.base = "http://127.0.0.1:9";
    r.uploader.Upload("x", nullptr, true);
    EXPECT_TRUE(r.started.empty());
    r.uploader.Upload("y", nullptr, true);
    EXPECT_EQ(r.started.size(), 1u);
}

TEST(ErrorReportUploader, ConcurrentUploadsOfOneErrorSendItOnce) {
    FixedContext context;
    RecordedUploader r(context);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&r] {
            // Four threads make 200 calls with two texts. Looking up a key and recording it must
            // be one step, or two threads could both send the same error.
            for (int i = 0; i < 50; ++i) r.uploader.Upload(i % 2 ? "odd" : "even", nullptr, true);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(r.started.size(), 2u);
}

TEST(ErrorReportUploader, DropFinishedForgetsRequestsThatAreGone) {
    FixedContext context;
    RecordedUploader r(context);
    // The start hook copies only the address and body and takes no share in the request, so both
    // are gone when the call below looks for them.
    r.uploader.Upload("a", nullptr, true);
    r.uploader.Upload("b", nullptr, true);
    // Nothing kept the recorded requests alive.
    r.uploader.DropFinished();
    EXPECT_EQ(r.uploader.PendingCount(), 0u);
}

TEST(UploadingErrorReporter, ReleasesUploadsAndTellsTheLauncherWithTheKindByte) {
    FixedContext context;
    RecordedUploader r(context);
    std::vector<std::string> events;
    {
        UploadingErrorReporter reporter;
        reporter.uploader = &r.uploader;
        // The hooks hold references to the event list, which is therefore declared outside the
        // reporter's scope.
        reporter.releaseFrameTargets = [&] { events.push_back("release"); };
        reporter.sendFatalError = [&](uint8_t kind) { events.push_back("launcher " + std::to_string(kind)); };
        SetCurrentErrorReporter(&reporter);
        CurrentErrorReporter()->ReportException(KelException(__FILE__, __LINE__, "%s", "kel"));
        CurrentErrorReporter()->ReportStdException(std::runtime_error("std"));
    }
    // The order matters as well as the content: frame targets are released before the launcher is
    // told. The kind is 1 for the client's own exception and 0 for a standard one.
    EXPECT_EQ(events, (std::vector<std::string>{"release", "launcher 1", "release", "launcher 0"}));
    EXPECT_EQ(r.started.size(), 2u);
    EXPECT_EQ(CurrentErrorReporter(), nullptr) << "a reporter that goes clears itself";
}

TEST(ErrorReporter, DestroyingAnotherReporterLeavesTheCurrentOne) {
    ErrorReporter* previous = CurrentErrorReporter();
    UploadingErrorReporter current;
    SetCurrentErrorReporter(&current);
    { UploadingErrorReporter other; }
    // The other reporter's destructor must clear the slot only if it is itself the current one.
    EXPECT_EQ(CurrentErrorReporter(), &current);
    // Put back before the local reporter is destroyed, so the slot never points at a dead object.
    SetCurrentErrorReporter(previous);
}

}  // namespace
}  // namespace kel
