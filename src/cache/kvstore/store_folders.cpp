// Store folder listeners, the base folders and the folder functions the stores
// and the cache folder migration use.
#include "cache/kvstore/store_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/user_folder.h"

namespace kel {

namespace {

// Guards the listener list and stays held while listeners are called back. A callback must
// therefore not call Add, Remove, Count or a Notify function: one thread cannot lock a std::mutex
// twice.
std::mutex gListenersLock;
std::vector<StoreFolderListener*>& Listeners() {
    static std::vector<StoreFolderListener*> listeners;
    return listeners;
}

// Guards both base strings, the instance number and gSeeded. The move functions release it before
// they call listeners, so a callback can read StoreBaseFolders and gets the new base.
std::mutex gBaseLock;
String& CacheBase() {
    static String folder;
    return folder;
}
String& UserBase() {
    static String folder;
    return folder;
}
int32_t gInstanceNumber = 0;
// False until Set or the first read, which copies the process-wide folders.
bool gSeeded = false;

// Called with gBaseLock held.
void SeedFromUserFolders() {
    if (gSeeded) return;
    gSeeded = true;
    InitUserFolders();
    CacheBase() = String();
    CacheBase().AppendCString(kel::CacheFolder().CStr());
    UserBase() = String();
    UserBase().AppendCString(kel::UserFolder().CStr());
    int32_t index = InstanceIndex();
    gInstanceNumber = index > 0 ? index : 0;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\' || c == ':';
}

// access fails with EACCES or EROFS when the path is there but may not be read or written, so
// those two count as existing. Other errors, such as ENOENT, count as missing.
bool PathExists(const char* path) {
    if (access(path, R_OK | W_OK) == 0) return true;
    return errno == EACCES || errno == EROFS;
}

String FromText(const char* text) {
    String s;
    s.AppendCString(text);
    return s;
}

}  // namespace

// Duplicates are not looked for: a listener added twice is called twice per change and needs two
// Remove calls.
void StoreFolderListeners::Add(StoreFolderListener* listener) {
    std::lock_guard<std::mutex> lock(gListenersLock);
    Listeners().push_back(listener);
}

// Waits for a notification in progress, since that holds the same lock; after it returns, a
// listener that was added once can be destroyed. An unknown listener is ignored.
void StoreFolderListeners::Remove(StoreFolderListener* listener) {
    std::lock_guard<std::mutex> lock(gListenersLock);
    auto& all = Listeners();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == listener) {
            all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

size_t StoreFolderListeners::Count() {
    std::lock_guard<std::mutex> lock(gListenersLock);
    return Listeners().size();
}

void StoreFolderListeners::NotifyCacheFolderChanged(const char* oldBase, const char* newBase) {
    std::lock_guard<std::mutex> lock(gListenersLock);
    for (StoreFolderListener* listener : Listeners()) listener->OnCacheFolderChanged(oldBase, newBase);
}

void StoreFolderListeners::NotifyUserFolderChanged(const char* oldBase, const char* newBase) {
    std::lock_guard<std::mutex> lock(gListenersLock);
    for (StoreFolderListener* listener : Listeners()) listener->OnUserFolderChanged(oldBase, newBase);
}

// Marks the record as seeded, so the first read does not replace these values. No folder is made
// and no listener is told, unlike in the move functions.
void StoreBaseFolders::Set(const char* cacheFolder, const char* userFolder, int32_t instanceNumber) {
    std::lock_guard<std::mutex> lock(gBaseLock);
    CacheBase() = FromText(cacheFolder);
    UserBase() = FromText(userFolder);
    gInstanceNumber = instanceNumber;
    gSeeded = true;
}

String StoreBaseFolders::CacheFolder() {
    std::lock_guard<std::mutex> lock(gBaseLock);
    SeedFromUserFolders();
    return FromText(CacheBase().CStr());
}

String StoreBaseFolders::UserFolder() {
    std::lock_guard<std::mutex> lock(gBaseLock);
    SeedFromUserFolders();
    return FromText(UserBase().CStr());
}

int32_t StoreBaseFolders::InstanceNumber() {
    std::lock_guard<std::mutex> lock(gBaseLock);
    SeedFromUserFolders();
    return gInstanceNumber;
}

// Swaps the base under the lock, then tries to make the folder, then notifies, so listeners that
// read the base get the new one. An unchanged base returns before the last two steps.
void StoreBaseFolders::MoveCacheFolder(const char* newBase) {
    String old;
    {
        std::lock_guard<std::mutex> lock(gBaseLock);
        // Unseeded, the process-wide folder may already be the new one: the
        // listeners are told all the same.
        if (gSeeded && CacheBase().EqualsCString(newBase)) return;
        gSeeded = true;
        old = FromText(CacheBase().CStr());
        CacheBase() = FromText(newBase);
    }
    EnsureDirectory(newBase);
    StoreFolderListeners::NotifyCacheFolderChanged(old.CStr(), newBase);
}

void StoreBaseFolders::MoveUserFolder(const char* newBase) {
    String old;
    {
        std::lock_guard<std::mutex> lock(gBaseLock);
        // Unseeded, the process-wide folder may already be the new one: the
        // listeners are told all the same.
        if (gSeeded && UserBase().EqualsCString(newBase)) return;
        gSeeded = true;
        old = FromText(UserBase().CStr());
        UserBase() = FromText(newBase);
    }
    EnsureDirectory(newBase);
    StoreFolderListeners::NotifyUserFolderChanged(old.CStr(), newBase);
}

// Works upward until it meets an existing folder or a path with no parent, then makes folders on
// the way back. With only /a present, /a/b/c first makes /a/b through the recursive call. For
// /a/b/ the parent is /a/b, so the last mkdir gets EEXIST and the call still succeeds.
bool EnsureDirectory(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    if (PathExists(path)) return true;
    String parent = store_paths::ParentPath(path);
    if (!parent.IsEmpty() && !PathExists(parent.CStr()) && !EnsureDirectory(parent.CStr())) return false;
    // EEXIST covers another thread or process that made the folder after the check above.
    // PathExists has the last word, even when mkdir succeeded.
    if (mkdir(path, 0775) == 0 || errno == EEXIST || (!parent.IsEmpty() && !PathExists(parent.CStr())))
        return PathExists(path);
    return false;
}

// The result is true on each path, also when the folder cannot be opened or a removal fails, so it
// does not tell that the folder is empty.
bool RemoveFolderContents(const char* path) {
    DIR* dir = opendir(path);
    if (dir == nullptr) return true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        String child = store_paths::JoinPath(path, entry->d_name);
        struct stat info;
        // lstat does not follow links, so a link to a folder is removed as a link and the contents
        // of its target stay.
        bool isDir = lstat(child.CStr(), &info) == 0 && S_ISDIR(info.st_mode);
        if (isDir) {
            RemoveFolderContents(child.CStr());
            if (rmdir(child.CStr()) != 0) break;
        } else if (std::remove(child.CStr()) != 0) {
            break;
        }
    }
    closedir(dir);
    return true;
}

String LastPathComponent(const char* path) {
    const char* last = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p)) last = p + 1;
    return FromText(last);
}

// Something created between the scan and rmdir is not lost: rmdir refuses a folder that is not
// empty, and the result is false.
bool RemoveDirectoryIfEmpty(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    DIR* dir = opendir(path);
    if (dir == nullptr) return false;
    bool empty = true;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty && rmdir(path) == 0;
}

namespace store_paths {

String JoinPath(const char* a, const char* b) {
    String joined;
    joined.AppendCString(a);
    size_t n = std::strlen(a);
    if (n != 0 && a[n - 1] != '/' && a[n - 1] != '\\') joined.AppendCString("/");
    joined.AppendCString(b);
    return joined;
}

// /data/x gives /data, while /x gives an empty string because the cut is at the first character;
// EnsureDirectory takes that as having no parent to make.
String ParentPath(const char* path) {
    const char* cut = nullptr;
    for (const char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p)) cut = p;
    String parent;
    if (cut != nullptr) parent.AppendRange(path, cut);
    return parent;
}

bool IsRegularFile(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool CopyFile(const char* from, const char* to, bool overwrite) {
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info;
    // Checked on the open descriptor, so type and mode belong to the file that is read even if the
    // path is replaced meanwhile.
    if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(in);
        errno = EINVAL;
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
    // The copy keeps the source's permissions: settings files stay private.
    int out = open(to, flags, info.st_mode & 07777);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return false;
    }
    // open applies the umask to its mode and ignores the mode for a file that already exists;
    // fchmod sets the bits in both cases. With umask 022, 0664 would otherwise become 0644.
    fchmod(out, info.st_mode & 07777);
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t got = read(in, buffer, sizeof(buffer));
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        // write may take fewer bytes than offered: if 40000 of 65536 are taken, the next round
        // writes 25536 from offset 40000.
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok) break;
    }
    int saved = errno;
    if (close(out) != 0) ok = false;
    close(in);
    errno = saved;
    return ok;
}

// Only EXDEV leads to the copy, which accepts regular files alone. The source is unlinked after
// the copy has succeeded; if that unlink fails, both files remain and its error is returned.
int MovePath(const char* from, const char* to) {
    if (rename(from, to) == 0) return 0;
    if (errno != EXDEV) return errno;
    if (!CopyFile(from, to, true)) return errno == 0 ? EIO : errno;
    if (unlink(from) != 0) return errno;
    return 0;
}

int RemoveFile(const char* path) {
    // The test follows links but unlink does not: a link to a regular file is removed and its
    // target stays.
    if (!IsRegularFile(path)) return 2;
    return unlink(path) == 0 ? 0 : errno;
}

}  // namespace store_paths

}  // namespace kel
