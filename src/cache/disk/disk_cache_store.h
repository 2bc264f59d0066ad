// One archive's disk cache file "kx9-%d.qcache": its SQLite connection, the
// statements kept on it, and the row operations the disk cache worker runs.
// Only the worker thread uses a store; the file's rows are never trusted: a
// row is read back through a check of its content before it is handed out.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

class DiskCache;

// Primary codes that mean the file itself is damaged: it is deleted and made again.
bool IsFatalSqliteError(int code);

// sqlite3_exec row callback of the settings and VACUUM texts; `store` is a
// DiskCacheStore. Always 0.
int PageStatsCallback(void* store, int columnCount, char** values, char** names);

// Worker thread only, except closeRequested/verifying (read by a closing thread).
class DiskCacheStore {
public:
    enum Slot : uint32_t {
        kPageCount,
        kFreelistCount,
        kWriteGroup,
        kWriteIndex,
        kReadGroup,
        kReadIndex,
        kAllRows,
        kDeleteGroup,
        kDeleteIndex,
        kBegin,
        kEnd,
        kSlotCount
    };

    DiskCacheStore() = default;
    ~DiskCacheStore() { Close(); }
    DiskCacheStore(const DiskCacheStore&) = delete;
    DiskCacheStore& operator=(const DiskCacheStore&) = delete;

    // True when the store is usable; the caller handles broken.
    bool Open();
    bool ApplySettings(bool newFile);
    // False when an existing file fails SQLite's quick check (marked broken).
    bool QuickCheck();
    // The slot's statement, prepared on first use; null when it cannot be prepared.
    sqlite3_stmt* Prepare(const char* sql, Slot slot);
    // Ends an open transaction; false when it could not (busy queues a Commit).
    bool Commit();
    bool Close();
    // Marks the store broken when the code says the file is damaged.
    void NoteCode(int code) {
        if (IsFatalSqliteError(code)) MarkDamaged(code, nullptr);
    }
    // Broken, with what SQLite said, for the one line the reset logs.
    void MarkDamaged(int code, const char* what);

    DiskCache* owner = nullptr;
    int32_t archive = -1;
    std::atomic<uint8_t> openOk{0};  // written by the worker, read by the prefetch on the main thread
    std::atomic<uint8_t> verifyPending{0};
    std::atomic<uint8_t> verifying{0};
    std::atomic<uint8_t> closeRequested{0};
    uint8_t openNeeded = 1;
    uint8_t broken = 0;
    // What made the store broken; empty when nothing in the file was wrong
    // (an archive the table no longer has).
    char damage[192] = {};
    uint8_t inTransaction = 0;
    // Groups written since the open transaction's BEGIN; they are present in
    // the file only once its END has succeeded.
    Vector<int32_t> uncommitted;
    String path;
    // Set by whichever thread opened the store (the worker or a folder
    // migration holding it); the worker's size total reads them any time.
    std::atomic<uint32_t> pageSize{0};
    std::atomic<uint32_t> pageCount{0};
    std::atomic<uint32_t> freelistCount{0};
    uint8_t vacuumed = 0;
    int32_t statsStep = 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* statements[kSlotCount] = {};
    // Opens that failed in a row, and when the next may be tried (ms), so a
    // file that keeps failing is not hammered.
    uint32_t openFailures = 0;
    uint64_t openRetryAt = 0;
};

}  // namespace kel
