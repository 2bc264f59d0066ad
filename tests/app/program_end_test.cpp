// How the real program ends when it cannot go on: the client binary runs as a
// child process in a scratch home, and each end must leave exactly one line
// on standard error saying why, and the exit code the README gives.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/loopback_launcher.h"

extern char** environ;

namespace kel {
namespace {

struct Ended {
    bool finished = false;  // false: still running at the limit, killed
    int exitCode = -1;
    std::string standardError;
    double seconds = 0;
    std::chrono::steady_clock::time_point at;  // when it was seen ended

    // The lines the program itself wrote ("myrclient: ...").
    std::vector<std::string> OwnLines() const {
        std::vector<std::string> out;
        std::istringstream in(standardError);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("myrclient:", 0) == 0) out.push_back(line);
        return out;
    }
};

class ProgramEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "the client needs an X display";
        char pattern[] = "/tmp/myrclient-end-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        std::filesystem::create_directories(home_ + "/Zarvo/launcher");
    }
    void TearDown() override {
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

    // Starts the client with `params` in the scratch home; `whileRunning`
    // runs once it has started (the launcher's side).
    template <typename WhileRunning>
    Ended Run(const std::vector<std::string>& args, WhileRunning whileRunning, int limitSeconds = 60) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
        env.push_back("HOME=" + home_);
        std::vector<char*> argv, envp;
        std::vector<std::string> all = args;
        all[0] = MYR_CLIENT_PROGRAM;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        int pipeFds[2];
        EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        const auto began = std::chrono::steady_clock::now();
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        Ended ended;
        if (spawned != 0) {
            close(pipeFds[0]);
            ADD_FAILURE() << "cannot run " << argv[0];
            return ended;
        }
        std::thread reader([&] {
            char chunk[4096];
            for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
                ended.standardError.append(chunk, static_cast<size_t>(got));
        });
        whileRunning();
        const auto limit = began + std::chrono::seconds(limitSeconds);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                ended.finished = true;
                break;
            }
            if (std::chrono::steady_clock::now() > limit) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        reader.join();
        close(pipeFds[0]);
        ended.at = std::chrono::steady_clock::now();
        ended.seconds = std::chrono::duration<double>(ended.at - began).count();
        if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
        return ended;
    }
    Ended Run(const std::vector<std::string>& args) {
        return Run(args, [] {});
    }

    // A local port nothing listens on.
    static int ClosedPort() {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        int port = -1;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
        close(s);
        return port;
    }

    static std::vector<std::string> LocalArgs(int updatePort) {
        const std::string p = std::to_string(updatePort);
        return {"myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "4", "46", "0", "26",
                "0",         "12", p,   "30", p,                   "45", std::to_string(updatePort - 7000)};
    }

    std::string home_;
};

TEST_F(ProgramEndTest, AnUnreachableUpdateServerIsNamedOnStandardError) {
    const int port = ClosedPort();
    ASSERT_GT(port, 7000);
    Ended ended = Run(LocalArgs(port));
    ASSERT_TRUE(ended.finished) << "still running after " << ended.seconds << " s";
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError;
    const std::vector<std::string> lines = ended.OwnLines();
    ASSERT_EQ(lines.size(), 1u) << ended.standardError;
    EXPECT_NE(lines[0].find("cannot reach the update server at 127.0.0.1:" + std::to_string(port)),
              std::string::npos)
        << lines[0];
}

TEST_F(ProgramEndTest, ALauncherEndCodeIsObeyedAndNamedNotReportedAsAFailure) {
    launcherpeer::LoopbackLauncher launcher((static_cast<uint64_t>(getpid()) << 20) | 0xE7D00u);
    std::vector<std::string> args =
        launcher.ClientArguments("myrclient", {"50", "1", "38", "http://127.0.0.1/", "27", "0", "46", "0", "26", "0"});
    bool answered = false;
    std::chrono::steady_clock::time_point answeredAt;
    Ended ended = Run(args, [&] {
        launcherpeer::HandshakeAnswer answer;
        answer.endCode = 7;
        answered = launcher.Open(20000) && launcher.Handshake(answer, 20000);
        answeredAt = std::chrono::steady_clock::now();
    });
    EXPECT_TRUE(answered);
    ASSERT_TRUE(ended.finished) << "still running after " << ended.seconds << " s";
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError;
    // Counted from the answer, not the start: a slow start on a loaded machine
    // is not the fault; waiting out the client's 20 s link wait is.
    EXPECT_LT(std::chrono::duration<double>(ended.at - answeredAt).count(), 10)
        << "the end code did not end the wait for the link at once";
    const std::vector<std::string> lines = ended.OwnLines();
    ASSERT_EQ(lines.size(), 1u) << ended.standardError;
    EXPECT_NE(lines[0].find("end code 7"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("cannot start"), std::string::npos) << lines[0];
}

TEST_F(ProgramEndTest, APreferencesFifoIsRefusedAtOnce) {
    const std::string prefs = home_ + "/Zarvo/launcher/preferences.cfg";
    ASSERT_EQ(mkfifo(prefs.c_str(), 0600), 0);
    Ended ended = Run(LocalArgs(ClosedPort()), [] {}, 30);
    ASSERT_TRUE(ended.finished) << "blocked on the FIFO; still running after " << ended.seconds << " s";
    EXPECT_EQ(ended.exitCode, 1) << ended.standardError;
    const std::vector<std::string> lines = ended.OwnLines();
    ASSERT_EQ(lines.size(), 1u) << ended.standardError;
    EXPECT_NE(lines[0].find("\"" + prefs + "\" is not a regular file"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kel
