// The user folder: HOME-based defaults, "preferences.cfg" read line by line,
// the path and file functions, and "instance.lock" shared with other
// processes (real child processes hold its bytes).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/user_folder.h"

namespace kel {
namespace {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/user-folder-test-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so the pattern must be a writable
        // array. The folder it makes is new and unique.
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "";
    }
    // The tests leave files and folders inside, so the whole tree is removed.
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }
    // This operator binds tighter than +, so "key=" + home / "x" + "\n" builds the path before
    // joining the text.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// An existing file is replaced. The stream closes on return, so a following read sees the complete
// bytes. The folder must already exist.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A missing file reads as an empty string, so tests for empty content need another check that the
// file is there.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(UserFolderPaths, JoinAndAppend) {
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    };
    // A slash is added between two parts unless the base is empty or already ends in a slash or
    // backslash.
    const Case cases[] = {{"", "x", "x"}, {"a", "x", "a/x"}, {"a/", "x", "a/x"}, {"a\\", "x", "a\\x"}};
    for (const Case& c : cases) EXPECT_STREQ(JoinPath(c.base, c.name).CStr(), c.joined) << c.base;
    PathString p;
    AppendPathComponent(p, "first");
    AppendPathComponent(p, "second");
    EXPECT_STREQ(p.CStr(), "first/second");
}

TEST(UserFolderPaths, ParentPath) {
    struct Case {
        const char* path;
        const char* parent;
    };
    // The path is cut at its last slash, backslash or colon, and that character goes too. So "/a"
    // leaves nothing, as does a name with no separator.
    const Case cases[] = {{"a/b", "a"}, {"/a/b", "/a"}, {"a/", "a"},  {"/a", ""},    {"abc", ""},
                          {"", ""},     {"/", ""},      {"c:x", "c"}, {"a\\b", "a"}, {"/a/b/c", "/a/b"}};
    for (const Case& c : cases)
        EXPECT_STREQ(ParentPath(c.path).CStr(), c.parent) << "path \"" << c.path << "\"";
}

TEST(UserFolderDefaults, HomeWithAndWithoutATrailingSlash) {
    for (const char* home : {"/home/u", "/home/u/"}) {
        UserFolderSet f;
        ComputeDefaultFolders(f, home);
        EXPECT_STREQ(f.cacheFolder.CStr(), "/home/u/Zarvo") << home;
        EXPECT_STREQ(f.userFolder.CStr(), "/home/u/Zarvo") << home;
        EXPECT_STREQ(f.baseFolder.CStr(), "/home/u/Zarvo") << home;
    }
    UserFolderSet none;
    // With no HOME there is nothing to build on, and the three folders stay empty.
    ComputeDefaultFolders(none, nullptr);
    EXPECT_TRUE(none.cacheFolder.IsEmpty() && none.userFolder.IsEmpty() && none.baseFolder.IsEmpty());
}

// A base folder under a temporary HOME with a preferences file.
class PreferencesTest : public ::testing::Test {
protected:
    PreferencesTest() {
        ComputeDefaultFolders(folders, home.Path().c_str());
        // mkdir makes one level at a time, so "Zarvo" has to come before "Zarvo/launcher", where
        // the preferences are looked up.
        mkdir((home / "Zarvo").c_str(), 0700);
        mkdir((home / "Zarvo/launcher").c_str(), 0700);
        mkdir((home / "cache").c_str(), 0700);
        mkdir((home / "user").c_str(), 0700);
        mkdir((home / "a=b").c_str(), 0700);
    }
    // Replaces the preferences and applies them to `folders`, which keeps what an earlier call has
    // set.
    void Read(const std::string& text) {
        WriteFile(home / "Zarvo/launcher/preferences.cfg", text);
        ReadPreferences(folders);
    }
    TempFolder home;
    UserFolderSet folders;
};

TEST_F(PreferencesTest, CrLfLinesMoveBothFoldersButNotTheBase) {
    Read("user_folder=" + (home / "user") + "\r\ncache_folder=" + (home / "cache") + "\r\n");
    EXPECT_EQ(folders.userFolder.CStr(), home / "user");
    EXPECT_EQ(folders.cacheFolder.CStr(), home / "cache");
    // The base folder is where the preferences file is found, so the file cannot move it.
    EXPECT_EQ(folders.baseFolder.CStr(), home / "Zarvo");
}

TEST_F(PreferencesTest, LinesThatDoNotCount) {
    const std::string cache = home / "cache";
    const std::string fallback = home / "Zarvo";
    struct Case {
        std::string text;
        std::string expectedCache;
        const char* why;
    };
    // The fallback is the default cache folder, so seeing it means the line had no effect. Where
    // two lines name different folders, the result shows which of them counted.
    const Case cases[] = {
        {"\ncache_folder=" + cache + "\n", fallback, "an empty line ends the reading"},
        {"x=1\r\n\r\ncache_folder=" + cache + "\n", fallback, "an empty line after CR LF ends the reading"},
        {" cache_folder=" + cache + "\n", fallback, "a leading space is part of the key"},
        {"CACHE_FOLDER=" + cache + "\n", fallback, "keys are case-sensitive"},
        {"cache_folder=" + home / "missing" + "\n", fallback, "the value must be an existing folder"},
        {"cache_folder\n", fallback, "a line without '=' is skipped"},
        {"cache_folder=" + cache + " \n", fallback, "values are not trimmed"},
        {"cache_folder=" + home / "a=b" + "\n", home / "a=b", "the value is all after the first '='"},
        {"cache_folder=" + home / "missing" + "\rcache_folder=" + cache, cache,
         "a lone CR ends a line, EOF ends the last"},
        {"cache_folder=" + cache + "\ncache_folder=" + home / "user" + "\n", home / "user",
         "a later line wins"},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh defaults; otherwise a folder set by one case could hide a
        // line ignored in the next.
        UserFolderSet f;
        ComputeDefaultFolders(f, home.Path().c_str());
        WriteFile(home / "Zarvo/launcher/preferences.cfg", c.text);
        ReadPreferences(f);
        EXPECT_EQ(f.cacheFolder.CStr(), c.expectedCache) << c.why;
    }
}

TEST_F(PreferencesTest, LongLinesAreSplitAtTheLimit) {
    // 1,024 bytes of junk make one line; its tail is read as the next line.
    std::string junk(1024 - 2, 'x');  // with "k=" exactly 1,024 bytes
    Read("k=" + junk + "Xcache_folder=" + (home / "cache") + "\n");
    EXPECT_EQ(folders.cacheFolder.CStr(), home / "Zarvo") << "the tail starts with X, not the key";
    // The second half drops the X. Together the two show that the cut falls exactly after byte
    // 1,024: one byte off in either direction would break the key, and throwing the tail away
    // would leave the default.
    UserFolderSet f;
    ComputeDefaultFolders(f, home.Path().c_str());
    WriteFile(home / "Zarvo/launcher/preferences.cfg",
              "k=" + junk + "cache_folder=" + (home / "cache") + "\n");
    ReadPreferences(f);
    EXPECT_EQ(f.cacheFolder.CStr(), home / "cache") << "the tail of the long line is a line of its own";
}

TEST_F(PreferencesTest, ACrLfPairAcrossTheLimitIsOneLineEnd) {
    // The CR is the last byte within the limit and the LF the first one beyond it. Were the LF
    // taken as a line end of its own, it would make an empty line, which ends the reading before
    // user_folder.
    std::string line = "k=" + std::string(1024 - 3, 'x');  // 1,023 bytes, then CR at byte 1,024
    Read(line + "\r\nuser_folder=" + (home / "user") + "\n");
    EXPECT_EQ(folders.userFolder.CStr(), home / "user");
}

TEST_F(PreferencesTest, NoFileKeepsTheDefaults) {
    // The fixture makes the folders but no preferences file.
    ReadPreferences(folders);
    EXPECT_EQ(folders.cacheFolder.CStr(), home / "Zarvo");
}

// A FIFO with no writer would block a plain open for ever; a folder reads
// as nothing. Both are refused at once and keep the defaults.
TEST_F(PreferencesTest, OnlyARegularFileIsRead) {
    const std::string path = home / "Zarvo/launcher/preferences.cfg";
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, so each case can bring its
        // own way of making the path.
        int (*make)(const char*);
    };
    const Case cases[] = {
        {"a FIFO", [](const char* p) { return mkfifo(p, 0600); }},
        {"a folder", [](const char* p) { return mkdir(p, 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.make(path.c_str()), 0);
        ReadPreferences(folders);
        EXPECT_EQ(folders.cacheFolder.CStr(), home / "Zarvo");
        PathString value;
        std::string refused;
        // The reason for the refusal comes back as text through the last argument, with the full
        // path in it.
        EXPECT_FALSE(ReadPreference(folders.baseFolder.CStr(), "master_index_key", value, &refused));
        EXPECT_EQ(refused, "\"" + path + "\" is not a regular file");
        // remove takes both a FIFO and an empty folder, which frees the name for the next case.
        ASSERT_EQ(remove(path.c_str()), 0);
    }
    WriteFile(path, "master_index_key=k\n");
    PathString value;
    std::string refused;
    EXPECT_TRUE(ReadPreference(folders.baseFolder.CStr(), "master_index_key", value, &refused));
    EXPECT_EQ(refused, "") << "a regular file is read";
    EXPECT_STREQ(value.CStr(), "k");
}

TEST(UserFolderEnsure, MakesTheMissingChain) {
    TempFolder t;
    // None of the three levels exists, so the parents have to be made before the last one.
    const std::string deep = t / "one/two/three";
    EnsureCacheFolder(deep.c_str());
    EXPECT_TRUE(IsDirectory(deep.c_str()));
    EnsureCacheFolder(deep.c_str());  // exists: nothing happens
    EXPECT_TRUE(IsDirectory(deep.c_str()));
}

TEST(UserFolderFiles, ExistsAndKinds) {
    TempFolder t;
    WriteFile(t / "f", "x");
    EXPECT_TRUE(FileExists((t / "f").c_str()));
    EXPECT_TRUE(IsRegularFile((t / "f").c_str()));
    EXPECT_FALSE(IsDirectory((t / "f").c_str()));
    EXPECT_TRUE(IsDirectory(t.Path().c_str()));
    EXPECT_FALSE(FileExists((t / "none").c_str()));
    FileHandle h;
    // Starts at -1 so that the 0 stored by a successful call can be told from a value never
    // written.
    int error = -1;
    EXPECT_FALSE(h.Open("", O_RDONLY, &error));
    EXPECT_FALSE(h.Open((t / "none").c_str(), O_RDONLY, &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(h.Close()) << "nothing open";
    EXPECT_TRUE(h.Open((t / "f").c_str(), O_RDONLY, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(h.Close());
    // -1 stands for no open file, and a closed handle goes back to it.
    EXPECT_EQ(h.Descriptor(), -1);
}

TEST(UserFolderFiles, CopyKeepsTheSourceMode) {
    TempFolder t;
    const std::string from = t / "private", to = t / "copy";
    WriteFile(from, std::string(40000, 'q'));  // more than two chunks
    chmod(from.c_str(), 0600);
    WriteFile(to, "old");
    // The old target is readable by others and the source is not. Copying the bytes alone would
    // leave private content under the wider mode.
    chmod(to.c_str(), 0644);
    EXPECT_FALSE(CopyFile(from.c_str(), to.c_str(), false)) << "the target exists";
    ASSERT_TRUE(CopyFile(from.c_str(), to.c_str(), true));
    EXPECT_EQ(ReadFile(to), std::string(40000, 'q'));
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);

    // An empty source has no chunk to copy, yet the target must still be made and get the mode.
    WriteFile(t / "empty", "");
    chmod((t / "empty").c_str(), 0640);
    ASSERT_TRUE(CopyFile((t / "empty").c_str(), (t / "empty2").c_str(), false));
    EXPECT_EQ(ReadFile(t / "empty2"), "");
    ASSERT_EQ(stat((t / "empty2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << std::oct << (st.st_mode & 0777);
    // Permission to overwrite does not help when there is no source.
    EXPECT_FALSE(CopyFile((t / "none").c_str(), (t / "x").c_str(), true));
}

TEST(UserFolderFiles, MoveAndRemove) {
    TempFolder t;
    WriteFile(t / "a", "abc");
    int error = -1;
    ASSERT_TRUE(MoveFile((t / "a").c_str(), (t / "b").c_str(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadFile(t / "b"), "abc");
    EXPECT_FALSE(FileExists((t / "a").c_str()));
    // The first move took the source away, so a second one fails with the system's error for a
    // missing file.
    EXPECT_FALSE(MoveFile((t / "a").c_str(), (t / "c").c_str(), &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_FALSE(RemoveFile(t.Path().c_str(), &error)) << "a folder is not removed";
    // A folder is reported like a missing file, so callers cannot tell the two apart by the error.
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(RemoveFile((t / "b").c_str(), &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(FileExists((t / "b").c_str()));
}

// A rename cannot cross file systems, so MoveFile has to copy and then remove the source. If /tmp
// and /dev/shm were one file system here, a plain rename would pass this test too.
TEST(UserFolderFiles, MoveAcrossFileSystemsCopiesKeepsTheModeAndRemovesTheSource) {
    if (!IsDirectory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
    char pattern[] = "/dev/shm/user-folder-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "cannot write /dev/shm";
    const std::string shm = pattern;
    TempFolder t;
    WriteFile(t / "secret", "s3");
    chmod((t / "secret").c_str(), 0600);
    int error = -1;
    bool moved = MoveFile((t / "secret").c_str(), (shm + "/secret").c_str(), &error);
    struct stat st {};
    int statRc = stat((shm + "/secret").c_str(), &st);
    std::string content = ReadFile(shm + "/secret");
    // The results are collected first and the folder is removed before the assertions, because a
    // failed ASSERT returns at once and would leave it behind.
    std::system(("rm -rf '" + shm + "'").c_str());
    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(FileExists((t / "secret").c_str()));
    ASSERT_EQ(statRc, 0);
    EXPECT_EQ(content, "s3");
    EXPECT_EQ(st.st_mode & 0777, 0600u) << std::oct << (st.st_mode & 0777);
}

// A child process that takes a byte of the lock file, reports its number
// through a pipe and holds it until killed.
struct LockHolder {
    pid_t pid = -1;
    // -2 means nothing was read yet and -3 that the child reported nothing. -1 comes from the lock
    // function itself when no byte is free.
    int32_t index = -2;
    explicit LockHolder(const std::string& path) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            // The handle stays in scope through the endless pause, so the child keeps its byte.
            FileHandle handle;
            int32_t got = LockInstanceByte(path.c_str(), handle);
            // _exit ends the child without running the test program's exit handlers or flushing
            // output buffers copied by the fork.
            if (write(fds[1], &got, sizeof got) != sizeof got) _exit(1);
            for (;;) pause();
        }
        // The parent must close its writing end before it reads. Otherwise the pipe would stay
        // open if the child died, and the read would wait for ever.
        close(fds[1]);
        // The read waits until the child has tried for its byte, so holders made one after another
        // take their bytes in that order.
        if (read(fds[0], &index, sizeof index) != sizeof index) index = -3;
        close(fds[0]);
    }
    void Stop() {
        // kill with -1 would signal every process this user may signal, and 0 the whole process
        // group. This check also makes a second Stop, as from the destructor, do nothing.
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        // Waiting makes sure the child has ended, and its lock with it, before the next client
        // tries.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~LockHolder() { Stop(); }
};

TEST(InstanceLock, EachRunningClientGetsItsOwnByte) {
    TempFolder t;
    const std::string path = t / "instance.lock";
    LockHolder first(path);
    EXPECT_EQ(first.index, 0);
    {
        LockHolder second(path);
        EXPECT_EQ(second.index, 1) << "byte 0 is held by the first client";
    }
    first.Stop();
    LockHolder third(path);
    // The second client has gone too, so bytes 0 and 1 are both free and the lower one is taken.
    EXPECT_EQ(third.index, 0) << "the first client ended, so byte 0 is free again";
}

TEST(InstanceLock, AllSixteenHeld) {
    TempFolder t;
    const std::string path = t / "instance.lock";
    // Held by pointer because copying a LockHolder would copy the pid, and the copy's destructor
    // would kill the child.
    std::vector<std::unique_ptr<LockHolder>> holders;
    for (int i = 0; i < 16; ++i) {
        holders.push_back(std::make_unique<LockHolder>(path));
        // Bytes are handed out from 0 upwards, so holder i gets i, up to 15.
        EXPECT_EQ(holders.back()->index, i);
    }
    LockHolder late(path);
    EXPECT_EQ(late.index, -1) << "no byte left";
}

TEST(InstanceLock, ProcessWideLockUsesTheBaseFolder) {
    // Child process: the folders and the lock are once per process.
    TempFolder t;
    pid_t pid = fork();
    if (pid == 0) {
        // HOME has to be set before the first call, since the folders are worked out once and then
        // kept.
        setenv("HOME", t.Path().c_str(), 1);
        int32_t index = AcquireInstanceLock();
        // A failed EXPECT in the child would not reach the parent's results, so the checks are
        // gathered into one value and sent back as the exit code. The second AcquireInstanceLock
        // must give the same byte again.
        bool ok = index == 0 && InstanceIndex() == 0 && FoldersInitialised() &&
                  IsRegularFile((t.Path() + "/Zarvo/launcher/instance.lock").c_str()) &&
                  IsDirectory((t.Path() + "/Zarvo").c_str()) && AcquireInstanceLock() == 0 &&
                  std::string(CacheFolder().CStr()) == t.Path() + "/Zarvo";
        // Leaving this way skips the destructor of the child's copy of `t`, so the parent alone
        // removes the folder.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    // The parent waits here before `t` goes out of scope, so the folder is not removed while the
    // child uses it.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only if the child ended normally, so that is tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace kel
