// Store folder listeners and the folder functions of the stores. Objects that
// keep files under the cache folder or the user folder join
// StoreFolderListeners for their whole life; a base-folder move from the
// launcher link reaches each of them on the link's reader thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/text/string.h"

namespace kel {

class StoreFolderListener {
public:
    virtual ~StoreFolderListener() = default;
    virtual void OnCacheFolderChanged(const char* oldBase, const char* newBase) = 0;
    virtual void OnUserFolderChanged(const char* oldBase, const char* newBase) = 0;
};

// The live listeners. Added and removed on the main thread, walked on the
// launcher link's reader thread; every touch holds the set's own mutex, so a
// listener that has left is never called.
class StoreFolderListeners {
public:
    static void Add(StoreFolderListener* listener);
    static void Remove(StoreFolderListener* listener);
    static size_t Count();
    // Calls every member with the set's lock held.
    static void NotifyCacheFolderChanged(const char* oldBase, const char* newBase);
    static void NotifyUserFolderChanged(const char* oldBase, const char* newBase);
};

// The base folders the stores live under and the running client's instance
// number: the process-wide user folders unless Set (tests, tools) gave others.
// Read by any thread under the record's mutex.
struct StoreBaseFolders {
    static void Set(const char* cacheFolder, const char* userFolder, int32_t instanceNumber);
    static String CacheFolder();
    static String UserFolder();
    static int32_t InstanceNumber();
    // Stores the new base folder, makes it exist and tells every listener.
    static void MoveCacheFolder(const char* newBase);
    static void MoveUserFolder(const char* newBase);
};

// True when the folder exists (also when it exists but cannot be written);
// otherwise makes it, parents first, with mode 0775.
bool EnsureDirectory(const char* path);
// Empties the folder depth first and keeps the folder itself.
bool RemoveFolderContents(const char* path);
// The part after the last '/', '\\' or ':'; empty when the path ends in one.
String LastPathComponent(const char* path);
// Removes the folder only when it holds nothing.
bool RemoveDirectoryIfEmpty(const char* path);

// Path helpers of the store files.
namespace store_paths {
// a "/" b, without the "/" when a is empty or already ends in '/' or '\\'.
String JoinPath(const char* a, const char* b);
// Everything before the last '/', '\\' or ':'; empty when there is none.
String ParentPath(const char* path);
bool IsRegularFile(const char* path);
// Copies a regular file keeping its mode; false (errno set) on any failure.
bool CopyFile(const char* from, const char* to, bool overwrite);
// A rename, or across file systems a copy that overwrites and then removal of
// the source. 0 on success, else the C error number.
int MovePath(const char* from, const char* to);
// Removes a regular file only; 0 on success, 2 when it is not one, else errno.
int RemoveFile(const char* path);
}  // namespace store_paths

}  // namespace kel
