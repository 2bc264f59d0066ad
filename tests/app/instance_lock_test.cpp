// Clients sharing one home folder, as real processes of the built program: the
// second running client holds instance slot 1 and keeps its settings in
// "Settings-1", and a client that found every slot taken takes one in its
// tick once a slot is free. Runs on the tests' X server; skips without it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_test_support.h"
#include "app/loopback_app_fixture.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"

extern char** environ;

namespace kel {
namespace {

namespace fs = std::filesystem;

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

bool HaveDisplay() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

// A fresh home folder under /tmp, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/myrclient-instances-XXXXXX";
        if (const char* made = mkdtemp(pattern)) path = made;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
    std::string path;
};

// One client process with HOME set to `home`; SIGTERM ends it cleanly.
class ClientProcess {
public:
    ClientProcess(const std::string& program, const std::string& home,
                  std::vector<std::string> args = test::kGoodArgs) {
        args[0] = program;
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind("HOME=", 0) != 0) env.emplace_back(*e);
        env.push_back("HOME=" + home);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Blocked from the start, a SIGTERM waits until the program takes it.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGTERM);
        posix_spawnattr_setsigmask(&attr, &mask);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
    }
    ~ClientProcess() { Stop(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Ends the process (unless it ended by itself) and waits for it; true
    // when it exited with 0, by the SIGTERM sent here, or with 1: without an
    // update server to talk to, the client gives up after some seconds (on a
    // loaded machine before the test is done) and names that end with 1.
    bool Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            if (waitpid(pid, &status, 0) == pid) status_ = status;
            pid = -1;
        }
        return Clean();
    }
    bool Exited() {
        if (pid <= 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return false;
        status_ = status;
        pid = -1;
        return true;
    }
    bool Clean() const {
        return (WIFEXITED(status_) && (WEXITSTATUS(status_) == 0 || WEXITSTATUS(status_) == 1)) ||
               (WIFSIGNALED(status_) && WTERMSIG(status_) == SIGTERM);
    }
    std::string How() const {
        if (WIFEXITED(status_)) return "exit code " + std::to_string(WEXITSTATUS(status_));
        if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
        return "unknown";
    }

    pid_t pid = -1;

private:
    int status_ = 0;
};

// The names of the per-user settings files anywhere under `home`.
std::vector<std::string> SettingsFiles(const std::string& home) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.rfind("Settings", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".qcache")
            names.push_back(name);
    }
    return names;
}

bool HasFile(const std::string& home, const std::string& name) {
    for (const std::string& n : SettingsFiles(home))
        if (n == name) return true;
    return false;
}

template <typename Done>
bool WaitFor(Done done, int seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string LockPath(const std::string& home) {
    return home + "/Zarvo/launcher/instance.lock";
}

// The process holding a write lock on byte `slot` of the lock file, 0 for none.
pid_t SlotHolder(int fd, int slot) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = 1;
    if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
    return lock.l_pid;
}

bool SetSlotLock(int fd, int slot, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = 1;
    return fcntl(fd, F_SETLK, &lock) == 0;
}

std::string Listing(const std::string& home) {
    std::string out;
    for (const std::string& n : SettingsFiles(home)) out += n + " ";
    return out.empty() ? "(none)" : out;
}

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        program = ProgramPath();
        if (program.empty()) GTEST_SKIP() << "myrclient is not built";
        if (!HaveDisplay()) GTEST_SKIP() << "no display";
        ASSERT_FALSE(home.path.empty());
    }
    std::string program;
    ScratchFolder home;
};

TEST_F(InstanceLockTest, ASecondClientHoldsSlotOneAndKeepsItsSettingsInSettings1) {
    // An update server to talk to: without one a client gives up on its link
    // after a few seconds, on a loaded machine before the second has started.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(kx9peer::GenerateRsaKey(1024), EVP_PKEY_free);
    kx9peer::SourceArchive archive{2, {}};
    kx9peer::SourceGroup group;
    group.files[0] = std::vector<uint8_t>(64, 7);
    archive.groups.push_back(group);
    kx9peer::Kx9UpdateServer server(kx9peer::BuildData({archive}, test::SizedBuild(), key.get()));
    server.Start();
    std::error_code error;
    fs::create_directories(home.path + "/Zarvo/launcher", error);
    std::ofstream(home.path + "/server-key.hex") << kx9peer::RsaModulusHex(key.get());
    std::ofstream(home.path + "/Zarvo/launcher/preferences.cfg")
        << "master_index_key=" << home.path << "/server-key.hex\n";
    const std::vector<std::string> args = test::LoopbackArgs(server);

    ClientProcess first(program, home.path, args);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(WaitFor([&] { return HasFile(home.path, "Settings.qcache") || first.Exited(); }))
        << "the first client wrote no settings: " << Listing(home.path);
    ASSERT_FALSE(first.Exited()) << "the first client ended early: " << first.How();

    ClientProcess second(program, home.path, args);
    ASSERT_GT(second.pid, 0);
    EXPECT_TRUE(WaitFor([&] { return HasFile(home.path, "Settings-1.qcache") || second.Exited(); }))
        << "the second client's settings: " << Listing(home.path);
    EXPECT_TRUE(HasFile(home.path, "Settings-1.qcache")) << Listing(home.path);

    int fd = open(LockPath(home.path).c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << LockPath(home.path);
    EXPECT_EQ(SlotHolder(fd, 0), first.pid);
    EXPECT_EQ(SlotHolder(fd, 1), second.pid);
    close(fd);

    EXPECT_TRUE(second.Stop()) << second.How();
    EXPECT_TRUE(first.Stop()) << first.How();
}

TEST_F(InstanceLockTest, AClientThatFoundEverySlotTakenTakesOneInItsTick) {
    std::error_code error;
    fs::create_directories(home.path + "/Zarvo/launcher", error);
    int fd = open(LockPath(home.path).c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    for (int slot = 0; slot < 16; ++slot) ASSERT_TRUE(SetSlotLock(fd, slot, F_WRLCK)) << slot;

    ClientProcess client(program, home.path);
    ASSERT_GT(client.pid, 0);
    // Running: it has opened its settings, without a slot.
    ASSERT_TRUE(WaitFor([&] { return !SettingsFiles(home.path).empty() || client.Exited(); }))
        << Listing(home.path);
    ASSERT_FALSE(client.Exited()) << "a client without a slot runs on; it ended with " << client.How();

    ASSERT_TRUE(SetSlotLock(fd, 5, F_UNLCK));
    // Ticks come every 20 ms; the client's other attempts (at a state change,
    // at the disk cache) come seconds later, when it gives up on its server.
    const auto released = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return SlotHolder(fd, 5) == client.pid; }, 10))
        << "slot 5 is held by " << SlotHolder(fd, 5) << ", the client is " << client.pid;
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(1500))
        << "the slot was not taken by a tick";
    EXPECT_TRUE(client.Stop()) << client.How();
    close(fd);
}

}  // namespace
}  // namespace kel
