// The browser opener: which URLs reach it, the exact argument vector, the exit
// status, and the error page addresses with and without a launcher base.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/error_pages.h"

namespace kel {
namespace {

// Exercises the browser opener at two levels. The URL and error page tests install a recorder in
// the process-wide opener slot, so each accepted address leaves one argument vector in it and
// nothing is launched. The spawning tests instead run small real programs and look at their exit
// status. The recorder takes the slot when constructed and empties it when destroyed, so it has to
// outlive the calls under test and two must not overlap.
class RecordingOpener final : public BrowserOpener {
public:
    RecordingOpener() { SetBrowserOpener(this); }
    ~RecordingOpener() override { SetBrowserOpener(nullptr); }
    int Run(const char* const* argv) override {
        // The arguments are copied into strings, so a recorded run stays valid after the caller's
        // array and its texts are gone. The null pointer that ends the vector is not recorded.
        std::vector<std::string> args;
        for (const char* const* a = argv; *a != nullptr; ++a) args.push_back(*a);
        runs.push_back(args);
        return status;
    }
    std::vector<std::vector<std::string>> runs;
    int status = 0;
};

TEST(OpenUrlInBrowser, RunsXdgOpenWithTheUrlAsItsOnlyArgument) {
    RecordingOpener opener;
    for (const char* url :
         {"http://example.invalid/error_game_x.ws", "https://a.invalid/p?x=1&y=%20#f,*-_+:"}) {
        // Emptied for each address, so the size check below sees this call alone.
        opener.runs.clear();
        EXPECT_TRUE(OpenUrlInBrowser(url)) << url;
        ASSERT_EQ(opener.runs.size(), 1u) << url;
        EXPECT_EQ(opener.runs[0], (std::vector<std::string>{"/usr/bin/xdg-open", url}));
    }
}

TEST(OpenUrlInBrowser, RefusesOtherSchemesAndForbiddenCharactersWithoutRunningAnything) {
    RecordingOpener opener;
    // Each entry breaks one rule: the scheme must be lower-case http or https, and spaces, quotes,
    // semicolons and bytes outside ASCII are refused.
    const char* refused[] = {
        "ftp://example.invalid/",
        "HTTP://example.invalid/",
        "file:///etc/passwd",
        "http://example.invalid/a b",
        "http://example.invalid/'$(touch x)'",
        "http://example.invalid/;reboot",
        "http://example.invalid/\"q\"",
        "http://example.invalid/\xC3\xA9",
        "javascript:alert(1)",
        "",
    };
    for (const char* url : refused) EXPECT_FALSE(OpenUrlInBrowser(url)) << url;
    EXPECT_FALSE(OpenUrlInBrowser(nullptr));
    EXPECT_TRUE(opener.runs.empty());
}

TEST(OpenUrlInBrowser, IsFalseWhenTheOpenerFails) {
    RecordingOpener opener;
    // Any status but 0 counts as failure; the run count below shows the program was still started,
    // and not tried again.
    opener.status = 4;
    EXPECT_FALSE(OpenUrlInBrowser("http://example.invalid/"));
    EXPECT_EQ(opener.runs.size(), 1u);
}

TEST(SpawningOpener, RunsTheProgramWithoutAShellAndGivesItsExitStatus) {
    SpawningOpener spawning;
    const char* ok[] = {"/bin/true", nullptr};
    const char* bad[] = {"/bin/false", nullptr};
    const char* missing[] = {"/nonexistent/opener", nullptr};
    EXPECT_EQ(spawning.Run(ok), 0);
    EXPECT_EQ(spawning.Run(bad), 1);
    EXPECT_NE(spawning.Run(missing), 0);
    // A shell would run the command after ";": the argument reaches echo whole.
    std::string marker = "/tmp/guards-opener-" + std::to_string(getpid());
    // The process id in the marker's name keeps runs in parallel from seeing each other's file.
    std::string argument = "x;touch " + marker;
    const char* echo[] = {"/bin/echo", argument.c_str(), nullptr};
    EXPECT_EQ(spawning.Run(echo), 0);
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran the argument";
}

TEST(ErrorPageUrl, UsesTheLauncherBaseOrTheBuiltInOne) {
    EXPECT_STREQ(ErrorPageUrl("https://web.invalid", "js5connect").CStr(),
                 "https://web.invalid/error_game_js5connect.ws");
    EXPECT_EQ(std::string(ErrorPageUrl("", "crash").CStr()),
              std::string(kBuiltinErrorPageBase) + "/error_game_crash.ws");
    // A null base and an empty one both fall back to the built-in base.
    EXPECT_EQ(std::string(ErrorPageUrl(nullptr, "crash").CStr()),
              std::string(kBuiltinErrorPageBase) + "/error_game_crash.ws");
    EXPECT_TRUE(IsOpenableUrl(ErrorPageUrl("", "crash").CStr()));
}

TEST(ErrorPageUrl, OpeningAPageHandsItsAddressToTheOpenerUnlessTheBaseIsUnsafe) {
    RecordingOpener opener;
    EXPECT_TRUE(OpenErrorPageInBrowser("https://web.invalid", "js5io"));
    // A launcher-given base with a quote never reaches the opener.
    EXPECT_FALSE(OpenErrorPageInBrowser("https://web.invalid/'x", "js5io"));
    // Two calls but one run: the refused address was stopped before the opener.
    ASSERT_EQ(opener.runs.size(), 1u);
    EXPECT_EQ(opener.runs[0][1], "https://web.invalid/error_game_js5io.ws");
}

}  // namespace
}  // namespace kel
