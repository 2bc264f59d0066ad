// The disk cache's folder migration and the deletion of every cache file.
// The migration thread takes one store at a time from the worker (its busy
// byte set to 255 under workerLock), closes it, moves its file and opens it
// again where it now lies; the launcher hears of every move.
#include "cache/disk/migration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>

#include "cache/client/group_cache.h"
#include "cache/disk/disk_cache.h"
#include "cache/kvstore/sqlite_setup.h"
#include "cache/kvstore/store_folders.h"
#include "cache/kx9_client.h"
#include "platform/crash_guard.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "platform/launcher/launcher_connection.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

constexpr uint64_t kStallMs = 10000;

const char* OrNull(const String& path) {
    return path.IsEmpty() ? nullptr : path.CStr();
}

void SendMovePlanned(const String& from, const String& to) {
    LauncherLink* link = CurrentLauncherLink();
    if (!link) return;
    ByteBuffer message;
    link->BuildFileMoveStarting(message, OrNull(from), OrNull(to));
    link->Send(message);
}

void SendMoveResult(int32_t error, const String& from, const String& to) {
    LauncherLink* link = CurrentLauncherLink();
    if (!link) return;
    ByteBuffer message;
    link->BuildFileMoveDone(message, static_cast<uint16_t>(error), OrNull(from), OrNull(to));
    link->Send(message);
}

bool IsFile(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

struct MigrationSite {
    static constexpr const char* kPlace = "cache folder migration";
};

}  // namespace

void DiskCache::OnFolderMoved(const char* oldRoot, const char* newRoot) {
    String from;
    from.AssignCString(oldRoot ? oldRoot : "");
    String to;
    to.AssignCString(newRoot ? newRoot : "");
    {
        std::lock_guard<std::mutex> lock(migrationLock_);
        ++migrations_;
    }
    std::thread([this, from = std::move(from), to = std::move(to)] {
        auto body = [&] { MigrateFolder(from.CStr(), to.CStr()); };
        if (CurrentErrorReporter()) {
            RunGuarded<MigrationSite>(body);
        } else {
            try {
                body();
            } catch (const KelException& e) {
                Logger::Instance().Log("disk cache migration: %s", e.what());
            } catch (const std::exception& e) {
                Logger::Instance().Log("disk cache migration: %s", e.what());
            }
        }
        // Cleared however the migration ended, or the worker would never
        // take new requests again.
        migrating = 0;
        Wake();
        std::lock_guard<std::mutex> lock(migrationLock_);
        --migrations_;
        migrationDone_.notify_all();
    }).detach();
}

void DiskCache::WaitForMigration() {
    std::unique_lock<std::mutex> lock(migrationLock_);
    migrationDone_.wait(lock, [this] { return migrations_ == 0; });
}

void DiskCache::MigrateFolder(const char* oldRoot, const char* newRoot) {
    assert(oldRoot && newRoot);
    // Two quick moves run one after the other: each must see where the last left the files.
    std::lock_guard<std::mutex> serial(migrationSerial_);
    ConfigureSqliteOnce();
    const String current = FolderPath();
    const String name = LastPathComponent(current.CStr());
    const String oldFolder = store_paths::JoinPath(oldRoot, name.CStr());
    const String newFolder = store_paths::JoinPath(newRoot, name.CStr());
    if (name.IsEmpty() || std::strcmp(current.CStr(), oldFolder.CStr()) != 0) return;
    migrating = 1;
    // Where each file lies now; store.path itself is the worker's until the
    // migration holds the store.
    String oldPaths[kArchives];
    for (uint32_t a = 0; a < kArchives; ++a)
        if (stores_[a].archive >= 0) oldPaths[a] = FileName(static_cast<int32_t>(a));
    {
        std::lock_guard<std::mutex> lock(folderLock_);
        folderPath_.AssignCString(newFolder.CStr());
    }
    EnsureDirectory(newFolder.CStr());

    struct MoveEntry {
        int32_t archive = -1;
        int32_t error = 0;
        String newPath;
    };
    // A ring over a fixed store: entries that must wait go back to the tail.
    MoveEntry entries[kArchives];
    uint32_t ring[kArchives];
    uint32_t head = 0;
    uint32_t size = 0;
    for (uint32_t a = 0; a < kArchives; ++a) {
        DiskCacheStore& store = stores_[a];
        if (store.archive < 0) continue;
        if (!store.closeRequested.load()) store.closeRequested = 1;  // ends a verification scan of it
        entries[a].archive = static_cast<int32_t>(a);
        entries[a].newPath = FileName(static_cast<int32_t>(a));
        ring[(head + size) % kArchives] = a;
        ++size;
        SendMovePlanned(oldPaths[a], entries[a].newPath);
    }

    uint64_t deadline = Now() + kStallMs;
    uint32_t waitedInARow = 0;
    while (size > 0) {
        if (Now() > deadline) {
            for (uint32_t i = 0; i < size; ++i) {
                const MoveEntry& e = entries[ring[(head + i) % kArchives]];
                SendMoveResult(e.error, oldPaths[e.archive], e.newPath);
            }
            Logger::Instance().Log("disk cache: %u files could not follow the cache folder to %s", size,
                                   newFolder.CStr());
            break;
        }
        const uint32_t a = ring[head];
        head = (head + 1) % kArchives;
        --size;
        MoveEntry& entry = entries[a];
        DiskCacheStore& store = stores_[a];
        auto backToTail = [&] {
            ring[(head + size) % kArchives] = a;
            ++size;
            // A whole round without progress: give the worker a moment.
            if (++waitedInARow >= size) {
                waitedInARow = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        {
            std::lock_guard<std::mutex> lock(workerLock_);
            if (busy_[a].load() != 0) {
                backToTail();
                continue;
            }
            busy_[a] = 255;
        }
        struct Release {
            std::atomic<uint8_t>& busy;
            DiskCache& cache;
            ~Release() {
                busy = 0;
                cache.Wake();
            }
        } release{busy_[a], *this};
        // Held now: the store's fields are ours until the release.
        String from;
        from.AssignCString(store.path.CStr());
        if (std::strcmp(from.CStr(), entry.newPath.CStr()) == 0) continue;
        if (store.inTransaction) {
            // Closing would roll the batch's rows back: let the worker commit first.
            backToTail();
            continue;
        }
        const bool hadConnection = store.db != nullptr;
        if (!hadConnection && !IsFile(from.CStr())) {
            // Nothing on disk yet: the store simply opens under the new folder.
            store.path.AssignCString(entry.newPath.CStr());
            store.openNeeded = 1;
            waitedInARow = 0;
            continue;
        }
        if (!store.Close()) {
            backToTail();
            continue;
        }
        if (hadConnection) {
            store.db = nullptr;
            openStoreCount_ -= 1;
        }
        store.openOk = 0;
        int rc = store_paths::MovePath(from.CStr(), entry.newPath.CStr());
        if (rc == EEXIST && store_paths::RemoveFile(entry.newPath.CStr()) == 0)
            rc = store_paths::MovePath(from.CStr(), entry.newPath.CStr());
        if (rc != 0) {
            entry.error = rc;
            if (hadConnection) ReopenAfterMove(store);
            backToTail();
            continue;
        }
        SendMoveResult(0, from, entry.newPath);
        store.path.AssignCString(entry.newPath.CStr());
        oldPaths[a].AssignCString(entry.newPath.CStr());
        deadline = Now() + kStallMs;
        waitedInARow = 0;
        if (hadConnection) ReopenAfterMove(store);
    }
    RemoveDirectoryIfEmpty(oldFolder.CStr());
    migrating = 0;
    Wake();
}

void DiskCache::ReopenAfterMove(DiskCacheStore& store) {
    if (store.Open()) {
        store.openOk = 1;
        store.openNeeded = 0;
        openStoreCount_ += 1;
        sizeChanged = 1;
        return;
    }
    // The worker tries again, with its back-off, on the store's next use.
    if (store.db) sqlite3_close(store.db);
    store.db = nullptr;
    store.openNeeded = 1;
}

void DiskCache::DeleteFiles() {
    WaitForMigration();
    Stop();  // the worker closes every store before it ends
    for (uint32_t a = 0; a < kArchives; ++a) {
        DiskCacheStore& store = stores_[a];
        if (store.archive < 0) continue;
        if (IsFile(store.path.CStr())) unlink(store.path.CStr());
        // The next use opens a fresh file; nothing it held is known to exist.
        store.openNeeded = 1;
        store.broken = 0;
        store.damage[0] = 0;
        store.verifyPending = 0;
        store.closeRequested = 0;
        store.vacuumed = 0;
        store.pageCount = 0;
        store.freelistCount = 0;
        store.openFailures = 0;
        store.openRetryAt = 0;
        std::lock_guard<std::mutex> lock(archiveLocks_[a]);
        // Requests still queued run on the fresh file and settle their own groups.
        for (uint8_t& b : diskStates_[a])
            if (b != kDiskInFlight) b = kDiskAbsent;
    }
    sizeChanged = 1;
    Start();
}

void DeleteAllCaches(Kx9Client& client) {
    if (GroupCache* groups = client.Groups()) groups->Clear();
    DiskCache* disk = client.Disk();
    if (client.diskCacheOn && disk) disk->DeleteFiles();
}

}  // namespace kel
