// The program entry end to end: SDL failing, a start-up that lacks its
// parameters, and a clean exit once the window is closed. Runs on the real
// display (the tests' virtual X server); without one these tests skip.
#include "app/program_entry.h"
#include "app/app_test_support.h"

#include <SDL.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <latch>
#include <string>
#include <vector>

#include "core/memory/block_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_pool.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

int RunEntry(std::vector<std::string> args, const std::function<void()>& onLoopStart = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return RunProgram(static_cast<int>(args.size()), argv.data(), onLoopStart);
}

using test::ThreadCount;

using test::kGoodArgs;

// What earlier tests left running: SDL and the general thread pool, whose
// workers (and the GL driver's threads) would count against a test's own.
void StartFromACleanProcess() {
    ThreadPool::DestroyInstance();
    SDL_Quit();
}

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// Asks the window to close, as its close button does; true when the close
// reached the window's listeners (without the launcher the application quits
// and SDL keeps the event). Otherwise the loop is stopped by SIGTERM, so a
// failure shows as a failure and not a hang.
bool CloseTheWindow() {
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    bool taken = false;
    if (window != nullptr) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = SDL_GetWindowID(window);
        taken = SDL_PushEvent(&close) >= 0;
    }
    if (!taken) std::raise(SIGTERM);
    return taken;
}

TEST(ProgramEntry, Returns255WhenSdlCannotStart) {
    StartFromACleanProcess();
    ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();
    int code = RunEntry({"myrclient"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 255) << err;
}

// A failed start names the step that failed, even with an older SDL error
// text still set (a refused swap interval of an earlier run leaves one).
TEST(ProgramEntry, AFailedStartNamesItsOwnCauseNotAnOlderSdlError) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    StartFromACleanProcess();
    ScopedEnv library("SDL_OPENGL_LIBRARY", "/nonexistent/libGL-for-a-test.so.1");
    SDL_SetError("That operation is not supported");
    testing::internal::CaptureStderr();
    int code = RunEntry(kGoodArgs);
    std::string err = testing::internal::GetCapturedStderr();
    StartFromACleanProcess();
    EXPECT_NE(code, 0) << err;
    EXPECT_NE(err.find("no OpenGL context could be made: SDL_CreateWindow failed"), std::string::npos) << err;
    EXPECT_NE(err.find("libGL-for-a-test"), std::string::npos) << err;
    EXPECT_EQ(err.find("That operation is not supported"), std::string::npos) << err;
}

TEST(ProgramEntry, MissingParametersGiveOneLineAndANonZeroExitWithNoThreadLeft) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    StartFromACleanProcess();
    size_t before = ThreadCount();
    testing::internal::CaptureStderr();
    int code = RunEntry({"myrclient", "38", "http://127.0.0.1/"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(code, 0);
    EXPECT_NE(err.find("parameter 50"), std::string::npos) << err;
    EXPECT_EQ(err.find("parameter 38"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(ThreadCount(), before) << "the thread pool's workers must be stopped";
}

TEST(ProgramEntry, ExitsCleanlyWhenTheWindowIsClosed) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    bool taken = false;
    int code = RunEntry(kGoodArgs, [&] { taken = CloseTheWindow(); });
    EXPECT_TRUE(taken) << "the close must reach the window's listeners";
    EXPECT_EQ(code, 0);
}

// While a run lasts each named worker has one start callback, in the second
// run too; the shut-down forgets them.
TEST(ProgramEntry, RegistersOneStartCallbackPerNamedWorkerEvenWhenRunTwice) {
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    const char* const names[] = {"AssetWorkerThread", "Kx9WorkerThread", "MixerWorker", "VorbisWorker"};
    auto countThenClose = [&names] {
        for (const char* name : names)
            EXPECT_EQ(ThreadRegistry::Instance().StartCallbackCount(name), 1u) << name;
        EXPECT_TRUE(CloseTheWindow());
    };
    ASSERT_EQ(RunEntry(kGoodArgs, countThenClose), 0);
    ASSERT_EQ(RunEntry(kGoodArgs, countThenClose), 0);
    for (const char* name : names) EXPECT_EQ(ThreadRegistry::Instance().StartCallbackCount(name), 0u) << name;
}

// Records the pools its thread had when its job ran, then ends the thread.
class PoolCountingWorker : public WorkerJob {
public:
    void Run() override {
        BlockPoolTable* table = ThreadBlockPools();
        pools = table != nullptr ? table->poolCount.load() : 0;
        ran.count_down();
    }
    uint32_t pools = 0;
    std::latch ran{1};
};

TEST(ProgramEntry, NamedWorkersStartedAfterRegistrationGetTheirPoolSets) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools take the heap fall-back";
#endif
    ThreadRegistry registry;
    RegisterWorkerStartCallbacks(registry);
    struct Case {
        const char* name;
        uint32_t pools;
    };
    // The asset worker's 256-byte pool and four more; the others only theirs.
    const Case cases[] = {
        {"AssetWorkerThread", 5}, {"Kx9WorkerThread", 1}, {"MixerWorker", 1}, {"VorbisWorker", 1}};
    for (const Case& c : cases) {
        SharedRef<PoolCountingWorker> worker = MakeShared<PoolCountingWorker>();
        ASSERT_TRUE(StartNamedWorkerThread(registry, c.name, worker));
        worker->ran.wait();
        registry.StopAllWorkers();
        EXPECT_EQ(worker->pools, c.pools) << c.name;
    }
}

// The built program next to the tests' folder; empty when it is not built.
std::string ProgramPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/')) + "/myrclient";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

TEST(ProgramEntry, TheProgramWithAWindowEndsCleanlyOnSigterm) {
    std::string program = ProgramPath();
    if (program.empty()) GTEST_SKIP() << "myrclient is not built";
    if (!HaveDisplay()) GTEST_SKIP() << "no display";
    std::vector<std::string> args = kGoodArgs;
    args[0] = program;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Blocked from the start, the signal waits until the program takes it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kel
