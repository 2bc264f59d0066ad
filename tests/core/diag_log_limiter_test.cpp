// The refusal limiter on a clock of the test's own: the first line of a kind
// as it comes, the rest counted and said once a second, nothing lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/captured_log.h"
#include "core/diag/log_limiter.h"

namespace kel::test {
namespace {

uint64_t g_nowMs = 0;
uint64_t TestClock() {
    return g_nowMs;
}

class LogLimiterTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nowMs = 50000;
        limiter.SetClock(&TestClock);
    }
    LogLimiter limiter;
    CapturedLog log;
};

void Refuse(LogLimiter& limiter, int32_t x) {
    limiter.Log("Tile text: the text at %d is refused", x);
}

TEST_F(LogLimiterTest, TheFirstIsSaidTheRestAreCountedOnceASecond) {
    for (int i = 0; i < 1000; ++i) {
        Refuse(limiter, i);
        ++g_nowMs;  // a refusal a millisecond: 1,000 in the first second
    }
    Refuse(limiter, 1000);  // at 1,000 ms after the first line
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u) << log.Text();
    EXPECT_NE(lines[0].find("Tile text: the text at 0 is refused\n"), std::string::npos) << lines[0];
    EXPECT_NE(
        lines[1].find("Tile text: the text at 1000 is refused (999 more like it since the last such line)"),
        std::string::npos)
        << lines[1];
}

TEST_F(LogLimiterTest, EachKindHasItsFirstLine) {
    struct Case {
        const char* fmt;
        int32_t subKind;
    };
    static const char* const kA = "Server packet %d is malformed";
    static const char* const kB = "Server packet %d: handler failed";
    const Case cases[] = {{kA, 5}, {kA, 98}, {kB, 5}, {kA, 5}, {kB, 5}, {kA, 98}};
    for (const Case& c : cases) limiter.LogOf(c.subKind, c.fmt, c.subKind);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u) << log.Text();
    EXPECT_NE(lines[0].find("Server packet 5 is malformed"), std::string::npos);
    EXPECT_NE(lines[1].find("Server packet 98 is malformed"), std::string::npos);
    EXPECT_NE(lines[2].find("Server packet 5: handler failed"), std::string::npos);
}

TEST_F(LogLimiterTest, FlushSaysTheLastCountOfAFloodOnceItsSecondIsOver) {
    for (int i = 0; i < 40; ++i) Refuse(limiter, i);
    g_nowMs += 999;
    limiter.Flush();
    ASSERT_EQ(log.Lines().size(), 1u) << "said before its second was over\n" << log.Text();
    g_nowMs += 1;
    limiter.Flush();
    limiter.Flush();
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u) << log.Text();
    EXPECT_NE(lines[1].find("39 more like \"Tile text: the text at 0 is refused\" since that line"),
              std::string::npos)
        << lines[1];
    // The flushed line counts as the kind's last: held afresh from it.
    Refuse(limiter, 99);
    g_nowMs += 1000;
    Refuse(limiter, 100);
    ASSERT_EQ(log.Lines().size(), 3u) << log.Text();
    EXPECT_NE(log.Lines()[2].find("at 100 is refused (1 more like it"), std::string::npos) << log.Text();
}

// Kinds are sites, but a site may add a number: past the table's size the
// new kinds share its last entry, so a number from outside cannot grow it.
TEST_F(LogLimiterTest, KindsPastTheTableShareOneEntry) {
    for (int32_t k = 0; k < 10000; ++k) limiter.LogOf(k, "Server packet %d is malformed", k);
    EXPECT_EQ(log.Lines().size(), LogLimiter::kMaxKinds) << "the first 255 kinds and the shared one";
}

TEST_F(LogLimiterTest, ANewLogOutputStartsAfresh) {
    Refusals().SetClock(&TestClock);
    Refusals().Log("Zone batch: refused %d", 1);
    Refusals().Log("Zone batch: refused %d", 2);
    {
        CapturedLog next;
        Refusals().Log("Zone batch: refused %d", 3);
        EXPECT_EQ(next.Lines().size(), 1u) << "the kind's held count belonged to the last output";
    }
    Refusals().SetClock(nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace kel::test
