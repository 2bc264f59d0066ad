// The application tests make the user folder, the stores and the instance lock
// under HOME: they get a scratch HOME of their own, made before any test runs
// and removed at exit, so a test run never touches the real one.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string& ScratchHome() {
    static std::string path;
    return path;
}

const bool kScratchHomeSet = [] {
    char pattern[] = "/tmp/myrclient-app-tests-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
        ScratchHome() = made;
        setenv("HOME", made, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchHome(), ignored);
        });
    }
    return true;
}();

TEST(ScratchHome, TheTestsRunUnderAScratchHome) {
    ASSERT_FALSE(ScratchHome().empty());
    EXPECT_EQ(std::string(getenv("HOME")), ScratchHome());
}

}  // namespace
