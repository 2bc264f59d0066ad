// The exception type: message limit and "%s" fallback, back-trace capture,
// the call stack text, the namespace-prefix rule, symbolising and the symbol
// cache's expiry.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/threads/symbol_cache.h"
#include "core/threads/thread_registry.h"
#include "core/diag/backtrace.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {
namespace {

std::string Str(const StringBase& s) {
    return std::string(s.Begin(), s.End());
}

TEST(ExceptionMessage, FollowsTheLimitAndFallback) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", "%s"},
        {"archive 5 group 7 is truncated", "archive 5 group 7 is truncated"},
        {std::string(2047, 'a'), std::string(2047, 'a')},
        {std::string(2048, 'b'), std::string(2047, 'b')},
        {std::string(3000, 'c'), std::string(2047, 'c')},
        // The text is an argument, never a format.
        {"100%d done %s", "100%d done %s"},
    };
    for (const Case& c : cases) {
        KelException e(__FILE__, __LINE__, "%s", c.text.c_str());
        EXPECT_EQ(std::string(e.Message()), c.expected) << "text of length " << c.text.size();
    }
}

TEST(ExceptionMessage, NullTextFallsBackToPercentS) {
    KelException e(__FILE__, __LINE__, "%s", nullptr);
    EXPECT_STREQ(e.Message(), "%s");
}

TEST(ExceptionMessage, KelThrowFormatsItsArguments) {
    try {
        KEL_THROW("archive %d group %d: %s", 5, 7, "bad container");
        FAIL() << "nothing thrown";
    } catch (const KelException& e) {
        EXPECT_STREQ(e.Message(), "archive 5 group 7: bad container");
    }
}

TEST(ExceptionMessage, KelThrowIsCaughtAsStdException) {
    try {
        KEL_THROW("plain");
    } catch (const std::exception& e) {
        EXPECT_EQ(std::strncmp(e.what(), "plain", 5), 0) << e.what();
        return;
    }
    FAIL() << "not caught as std::exception";
}

TEST(ExceptionWhat, WithoutTraceIsTheMessageAlone) {
    BacktraceRecord empty;
    KelException e = KelException::KelExceptionWithTrace(empty, "%s", "crash in step");
    EXPECT_STREQ(e.what(), "crash in step");
    EXPECT_EQ(e.what(), e.Message());
}

TEST(ExceptionWhat, WithTraceAppendsTheCallStackOnce) {
    BacktraceRecord record;
    record.count = 2;
    record.frames[0] = 0x1000;
    record.frames[1] = 0x2000;
    KelException e = KelException::KelExceptionWithTrace(record, "%s", "Bus error (bad memory access)");
    EXPECT_EQ(e.Trace().count, 2);
    EXPECT_EQ(e.Trace().frames[1], 0x2000u);

    const char* first = e.what();
    std::string text(first);
    const std::string head = "Bus error (bad memory access)\n,-- callstack --";
    EXPECT_EQ(text.compare(0, head.size(), head), 0) << text;
    EXPECT_NE(text.find("| 000000001000"), std::string::npos) << text;
    EXPECT_NE(text.find("| 000000002000"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '-') << "no line feed at the end";
    EXPECT_EQ(e.what(), first) << "the second call returns the same text";
}

TEST(ExceptionWhat, CopyKeepsMessageAndTrace) {
    BacktraceRecord record;
    record.count = 1;
    record.frames[0] = 0x1234;
    KelException original = KelException::KelExceptionWithTrace(record, "%s", "copied");
    (void)original.what();
    KelException copy(original);
    EXPECT_STREQ(copy.Message(), "copied");
    EXPECT_NE(copy.Message(), original.Message());
    EXPECT_EQ(copy.Trace().frames[0], 0x1234u);
    EXPECT_STREQ(copy.what(), original.what());
}

// Each returns the return address into its caller, so a test can tell where
// the captured trace begins.
__attribute__((noinline)) uint64_t CaptureHere(BacktraceRecord& record, int skip) {
    CaptureBacktrace(record, skip);
    asm volatile("" ::: "memory");
    return reinterpret_cast<uint64_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

TEST(BacktraceCapture, SkipDropsFramesAboveTheCaller) {
    BacktraceRecord none;
    BacktraceRecord one;
    uint64_t returnIntoTest = CaptureHere(none, 0);
    uint64_t returnIntoTestAgain = CaptureHere(one, 1);
    ASSERT_GE(none.count, 2);
    // With skip 0 the first frame is inside CaptureHere, the second its caller.
    EXPECT_EQ(none.frames[1], returnIntoTest);
    EXPECT_EQ(one.frames[0], returnIntoTestAgain);
    EXPECT_EQ(one.count, none.count - 1);
    for (int i = none.count; i < BacktraceRecord::kMaxFrames; ++i) {
        ASSERT_EQ(none.frames[i], 0u) << "entry " << i << " beyond the count";
    }
}

TEST(BacktraceCapture, SkippingMoreThanTheStackGivesAnEmptyRecord) {
    BacktraceRecord record;
    record.count = 7;
    for (auto& f : record.frames) f = 0xdead;
    CaptureBacktrace(record, 10000);
    EXPECT_EQ(record.count, 0);
    for (int i = 0; i < BacktraceRecord::kMaxFrames; ++i) ASSERT_EQ(record.frames[i], 0u) << "entry " << i;
}

__attribute__((noinline)) int Recurse(int depth, BacktraceRecord& record) {
    if (depth == 0) {
        CaptureBacktrace(record, 0);
        return record.count;
    }
    int result = Recurse(depth - 1, record);
    asm volatile("" ::: "memory");
    return result + 0;
}

TEST(BacktraceCapture, DeepStackKeepsOneHundredFrames) {
    BacktraceRecord record;
    EXPECT_EQ(Recurse(300, record), BacktraceRecord::kMaxFrames);
    EXPECT_NE(record.frames[BacktraceRecord::kMaxFrames - 1], 0u);
}

uint64_t gRaiserReturn = 0;

__attribute__((noinline)) void RaiseFromHere() {
    gRaiserReturn = reinterpret_cast<uint64_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
    KEL_THROW("raised at depth %d", 1);
}

TEST(BacktraceCapture, ExceptionTraceStartsAtTheRaisingFunction) {
    try {
        RaiseFromHere();
        FAIL() << "nothing thrown";
    } catch (const KelException& e) {
        ASSERT_GE(e.Trace().count, 2);
        // Frame 0 lies in RaiseFromHere; frame 1 is the return into this test.
        EXPECT_EQ(e.Trace().frames[1], gRaiserReturn);
    }
}

FrameInfo Frame(uint64_t address, const char* name, uint64_t symbolStart, const char* file = "",
                int line = 0) {
    FrameInfo f;
    f.address = address;
    f.name.AssignCString(name);
    f.file.AssignCString(file);
    f.line = line;
    f.symbolStart = symbolStart;
    return f;
}

TEST(BacktraceFormat, CallstackLayout) {
    FrameInfoList list;
    list.push_back(Frame(0x7f00001234ab, "kel::Pool<Node>::Get()", 0x7f0000123400));
    list.push_back(Frame(0x1000, "", 0x900));                        // no name: no ": %s"
    list.push_back(Frame(0x2000, "abort", 0x2000));                  // start at the address: no offset
    list.push_back(Frame(0x3000, "Load", 0x2ff0, "cache.cpp", 42));  // with file and line
    list.push_back(Frame(0x4000, "raw text", 0));                    // no symbol start
    const std::string rule78(78, '-');
    const std::string expected = ",-- callstack --" + std::string(79 - 16, '-') + "\n" +
                                 "| 7F00001234AB: kel::Pool<Node>::Get() + 171\n"
                                 "| 000000001000 + 1792\n"
                                 "| 000000002000: abort\n"
                                 "| 000000003000, cache.cpp(42): Load + 16\n"
                                 "| 000000004000: raw text\n"
                                 "`" +
                                 rule78;
    String text = Backtrace::FormatCallstack(list);
    EXPECT_EQ(Str(text), expected);
}

TEST(BacktraceFormat, RulesAreSeventyNineCharacters) {
    String text = Backtrace::FormatCallstack(FrameInfoList());
    std::string s = Str(text);
    size_t feed = s.find('\n');
    ASSERT_NE(feed, std::string::npos) << s;
    EXPECT_EQ(feed, 79u) << s;
    EXPECT_EQ(s.size() - feed - 1, 79u) << s;
    EXPECT_EQ(s.substr(0, 16), ",-- callstack --");
    EXPECT_EQ(s[feed + 1], '`');
}

TEST(BacktraceNames, RemovesRepeatedNamespacePrefixes) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"abort", "abort"},
        {"main", "main"},
        // Only the repeat inside the template argument goes, with its "::".
        {"kel::Pool<kel::Node>::Get()", "kel::Pool<Node>::Get()"},
        // A blank inside the name moves the start past it, so nothing repeats.
        {"kel::HashTable<kel::String, kel::Entry>::Find()",
         "kel::HashTable<kel::String, kel::Entry>::Find()"},
        // The prefix runs to the first "::" before an upper-case name.
        {"kel::gl::Texture<kel::gl::Format>::Bind()", "kel::gl::Texture<Format>::Bind()"},
        // Without an upper-case name the prefix ends at the last "::".
        {"std::vector<std::pair<int, int> >::push_back(int)",
         "std::vector<std::pair<int, int> >::push_back(int)"},
        {"a::b::c(a::b::d)", "a::b::c(a::b::d)"},
        {"x::y::Z<x::y::W>", "x::y::Z<W>"},
        // After a return type the search starts past the first blank.
        {"void kel::Run<kel::Job>()", "void kel::Run<Job>()"},
        {" kel::A<kel::B>", " kel::A<B>"},
        // A prefix of length zero changes nothing.
        {"::Global<::X>", "::Global<::X>"},
        // A repeat at the very end takes only what is left.
        {"kel::A<x>kel:", "kel::A<x>"},
    };
    for (const Case& c : cases) {
        String name = String::FromCString(c.in);
        Backtrace::RemoveRepeatedNamespacePrefixes(name);
        EXPECT_EQ(Str(name), c.out) << "input \"" << c.in << "\"";
    }
}

TEST(BacktraceNames, ParsesTheSystemText) {
    struct Case {
        const char* text;
        uint64_t address;
        const char* name;
        uint64_t symbolStart;
        bool threadStart;
    };
    const Case cases[] = {
        {"/lib/x86_64-linux-gnu/libc.so.6(abort+0x2b) [0x7f0000001000]", 0x7f0000001000, "abort",
         0x7f0000001000 - 0x2b, false},
        {"./myrclient(_ZN3kel4Pool3GetEv+0x10) [0x5000]", 0x5000, "kel::Pool::Get()", 0x5000 - 0x10, false},
        {"./myrclient(_ZN3kel4PoolINS_4NodeEE3GetEv+0x8) [0x6000]", 0x6000, "kel::Pool<Node>::Get()",
         0x6000 - 0x8, false},
        // Not a mangled name: kept as read.
        {"libfoo.so(_Zbroken+0x4) [0x7000]", 0x7000, "_Zbroken", 0x7000 - 4, false},
        // No symbol: the whole text is the name and there is no start.
        {"./core_tests(+0x1234) [0x55000000]", 0x55000000, "./core_tests(+0x1234) [0x55000000]", 0, false},
        {"[0x1234]", 0x1234, "[0x1234]", 0, false},
        {"libpthread.so(_pthread_body+0x1) [0x8000]", 0x8000, "_pthread_body", 0x8000 - 1, true},
    };
    for (const Case& c : cases) {
        FrameInfo entry;
        entry.address = c.address;
        bool threadStart = Backtrace::ParseSymbolText(entry, c.text);
        EXPECT_EQ(threadStart, c.threadStart) << c.text;
        EXPECT_EQ(Str(entry.name), c.name) << c.text;
        EXPECT_EQ(entry.symbolStart, c.symbolStart) << c.text;
    }
}

TEST(BacktraceNames, OverlongPartsAreCutNotOverrun) {
    std::string text = "./m(" + std::string(10000, 'x') + "+0x10) [0x1]";
    FrameInfo entry;
    entry.address = 0x100;
    Backtrace::ParseSymbolText(entry, text.c_str());
    // The symbol was cut at its buffer, so "+0x" was not found after it.
    EXPECT_FALSE(entry.name.IsEmpty());
    EXPECT_EQ(entry.symbolStart, 0u);
}

TEST(BacktraceNames, CutsAtTheEntryFunction) {
    struct Case {
        std::vector<const char*> names;
        size_t kept;
    };
    const Case cases[] = {
        {{"f", "g", "h", "main", "__libc_start_call_main"}, 2},
        {{"f", "main"}, 0},
        {{"main", "x"}, 0},
        {{"f", "g", "_main"}, 1},
        {{"f", "g", "WinMain"}, 1},
        {{"f", "g", "DllMain", "main"}, 1},
        // Only exact names count.
        {{"f", "mainloop", "kel::main", "g"}, 4},
        {{}, 0},
    };
    for (const Case& c : cases) {
        FrameInfoList list;
        for (const char* n : c.names) list.push_back(Frame(0x10, n, 0));
        Backtrace::CutAtEntryFunction(list);
        EXPECT_EQ(list.size(), c.kept)
            << "list of " << c.names.size() << " starting " << (c.names.empty() ? "" : c.names[0]);
    }
}

uint64_t SymbolAddress(const char* symbol, uint64_t offset) {
    void* p = dlsym(RTLD_DEFAULT, symbol);
    return p == nullptr ? 0 : reinterpret_cast<uint64_t>(p) + offset;
}

TEST(BacktraceNames, ResolvesSharedLibraryFunctions) {
    BacktraceRecord record;
    record.count = 2;
    record.frames[0] = SymbolAddress("abort", 4);
    record.frames[1] = SymbolAddress("_ZSt9terminatev", 2);
    ASSERT_NE(record.frames[0], 0u);
    ASSERT_NE(record.frames[1], 0u);
    FrameInfoList list(2);
    Backtrace::ResolveSymbols(list, record);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Str(list[0].name), "abort");
    EXPECT_EQ(list[0].symbolStart, record.frames[0] - 4);
    EXPECT_EQ(Str(list[1].name), "std::terminate()");
    EXPECT_EQ(list[1].symbolStart, record.frames[1] - 2);
}

// The symbol cache is process-wide: each test starts it empty and leaves it
// with the real clock.
class SymbolCacheTest : public ::testing::Test {
protected:
    static uint64_t FakeClock() { return now_; }
    void SetUp() override {
        SymbolCache& cache = SymbolCache::Instance();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        cache.Clear();
        cache.SetClock(&FakeClock);
    }
    void TearDown() override {
        SymbolCache& cache = SymbolCache::Instance();
        std::lock_guard<std::mutex> lock(cache.Mutex());
        cache.Clear();
        cache.SetClock(nullptr);
    }
    static FrameInfo Entry(uint64_t address, uint64_t lastUse) {
        FrameInfo f = Frame(address, "name", address - 1);
        f.lastUse = lastUse;
        return f;
    }
    static inline uint64_t now_ = 0;
};

TEST_F(SymbolCacheTest, DropStaleKeepsTheLimitAndDropsOlder) {
    SymbolCache cache;
    const uint64_t now = 100000000;
    cache.Insert(Entry(1, now - SymbolCache::kStaleTicks));      // exactly at the limit
    cache.Insert(Entry(2, now - SymbolCache::kStaleTicks - 1));  // one tick older
    cache.Insert(Entry(3, now));
    cache.DropStale(now);
    EXPECT_NE(cache.Find(1), nullptr);
    EXPECT_EQ(cache.Find(2), nullptr);
    EXPECT_NE(cache.Find(3), nullptr);
    EXPECT_EQ(cache.Size(), 2u);
}

TEST_F(SymbolCacheTest, DropStaleRemovesManyAtOnceAndLeavesEmptyAlone) {
    SymbolCache cache;
    cache.DropStale(200000000);
    EXPECT_EQ(cache.Size(), 0u);
    for (uint64_t a = 1; a <= 200; ++a) cache.Insert(Entry(a * 16, a % 2 == 0 ? 0 : 190000000));
    cache.DropStale(200000000);
    EXPECT_EQ(cache.Size(), 100u);
    for (uint64_t a = 1; a <= 200; ++a)
        EXPECT_EQ(cache.Find(a * 16) != nullptr, a % 2 == 1) << "address " << a * 16;
}

TEST_F(SymbolCacheTest, NothingIsStaleInTheFirstSixtySeconds) {
    SymbolCache cache;
    cache.Insert(Entry(1, 0));
    cache.DropStale(SymbolCache::kStaleTicks - 1);
    EXPECT_NE(cache.Find(1), nullptr);
    cache.DropStale(SymbolCache::kStaleTicks + 1);
    EXPECT_EQ(cache.Find(1), nullptr);
}

TEST_F(SymbolCacheTest, SymbolizeFillsRenewsAndExpiresTheCache) {
    BacktraceRecord first;
    first.count = 2;
    first.frames[0] = SymbolAddress("abort", 4);
    first.frames[1] = SymbolAddress("_ZSt9terminatev", 2);
    now_ = 100000000;
    FrameInfoList list;
    Backtrace::Symbolize(list, first);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(Str(list[0].name), "abort");
    EXPECT_EQ(list[0].lastUse, now_);
    SymbolCache& cache = SymbolCache::Instance();
    {
        std::lock_guard<std::mutex> lock(cache.Mutex());
        EXPECT_EQ(cache.Size(), 2u);
    }

    // 61 seconds later only abort is used again: terminate's entry expires.
    BacktraceRecord second;
    second.count = 1;
    second.frames[0] = first.frames[0];
    now_ = 161000000;
    Backtrace::Symbolize(list, second);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Str(list[0].name), "abort");
    std::lock_guard<std::mutex> lock(cache.Mutex());
    ASSERT_NE(cache.Find(first.frames[0]), nullptr);
    EXPECT_EQ(cache.Find(first.frames[0])->lastUse, now_);
    EXPECT_EQ(cache.Find(first.frames[1]), nullptr);
}

TEST_F(SymbolCacheTest, SymbolizeTakesNamesFromTheCache) {
    SymbolCache& cache = SymbolCache::Instance();
    {
        std::lock_guard<std::mutex> lock(cache.Mutex());
        cache.Insert(Frame(0x1234, "Cached::Name()", 0x1200));
    }
    BacktraceRecord record;
    record.count = 1;
    record.frames[0] = 0x1234;
    now_ = 5;
    FrameInfoList list;
    Backtrace::Symbolize(list, record);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(Str(list[0].name), "Cached::Name()");
    EXPECT_EQ(list[0].address, 0x1234u);
    EXPECT_EQ(list[0].symbolStart, 0x1200u);
}

TEST_F(SymbolCacheTest, SymbolizeFromSeveralThreadsAgrees) {
    BacktraceRecord record;
    record.count = 1;
    record.frames[0] = SymbolAddress("abort", 8);
    now_ = 1;
    std::string names[4];
    std::thread threads[4];
    for (int t = 0; t < 4; ++t) {
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 50; ++i) {
                FrameInfoList list;
                Backtrace::Symbolize(list, record);
                names[t] = list.empty() ? "" : Str(list[0].name);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const std::string& n : names) EXPECT_EQ(n, "abort");
}

TEST(ExceptionReporter, NoneIsInstalledAtStart) {
    EXPECT_EQ(CurrentErrorReporter(), nullptr);
}

TEST(ExceptionReporter, StderrReporterWritesOneLinePerReport) {
    ThreadRegistry::Instance();  // the main thread's prefix
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    Logger::Instance().SetOutput(capture);
    StderrErrorReporter reporter;
    reporter.ReportException(
        KelException::KelExceptionWithTrace(BacktraceRecord(), "%s", "group 12 truncated"));
    reporter.ReportStdException(std::runtime_error("socket closed"));
    Logger::Instance().SetOutput(nullptr);
    std::rewind(capture);
    char text[256] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(text, n),
              "[MAIN] Error: group 12 truncated\n[MAIN] Error (std::exception): socket closed\n");
}

}  // namespace
}  // namespace kel
