// The update client's disk cache: one SQLite file per archive, a state byte
// per group, and the request lists through which the main thread hands reads
// and writes to the "SQLCache-1" worker and takes read results back. The
// worker never looks at the client's archive indexes: the client hands it a
// copy of each index it installs (DiskIndexView).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <zlib.h>

#include "cache/client/archive_table.h"
#include "cache/disk/disk_cache_store.h"
#include "cache/disk/disk_row_decoder.h"
#include "cache/kvstore/store_folders.h"
#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "core/memory/thread_specific.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

class ArchiveIndex;

// The per-group byte shared by the client and the worker.
enum DiskState : uint8_t { kDiskUnknown = 0, kDiskPresent = 1, kDiskAbsent = 2, kDiskInFlight = 3 };

enum DiskRequestType : int32_t {
    kDiskMoved = 0,
    kDiskRead = 1,
    kDiskWrite = 2,
    kDiskDelete = 3,
    kDiskCommit = 4
};

enum DiskResultStatus : int32_t { kDiskFound = 1, kDiskNotFound = 2, kDiskError = 3 };

struct DiskCacheRequest {
    int32_t type = 0;
    int32_t archive = 0;
    int32_t group = 0;  // -1: the archive index
    int32_t version = 0;
    uint32_t crc = 0;  // without the archive kind
    uint8_t priority = 0;
    uint8_t queueIfAbsent = 0;
    uint8_t uncounted = 0;
    int32_t archiveKind = 1;
    SharedRef<ByteBuffer> data;
};

struct DiskCacheResult {
    DiskCacheRequest request;
    int32_t status = kDiskError;
    ByteBuffer data;
};

// What the worker needs of one archive index, copied by the main thread when
// it installs the index; immutable once published.
struct DiskIndexView {
    bool singleValue = false;
    uint32_t crc = 0;
    int32_t version = 0;
    uint32_t groupCount = 0;
    int32_t maxGroupId = -1;
    // The index's entries: ids ascending, the tables parallel to them.
    U32Array groupIds;
    bool denseIds = false;
    U32Array entryCrcs;
    ZeroArray<int32_t> entryVersions;
    U16Array entryFileCounts;

    static SharedRef<DiskIndexView> From(const ArchiveIndex& index);
    // The CRC and version a stored group must carry; -1 each when the index has none.
    void Expected(int32_t group, uint32_t& crc, int32_t& version) const;
    bool Lists(int32_t group) const;
    // The group's file count, 0 when the index gives none.
    uint32_t FileCount(int32_t group) const;
};

// Threads: the client's main thread queues requests, takes results and reads
// DiskState bytes (each under its archive lock); the worker thread owns the
// stores. workerLock before an archive lock or pendingLock; producers never
// hold two of them. A folder migration's thread takes one store at a time by
// setting its busy byte to 255 under workerLock; folderPath_ is under folderLock_.
class DiskCache : public StoreFolderListener {
public:
    static constexpr uint32_t kArchives = ArchiveTable::kArchiveSlots;
    static constexpr int32_t kNodeStore = 9999;
    // Reads served in one read transaction at most, so a second client's
    // writes to the file wait only briefly.
    static constexpr int32_t kMaxSharedReads = 64;

    DiskCache(const ArchiveTable& table, const String& folderPath, bool instanceOwner = true);
    ~DiskCache() override;
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    void Start();
    void Stop();

    String FileName(int32_t archive) const;
    String FolderPath() const;

    // The launcher moved the cache folder root (reader thread): the files
    // follow on a detached thread of their own.
    void OnCacheFolderChanged(const char* oldBase, const char* newBase) override {
        OnFolderMoved(oldBase, newBase);
    }
    void OnUserFolderChanged(const char*, const char*) override {}
    void OnFolderMoved(const char* oldRoot, const char* newRoot);
    // Moves every store's file from the folder under oldRoot to the one under
    // newRoot; nothing when the cache folder is not under oldRoot. Any thread
    // but the worker.
    void MigrateFolder(const char* oldRoot, const char* newRoot);
    // Blocks until no migration thread is running.
    void WaitForMigration();
    // Main thread: stops the worker, deletes every store's file, marks every
    // group absent and starts a new worker that opens the stores again on use.
    void DeleteFiles();
    std::atomic<uint8_t> migrating{0};

    // Main thread: a group or index (group -1) to write; index rows take kind 1.
    void QueueWrite(int32_t archive, int32_t group, const SharedRef<ByteBuffer>& data, uint32_t crc,
                    int32_t version, int32_t storageKind);
    void QueueRead(int32_t archive, int32_t group, int32_t version, uint32_t crc, uint8_t priority,
                   bool queueIfAbsent, int32_t archiveKind);
    // Main thread: every finished read, in the order answered.
    void TakeResults(Vector<DiskCacheResult>& out);
    // The copy of the archive's index the worker checks rows against; null: none held.
    void SetIndexView(int32_t archive, const SharedRef<DiskIndexView>& view);

    uint8_t StateOf(int32_t archive, int32_t group);
    void SetState(int32_t archive, int32_t group, uint8_t state);
    // Scan states: 0 not opened, 1 wanted, 2 wanted on a new file, 3 results waiting, 4 open.
    int32_t ScanState(int32_t archive) const { return scanState_[archive].load(); }
    void SetScanState(int32_t archive, int32_t state) {
        scanState_[archive] = state;
        Wake();
    }
    std::atomic<int32_t> pendingScans{0};
    void MarkVerifyPending(int32_t archive) {
        stores_[archive].verifyPending = 1;
        Wake();
    }

    void MovePending();
    void Requeue(const DiskCacheRequest& request, bool queueLocked);
    void QueueCommit(int32_t archive);
    // Worker: a transaction whose END failed. Its groups become absent, and a
    // connection that still holds it open is closed, to be opened on next use.
    void AbandonTransaction(DiskCacheStore& store);
    bool IsVerifierThread(const DiskCacheStore& store) const;

    // Row operations of the worker thread.
    bool WriteGroup(DiskCacheStore& store, const DiskCacheRequest& request, bool queueLocked);
    bool DeleteGroup(DiskCacheStore& store, const DiskCacheRequest& request, bool queueLocked);
    // Decodes a stored DATA value into `out`; false when the bytes do not check out.
    bool ReadBlob(const uint8_t* blob, uint64_t length, const DiskCacheRequest& request, ByteBuffer& out);
    // One log line for a row whose bytes did not check out, at most once per
    // group per run; the row is dropped and the group fetched again.
    void NoteDamagedRow(int32_t archive, int32_t group);
    void OpenStore(int32_t archive);

    // Publishes the archive the calling thread works on (-1: none) in its
    // currentArchive value; the key is this member's address. A thread that
    // never published one reads 0.
    void SetCurrentArchive(int32_t archive);
    ThreadSpecificPtr currentArchive{nullptr};

    // Read by the overlay and the tick; written by the worker.
    std::atomic<uint64_t> totalBytes{0};
    std::atomic<uint8_t> sizeChanged{1};
    std::atomic<uint8_t> backgroundAllowed{1};
    std::atomic<uint8_t> idleAllowed{1};
    std::atomic<int32_t> activityCount{0};
    std::atomic<int32_t> missingCount[kArchives] = {};
    const uint8_t instanceOwner;

    // Tests: the worker queue's order and size, the store of an archive.
    Vector<DiskCacheRequest> WorkerQueueSnapshot();
    int32_t PendingCount() const { return pendingCount_.load(); }
    DiskCacheStore& StoreOf(int32_t archive) { return stores_[archive]; }
    bool WorkerRunning() const { return runningWorkers_.load() > 0; }
    // Tests: the clock the deadlines and VACUUM schedule run on, in ms.
    void SetClock(uint64_t (*clock)()) { clock_ = clock; }
    uint64_t Now() const { return clock_.load()(); }

private:
    void WorkerMain();
    // Migration thread: opens a store at its path after a move or a failed one.
    void ReopenAfterMove(DiskCacheStore& store);
    void Turn();
    void CloseAll();
    void RunRequest(DiskCacheStore& store, DiskCacheRequest& request);
    void RunWriteBatch(DiskCacheStore& store, DiskCacheRequest& request);
    void RunReadBatch(DiskCacheStore& store, DiskCacheRequest& request);
    void RunRead(DiskCacheStore& store, DiskCacheRequest& request, bool queueLocked);
    // Closes up the worker queue after a batch took entries (marked moved). Under workerLock.
    void DropMovedEntries();
    void RefreshPageStat(DiskCacheStore& store);
    void RunOpenScans();
    bool OpenScan(int32_t archive);
    bool ScanRunnable(int32_t archive);
    bool VerifyOne();
    void VacuumCheck();
    void RecomputeSize();
    void QueuePendingLocked(DiskCacheRequest&& request);
    void AppendPending(DiskCacheRequest&& request);
    void AppendResult(DiskCacheResult&& result);
    SharedRef<DiskIndexView> ViewOf(int32_t archive);
    // The zlib stream kept for the worker's life: a fresh one per row would map
    // and unmap its window every time.
    bool Deflate(const uint8_t* in, uint64_t n, uint8_t* out, uint64_t& outLength);
    // The row asked for, with the index view its kind-2 rows are unpacked against.
    DiskRowWant WantOf(const DiskCacheRequest& request);
    bool DeferredByPriority(uint8_t priority) const;
    void Wake();
    static uint64_t SteadyMs();

    const ArchiveTable& table_;
    mutable std::mutex folderLock_;
    String folderPath_;
    std::mutex migrationLock_;
    std::condition_variable migrationDone_;
    int32_t migrations_ = 0;
    std::mutex migrationSerial_;
    DiskCacheStore stores_[kArchives];
    std::mutex archiveLocks_[kArchives];
    ByteArray diskStates_[kArchives];
    std::atomic<uint8_t> busy_[kArchives] = {};
    std::atomic<uint8_t> stopping_{0};
    std::atomic<int32_t> openStoreCount_{0};
    std::atomic<int32_t> runningWorkers_{0};
    std::thread worker_;
    std::thread::id workerId_;

    std::mutex pendingLock_;
    Vector<DiskCacheRequest> pending_;
    std::atomic<int32_t> pendingCount_{0};
    std::atomic<int32_t> pendingByPriority_[4] = {};
    int32_t pendingByArchive_[kArchives][3] = {};

    std::mutex workerLock_;
    Vector<DiskCacheRequest> queue_;
    std::atomic<int32_t> workerCount_{0};
    int32_t queuedByArchive_[kArchives][3] = {};

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool woken_ = false;

    std::atomic<int32_t> scanState_[kArchives] = {};
    uint32_t scanFailures_[kArchives] = {};
    uint64_t scanRetryAt_[kArchives] = {};

    std::mutex viewLock_;
    SharedRef<DiskIndexView> views_[kArchives];

    std::mutex resultLock_;
    Vector<DiskCacheResult> results_;

    std::atomic<uint64_t> deadline_{0};
    uint64_t nextVacuumTime_ = 0;
    uint8_t vacuumDone_ = 0;
    uint64_t lastSizeTime_ = 0;
    std::atomic<uint64_t (*)()> clock_{&DiskCache::SteadyMs};
    z_stream deflater_ = {};
    bool deflaterReady_ = false;
    DiskRowDecoder rowDecoder_;  // worker thread
    std::unordered_set<uint64_t> damagedRowsLogged_;  // worker thread
};

}  // namespace kel
