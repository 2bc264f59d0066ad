// How the real program ends when it cannot go on: the client binary runs as a
// child process in a scratch home, and each end must leave exactly one line
// on standard error saying why, and the exit code the README gives. A store
// that cannot open is said once and does not stop the run; a display that
// goes away ends it with 1.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "build_paths.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include "app/builtin_tables.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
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
        if (server_) server_->Stop();
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }

    // Starts the client with `params` in the scratch home; `whileRunning`
    // runs once it has started (the launcher's side).
    template <typename WhileRunning>
    Ended Run(const std::vector<std::string>& args, WhileRunning whileRunning, int limitSeconds = 60) {
        std::vector<std::string> env;
        std::vector<std::string> own = environment_;
        own.push_back("HOME=" + home_);
        for (char** e = environ; *e != nullptr; ++e) {
            bool replaced = false;
            for (const std::string& o : own)
                if (std::strncmp(*e, o.c_str(), o.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.emplace_back(*e);
        }
        env.insert(env.end(), own.begin(), own.end());
        std::vector<char*> argv, envp;
        std::vector<std::string> all = args;
        all[0] = kel::test_paths::kClientProgram;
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
        running_ = pid;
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
        running_ = -1;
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

    // Serves a small data set on 127.0.0.1 signed with a key of its own, which
    // the preferences name, with `preferences` after that line: a client of
    // it runs on until it is told to end. Its launcher arguments.
    std::vector<std::string> ServeUpdates(const std::string& preferences = "") {
        key_.reset(kx9peer::GenerateRsaKey(1024));
        kx9peer::SourceArchive archive{2, {}};
        kx9peer::SourceGroup group;
        group.files[0] = std::vector<uint8_t>(64, 7);
        archive.groups.push_back(group);
        kx9peer::BuildOptions build;
        build.sizes = true;
        server_ =
            std::make_unique<kx9peer::Kx9UpdateServer>(kx9peer::BuildData({archive}, build, key_.get()));
        server_->Start();
        std::ofstream(home_ + "/server-key.hex") << kx9peer::RsaModulusHex(key_.get());
        std::ofstream(home_ + "/Zarvo/launcher/preferences.cfg")
            << "master_index_key=" << home_ << "/server-key.hex\n"
            << preferences;
        const std::string tcp = std::to_string(server_->TcpPort());
        return {"myrclient",
                "50",
                "1",
                "38",
                "http://127.0.0.1/",
                "27",
                "4",
                "46",
                "0",
                "26",
                "0",
                "12",
                tcp,
                "30",
                tcp,
                "45",
                std::to_string(server_->HttpPort() - 7000)};
    }

    // The client Run started, while it runs.
    pid_t ClientPid() const { return running_; }

    // Variables the client gets beside HOME, "NAME=value", over the test's own.
    std::vector<std::string> environment_;
    std::string home_;
    pid_t running_ = -1;
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<kx9peer::Kx9UpdateServer> server_;
};

// Waits for `done`, at most `seconds`; a bound against a hang, not a timing.
template <typename Done>
bool WaitFor(Done done, int seconds = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when the SQLite file holds a table of that name.
bool HasTable(const std::string& file, const char* table) {
    if (access(file.c_str(), R_OK) != 0) return false;
    sqlite3* db = nullptr;
    bool found = false;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?;", -1,
                               &query, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(query, 1, table, -1, SQLITE_STATIC);
            found = sqlite3_step(query) == SQLITE_ROW;
        }
        sqlite3_finalize(query);
    }
    sqlite3_close(db);
    return found;
}

// An X server of the test's own (Xvfb), which the test can take away.
class OwnXServer {
public:
    OwnXServer() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it takes clients.
        std::string number;
        char c = 0;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() { Kill(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    // Empty when the server did not start.
    const std::string& Display() const { return display_; }
    // Ends the server at once, as a crash of it would.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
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

// A master index that never verifies leaves nothing to fetch and nothing to
// show: the start-up ends with one line naming the key it was checked with.
TEST_F(ProgramEndTest, AMasterIndexThatNeverVerifiesEndsTheStartUpWithItsKey) {
    struct Case {
        const char* what;
        std::string preferences;  // the whole file; "-" keeps the named key and swaps its modulus
        const char* said;
    };
    const Case cases[] = {
        {"an empty file", "", "does not verify with the client's own key"},
        {"garbled bytes", std::string("\x9c\x01=\xff\xfe\x00garbled\x9c\n", 15), "does not verify with the client's own key"},
        {"another server's key", "-", "does not verify with the key in \""},
    };
    const std::string prefs = home_ + "/Zarvo/launcher/preferences.cfg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args = ServeUpdates();
        if (c.preferences == "-") {
            std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> other(kx9peer::GenerateRsaKey(1024), EVP_PKEY_free);
            std::ofstream(home_ + "/server-key.hex") << kx9peer::RsaModulusHex(other.get());
        } else {
            std::ofstream(prefs, std::ios::binary | std::ios::trunc) << c.preferences;
        }
        Ended ended = Run(args, [] {}, 60);
        ASSERT_TRUE(ended.finished) << "still running after " << ended.seconds << " s";
        EXPECT_EQ(ended.exitCode, 1) << ended.standardError;
        const std::vector<std::string> lines = ended.OwnLines();
        ASSERT_EQ(lines.size(), 1u) << ended.standardError;
        EXPECT_NE(lines[0].find("cannot start, the update server's master index"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
        server_->Stop();
    }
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

namespace kel {
namespace {

TEST_F(ProgramEndTest, ASettingsStoreThatCannotOpenIsNamedOnceAndTheRunStillEndsCleanly) {
    // The user folder's game folder is a file: the settings file cannot be made.
    const std::string title = GameRowAt(0)->displayName;
    std::filesystem::create_directories(home_ + "/user");
    std::ofstream(home_ + "/user/" + title) << "not a folder";
    const std::vector<std::string> args = ServeUpdates("user_folder=" + home_ + "/user\n");
    // The cache folder's store is opened late in the start-up: then the end is asked for.
    const std::string objCache = home_ + "/Zarvo/" + title + "/ObjCache.qcache";
    pid_t client = -1;
    Ended ended = Run(args, [&] {
        EXPECT_TRUE(WaitFor([&] { return access(objCache.c_str(), F_OK) == 0; }))
            << "the start-up never got there";
        client = ClientPid();
        if (client > 0) kill(client, SIGTERM);
    });
    ASSERT_TRUE(ended.finished) << "still running after " << ended.seconds << " s";
    EXPECT_EQ(ended.exitCode, 0) << ended.standardError;
    size_t said = 0;
    std::istringstream in(ended.standardError);
    for (std::string line; std::getline(in, line);)
        if (line.find("store \"Settings\" cannot be opened at \"" + home_ + "/user/" + title) !=
            std::string::npos)
            ++said;
    EXPECT_EQ(said, 1u) << ended.standardError;
    EXPECT_TRUE(ended.OwnLines().empty()) << ended.standardError;
}

TEST_F(ProgramEndTest, ALostDisplayEndsTheClientWithOneLineAndExitOne) {
    OwnXServer x;
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    environment_ = {"DISPLAY=" + x.Display(), "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> args = ServeUpdates();
    // The "player" group is written from the first ticks' pump: the start-up,
    // the audio device's among it, is done and the main loop runs.
    const std::string settings =
        home_ + "/Zarvo/" + std::string(GameRowAt(0)->displayName) + "/Settings.qcache";
    Ended ended = Run(args, [&] {
        EXPECT_TRUE(WaitFor([&] { return HasTable(settings, "player"); }))
            << "the client never got to its loop";
        x.Kill();
    });
    ASSERT_TRUE(ended.finished) << "still running after " << ended.seconds << " s";
    EXPECT_EQ(ended.exitCode, 1) << "not a clean exit: " << ended.standardError;
    const std::vector<std::string> lines = ended.OwnLines();
    ASSERT_EQ(lines.size(), 1u) << ended.standardError;
    EXPECT_NE(lines[0].find("the connection to the X display \"" + x.Display() + "\" was lost"),
              std::string::npos)
        << lines[0];
}

}  // namespace
}  // namespace kel
