// The scratch HOME of the application tests, and three programs started at
// the same moment from one HOME: each windowed console test must reach the
// login screen, as the side-by-side shards of a run need. They once shared the
// launcher preferences under the real HOME, where each wrote its own update
// server's key, so two of three checked the master index against the wrong
// key and never left the boot state.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/scratch_home.h"
#include "app/windowed_app_fixture.h"
#include "cache/kvstore_test_support.h"

extern char** environ;

namespace kel {
namespace {

TEST(ScratchHome, TheTestsRunUnderAScratchHome) {
    ASSERT_FALSE(test::ScratchHome().empty());
    EXPECT_EQ(std::string(getenv("HOME")), test::ScratchHome());
}

class SideBySidePrograms : public test::GlDisplayFixture {};

TEST_F(SideBySidePrograms, ThreeConsoleProgramsStartedAtOnceFromOneHomeEachReachTheLoginScreen) {
    if (IsSkipped()) return;
    kvtest::TempFolder shared;
    // One HOME for the three, as a run's shards have; no sharding of their own.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("GTEST_", 0) == 0 ||
            entry.rfind("ASAN_OPTIONS=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("HOME=" + shared.Path());
    // The leak check of a sanitizer build stops every thread of a program at
    // its exit; three programs' checks at once on a loaded machine have
    // crashed the checker itself after the test had passed. The program's
    // test runs with its leak check in its own shard.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string self(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(n, 0);
    self.resize(size_t(n));
    std::string filter = "--gtest_filter=ConsoleAppTest.TheOverlaysShowTheRunningClientsFigures";

    std::vector<pid_t> children;
    std::vector<std::string> logs;
    for (int i = 0; i < 3; ++i) {
        logs.push_back(shared.Sub("program" + std::to_string(i) + ".log"));
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, logs.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, self.c_str(), &files, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&files);
        ASSERT_EQ(spawned, 0) << "spawning " << self;
        children.push_back(pid);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
        std::ostringstream log;
        log << std::ifstream(logs[i]).rdbuf();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "program " << i << " ended with status " << status << ":\n"
            << log.str();
        EXPECT_EQ(log.str().find("SKIPPED"), std::string::npos) << "program " << i << " skipped:\n" << log.str();
    }
}

}  // namespace
}  // namespace kel
