// The cache folder, the user folder and the launcher's shared folder with
// "preferences.cfg" and "instance.lock", plus the file and path functions the
// cache, the stores and the launcher link use. The folder values are guarded
// by one mutex and handed out as copies, since any thread may read them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "core/text/inline_string.h"

namespace kel {

using PathString = InlineString<256>;

// Path syntax: components split at '/'; a '\\' ending the left part also
// counts as a separator when joining.
void AppendPathComponent(InlineStringBase& path, const char* text);
PathString JoinPath(const char* base, const char* name);
// a/b -> a, /a/b -> /a, a/ -> a; /a, abc and one character -> empty.
PathString ParentPath(const char* path);

// Exists, even when it may not be written (EACCES, EROFS).
bool FileExists(const char* path);
bool IsDirectory(const char* path);
bool IsRegularFile(const char* path);
// Makes the folder and its missing parents; true when it exists afterwards.
bool CreateDirectories(const char* path, mode_t mode);

// One open file descriptor; closed when the handle goes. One thread at a time.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    // Opens `path` with `flags` and mode 0600; errno goes to `*error` on failure.
    bool Open(const char* path, int flags, int* error = nullptr);
    // False when nothing was open or close failed.
    bool Close();
    int Descriptor() const { return fd_; }
    const PathString& Path() const { return path_; }

private:
    int fd_ = -1;
    PathString path_;
};

// Copies a file in 16 KiB chunks. The target keeps the source's permission
// bits, so per-user files moved across file systems stay private.
bool CopyFile(const char* from, const char* to, bool overwrite);
// rename, or across file systems a copy then removal of the source.
bool MoveFile(const char* from, const char* to, int* error);
// Removes a regular file only; anything else gives ENOENT.
bool RemoveFile(const char* path, int* error);

// The three folders: the cache folder, the user folder, and the base folder
// that the "launcher" folder lies in (never moved).
struct UserFolderSet {
    PathString cacheFolder;
    PathString userFolder;
    PathString baseFolder;
};

// $HOME/Zarvo for both folders; left empty when `home` is null.
void ComputeDefaultFolders(UserFolderSet& folders, const char* home);
// Applies "cache_folder" and "user_folder" from baseFolder/launcher/preferences.cfg.
void ReadPreferences(UserFolderSet& folders);
// The value of the last line for `key` in the same file; false when none.
// A preferences path that is not a regular file (a FIFO, a folder) is not
// read; `*refused` then says so in a few words.
bool ReadPreference(const char* baseFolder, const char* key, PathString& value,
                    std::string* refused = nullptr);
// Makes the cache folder (and its missing parents) when it does not exist.
void EnsureCacheFolder(const char* cacheFolder);

// Sets the process-wide folders up from HOME and the preferences, once per
// process however many threads ask at the same moment.
void InitUserFolders();
bool FoldersInitialised();
// Copies of the process-wide folders (empty before InitUserFolders).
PathString CacheFolder();
PathString UserFolder();
PathString BaseFolder();
// A folder move from the launcher link.
void SetCacheFolder(const char* path);
void SetUserFolder(const char* path);

// Locks the first free byte of 0 to 15 of the lock file at `path` through
// `handle` (an earlier file on it is closed first). The byte's number, or -1.
int32_t LockInstanceByte(const char* path, FileHandle& handle);
// Takes the instance lock under the base folder's "launcher" folder and keeps
// it for the process's life. Returns InstanceIndex.
int32_t AcquireInstanceLock();
// 0 for the first running client, 1 to 15 for further ones, -1 while none.
int32_t InstanceIndex();

}  // namespace kel
