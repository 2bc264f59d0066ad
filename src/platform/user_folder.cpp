// Folders, preferences, the instance lock and the file functions under them.
#include "platform/user_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/diag/logger.h"

namespace kel {

namespace {

// Works out the process-wide folders from HOME and the preferences file, and carries the path,
// file and lock helpers that this work rests on. InitUserFolders fills a local set in a fixed
// order (defaults, preferences, cache folder made on disk) and then publishes it under the state
// mutex, under which the getters copy values out. ForEachPreference is the shared reader behind
// ReadPreferences and ReadPreference. AcquireInstanceLock runs the set-up first, since its lock
// file lies under the base folder, and keeps the locked descriptor in the same shared state.
constexpr size_t kPreferenceLineLimit = 1024;
constexpr size_t kCopyChunk = 16384;

// An empty string has no separator at its end, so the caller has to treat it apart.
// JoinPath("a\\", "b") keeps the backslash and adds no slash.
bool EndsWithSeparator(const StringBase& s) {
    if (s.IsEmpty()) return false;
    char last = s[s.Length() - 1];
    return last == '/' || last == '\\';
}

// The process-wide folder values and the instance lock.
struct FolderState {
    std::mutex mutex;  // guards folders, initialised and the lock fields
    UserFolderSet folders;
    bool initialised = false;
    // Has to stay open while the lock is wanted: POSIX drops a process's record locks on a file as
    // soon as it closes any descriptor of that file.
    FileHandle lockFile;
    int32_t instanceIndex = -1;
};

FolderState& State() {
    static FolderState* state = new FolderState();  // outlives every static user
    return *state;
}

// Kept apart from the state mutex, because the set-up takes that mutex itself; threads that come
// during the set-up wait here until it is done.
std::once_flag gInitOnce;

}  // namespace

void AppendPathComponent(InlineStringBase& path, const char* text) {
    // An empty path gets no slash, so that "" joined with "launcher" stays the relative "launcher"
    // and does not become "/launcher".
    if (!path.IsEmpty() && !EndsWithSeparator(path)) path.PushBack('/');
    path.Append(text);
}

PathString JoinPath(const char* base, const char* name) {
    PathString out;
    out.Append(base);
    AppendPathComponent(out, name);
    return out;
}

PathString ParentPath(const char* path) {
    PathString out;
    size_t n = std::strlen(path);
    if (n <= 1) return out;
    // A colon splits too: "c:/a" gives "c:", and that gives "c". Callers can therefore walk
    // upwards until the result is empty.
    auto isSeparator = [](char c) { return c == '/' || c == '\\' || c == ':'; };
    // One separator at the end is all that this step takes off: "a/" gives "a", and "a//" gives
    // "a/".
    if (isSeparator(path[n - 1])) {
        out.AppendRange(path, path + n - 1);
        return out;
    }
    // A separator in first place is the root, not a split point.
    for (size_t i = n - 1; i >= 1; --i)
        if (isSeparator(path[i])) {
            out.AppendRange(path, path + i);
            break;
        }
    return out;
}

// Holds for folders as well as files; ReadPreferences and EnsureCacheFolder pass folders. errno is
// looked at only after access has failed, when it is fresh.
bool FileExists(const char* path) {
    if (access(path, R_OK | W_OK) == 0) return true;
    return errno == EACCES || errno == EROFS;
}

bool IsDirectory(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & 0x4000) != 0;
}

bool IsRegularFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && (st.st_mode & 0x8000) != 0;
}

bool CreateDirectories(const char* path, mode_t mode) {
    if (path[0] == 0) return false;
    PathString partial;
    // Grows the path a character at a time and makes a folder at the end of each component. For
    // "/a/b" that is "/a", then "/a/b"; the test on *p skips the root and doubled or trailing
    // slashes.
    for (const char* p = path; *p; ++p) {
        partial.PushBack(*p);
        if ((p[1] == '/' || p[1] == 0) && *p != '/') {
            if (mkdir(partial.CStr(), mode) != 0 && errno != EEXIST) return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the loop's success alone does not
    // prove that there is a folder.
    return IsDirectory(path);
}

// Closes what the handle held before, even if the new open then fails. Path() names the last path
// tried, not necessarily an open one.
bool FileHandle::Open(const char* path, int flags, int* error) {
    Close();
    path_.AssignRange(path, path + std::strlen(path));
    if (path[0] == 0) {
        if (error) *error = ENOENT;
        return false;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode matters only when
    // the flags let open create the file.
    fd_ = open(path, flags | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    if (error) *error = 0;
    return true;
}

bool FileHandle::Close() {
    if (fd_ == -1) return false;
    int rc = close(fd_);
    // Cleared even when close reports an error: the number may already belong to another thread's
    // file, so closing it again could hit that one.
    fd_ = -1;
    return rc == 0;
}

bool CopyFile(const char* from, const char* to, bool overwrite) {
    if (!overwrite && FileExists(to)) return false;
    FileHandle in, out;
    // The source is opened and examined before the target, because opening the target empties it;
    // a missing source thus leaves an old target as it was.
    if (!in.Open(from, O_RDONLY)) return false;
    struct stat st;
    if (fstat(in.Descriptor(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    if (!out.Open(to, O_WRONLY | O_CREAT | O_TRUNC)) return false;
    // An existing target keeps its old mode through O_TRUNC, and a new one is
    // cut by the umask: set the source's bits explicitly.
    if (fchmod(out.Descriptor(), mode) != 0) return false;
    // One buffer per thread, so copies on several threads do not mix their data, and 16 KiB stay
    // off the stack.
    static thread_local char buffer[kCopyChunk];
    for (;;) {
        ssize_t got = read(in.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        ssize_t put = write(out.Descriptor(), buffer, static_cast<size_t>(got));
        if (put != got) return false;
    }
}

bool MoveFile(const char* from, const char* to, int* error) {
    if (rename(from, to) == 0) {
        if (error) *error = 0;
        return true;
    }
    // Saved at once, as later calls may overwrite errno. Only EXDEV, a rename across file systems,
    // leads to the copy; other errors are final.
    int why = errno;
    if (why != EXDEV) {
        if (error) *error = why;
        return false;
    }
    bool copied = CopyFile(from, to, true);
    if (error) *error = copied ? 0 : errno;
    // The source goes only after a complete copy. The result of unlink is not looked at, so true
    // means that the target is in place.
    if (copied) unlink(from);
    return copied;
}

bool RemoveFile(const char* path, int* error) {
    // stat follows links but remove does not: for a link to a regular file, the link goes and its
    // target stays.
    if (!IsRegularFile(path)) {
        if (error) *error = ENOENT;
        return false;
    }
    if (remove(path) != 0) {
        if (error) *error = errno;
        return false;
    }
    if (error) *error = 0;
    return true;
}

void ComputeDefaultFolders(UserFolderSet& folders, const char* home) {
    if (home != nullptr) {
        folders.cacheFolder.AssignRange(home, home + std::strlen(home));
        AppendPathComponent(folders.cacheFolder, "Zarvo");
        folders.userFolder = folders.cacheFolder;
    }
    // Taken before the preferences are applied, so a "cache_folder" line moves the cache but not
    // the place where the launcher's files are looked for. For home "/home/u" all three start as
    // "/home/u/Zarvo".
    folders.baseFolder = folders.cacheFolder;
}

namespace {

// One log line per file and run for preferences the reading stops before
// (the file is read for each setting; an edited file counts anew): the first
// non-empty line after the stop, by number and key only, since a value may be
// a secret.
void NoteUnreadPreferences(const char* path, const struct stat& info, int descriptor, off_t position,
                           int32_t stopLine) {
    char next[kPreferenceLineLimit];
    // The reading stopped at an empty line with this number, and `position` is already past it.
    int32_t line = stopLine + 1;
    for (;;) {
        const ssize_t got = pread(descriptor, next, sizeof next, position);
        if (got <= 0) return;  // nothing follows: nothing is lost
        size_t n = static_cast<size_t>(got);
        size_t end = 0;
        while (end < n && next[end] != '\n' && next[end] != '\r') ++end;
        // A line end right at the position means one more empty line. It is stepped over bytewise
        // and counted at '\n', so "\r\n" counts once.
        if (end == 0) {
            position += 1;
            if (next[0] == '\n') ++line;
            continue;
        }
        static std::mutex lock;
        static std::vector<std::string> logged;
        // Path, size and modification time together stand for one state of the file, so an edit
        // gives a new key and may be logged again.
        const std::string seen = std::string(path) + ":" + std::to_string(info.st_size) + ":" +
                                 std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        {
            // Search and insertion share one hold of the lock; otherwise two threads could both
            // miss the entry and both log. The logging itself comes after the release.
            std::lock_guard<std::mutex> hold(lock);
            for (const std::string& p : logged)
                if (p == seen) return;
            logged.push_back(seen);
        }
        const char* eq = static_cast<const char*>(std::memchr(next, '=', end));
        const int keyLength = static_cast<int>(eq ? eq - next : 0);
        // The buffer has no terminating zero, so the precision bounds what is printed, at most 64
        // characters. A line without '=' shows an empty key.
        Logger::Instance().Log("preferences: \"%s\" is read up to line %d; line %d (key \"%.*s\") and the lines "
                               "after it are not read",
                               path, stopLine, line, keyLength > 64 ? 64 : keyLength, next);
        return;
    }
}

// Calls `visit` with each "key=value" line of baseFolder/launcher/preferences.cfg.
// Anything there but a regular file is refused and named in `*refused`.
template <typename Visit>
void ForEachPreference(const char* baseFolder, Visit visit, std::string* refused) {
    PathString launcher = JoinPath(baseFolder, "launcher");
    PathString path = JoinPath(launcher.CStr(), "preferences.cfg");
    FileHandle file;
    // Without O_NONBLOCK a FIFO there would hold the start-up in open(),
    // out of reach of the stop signals.
    if (!file.Open(path.CStr(), O_RDONLY | O_NONBLOCK)) return;
    struct stat info {};
    if (fstat(file.Descriptor(), &info) != 0 || !S_ISREG(info.st_mode)) {
        if (refused) *refused = std::string("\"") + path.CStr() + "\" is not a regular file";
        return;
    }
    // One byte past the line limit, so a "\r\n" pair split by it stays one end.
    char buffer[kPreferenceLineLimit + 1];
    off_t position = 0;
    int32_t lineNumber = 1;
    for (;;) {
        // Reads afresh from the start of the next line each time, by position, so bytes read
        // beyond the current line need no carrying over.
        ssize_t got = pread(file.Descriptor(), buffer, sizeof buffer, position);
        if (got <= 0) break;
        size_t n = static_cast<size_t>(got);
        // The extra byte is not searched for a line end; it only shows whether a '\r' in the
        // window's last place is followed by '\n'.
        size_t window = n < kPreferenceLineLimit ? n : kPreferenceLineLimit;
        size_t lineLength = window;
        // Without a line end in the window the whole window is used up, so a longer line is
        // handled in pieces of 1024 bytes.
        size_t consumed = window;
        for (size_t i = 0; i < window; ++i)
            if (buffer[i] == '\n' || buffer[i] == '\r') {
                lineLength = i;
                consumed = i + 1;
                if (buffer[i] == '\r' && i + 1 < n && buffer[i + 1] == '\n') ++consumed;
                break;
            }
        position += static_cast<off_t>(consumed);
        if (lineLength == 0) {
            // The file is read only up to here, as it always was; what it
            // leaves unread is named once.
            NoteUnreadPreferences(path.CStr(), info, file.Descriptor(), position, lineNumber);
            break;
        }
        // A window without a line end is a piece of a line that may go on, so the number stays.
        if (consumed > window || lineLength < window) ++lineNumber;
        const char* eq = static_cast<const char*>(std::memchr(buffer, '=', lineLength));
        if (eq == nullptr) continue;
        size_t keyLength = static_cast<size_t>(eq - buffer);
        PathString value;
        // The split is at the first '=': "a=b=c" has key "a" and value "b=c". Nothing is trimmed,
        // so "a =b" does not match the key "a".
        value.AppendRange(eq + 1, buffer + lineLength);
        auto is = [&](const char* key) {
            return keyLength == std::strlen(key) && std::memcmp(buffer, key, keyLength) == 0;
        };
        visit(is, value);
    }
}

}  // namespace

void ReadPreferences(UserFolderSet& folders) {
    ForEachPreference(folders.baseFolder.CStr(), [&](auto is, const PathString& value) {
        // The folder has to exist already; a line naming a missing one leaves the earlier value in
        // force. When a key comes twice, the last usable line wins.
        bool usable = FileExists(value.CStr()) && IsDirectory(value.CStr());
        if (is("cache_folder") && usable) folders.cacheFolder = value;
        if (is("user_folder") && usable) folders.userFolder = value;
    }, nullptr);
}

bool ReadPreference(const char* baseFolder, const char* key, PathString& value, std::string* refused) {
    bool found = false;
    ForEachPreference(baseFolder, [&](auto is, const PathString& text) {
        if (!is(key)) return;
        // The walk goes on after a match, so a later line replaces the value. Without a match the
        // caller's value stays untouched.
        value = text;
        found = true;
    }, refused);
    return found;
}

void EnsureCacheFolder(const char* cacheFolder) {
    if (cacheFolder[0] == 0 || FileExists(cacheFolder)) return;
    PathString highestMissing;
    PathString walk = ParentPath(cacheFolder);
    // Climbs to the first ancestor that exists. For "/a/b/c" with only "/a" present, it notes
    // "/a/b" and stops at "/a"; then "/a/b" and "/a/b/c" are made. A relative path ends the climb
    // by becoming empty.
    while (!walk.IsEmpty() && !FileExists(walk.CStr())) {
        highestMissing = walk;
        walk = ParentPath(walk.CStr());
    }
    if (!highestMissing.IsEmpty()) CreateDirectories(highestMissing.CStr(), 0775);
    CreateDirectories(cacheFolder, 0775);
}

void InitUserFolders() {
    std::call_once(gInitOnce, [] {
        UserFolderSet folders;
        ComputeDefaultFolders(folders, std::getenv("HOME"));
        ReadPreferences(folders);
        EnsureCacheFolder(folders.cacheFolder.CStr());
        FolderState& state = State();
        // Taken only after the file work, so getters do not wait for the disk; until then they
        // hand out empty paths.
        std::lock_guard<std::mutex> lock(state.mutex);
        state.folders = folders;
        state.initialised = true;
    });
}

bool FoldersInitialised() {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.initialised;
}

PathString CacheFolder() {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.folders.cacheFolder;
}

PathString UserFolder() {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.folders.userFolder;
}

PathString BaseFolder() {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.folders.baseFolder;
}

// Changes the value in memory and nothing on disk. It belongs after InitUserFolders, whose first
// run replaces all three folders.
void SetCacheFolder(const char* path) {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.folders.cacheFolder.AssignRange(path, path + std::strlen(path));
}

void SetUserFolder(const char* path) {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.folders.userFolder.AssignRange(path, path + std::strlen(path));
}

int32_t LockInstanceByte(const char* path, FileHandle& handle) {
    // An existing file is opened as it is, and creation is the second try. Write access is needed
    // because F_WRLCK asks for it.
    if (!handle.Open(path, O_RDWR) && !handle.Open(path, O_RDWR | O_CREAT | O_TRUNC)) return -1;
    for (int32_t i = 0; i < 16; ++i) {
        struct flock lock;
        std::memset(&lock, 0, sizeof lock);
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = i;
        lock.l_len = 1;
        // F_SETLK does not wait: a byte held by another process fails at once and the next is
        // tried, so a third client gets 2. The bytes need not exist, as record locks may lie past
        // the end of the file.
        if (fcntl(handle.Descriptor(), F_SETLK, &lock) == 0) return i;
    }
    return -1;
}

int32_t AcquireInstanceLock() {
    // Has to come before the mutex is taken: the first run locks the same mutex, which is not
    // recursive.
    InitUserFolders();
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // Record locks do not conflict within one process, and reopening the file would drop the lock
    // held, so a second call must not reach LockInstanceByte.
    if (state.instanceIndex != -1) return state.instanceIndex;
    PathString folder = state.folders.baseFolder;
    AppendPathComponent(folder, "launcher");
    CreateDirectories(folder.CStr(), 0775);
    PathString path = JoinPath(folder.CStr(), "instance.lock");
    int32_t index = LockInstanceByte(path.CStr(), state.lockFile);
    // A failure leaves -1 in place, so the next call tries again.
    if (index >= 0) state.instanceIndex = index;
    return state.instanceIndex;
}

int32_t InstanceIndex() {
    FolderState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.instanceIndex;
}

}  // namespace kel
