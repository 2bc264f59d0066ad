// The "SQLCache-1" worker: the one thread that runs statements on the disk
// cache files. Each turn moves the client's requests in, runs the open scans,
// then serves one request (a write opens a batch of the archive's queued
// writes and deletes in one transaction) or, when idle, does upkeep.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cache/disk/disk_cache.h"
#include "cache/kvstore/sqlite_setup.h"
#include "core/memory/thread_block_pools.h"
#include "platform/crash_guard.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

// Picks the column of queuedByArchive_: 0 for reads, 2 for deletes, 1 for the rest. Commits
// therefore share column 1 with writes, so a count above zero there does not prove that a write is
// queued.
int ColumnOf(int32_t type) {
    return type == kDiskRead ? 0 : type == kDiskDelete ? 2 : 1;
}

struct DiskCacheTurnSite {
    static constexpr const char* kPlace = "disk cache worker";
};

}  // namespace

// The store argument plays no part: one thread serves them all, so the test is against workerId_,
// which WorkerMain sets before its first turn.
bool DiskCache::IsVerifierThread(const DiskCacheStore&) const {
    return std::this_thread::get_id() == workerId_;
}

// A lower number is more urgent. Priority 2 is deferred while pending requests of priority 0 or 1
// exist; priority 0 skips the loop and is not deferred. The bound of 4 keeps the index within 0 to
// 3.
bool DiskCache::DeferredByPriority(uint8_t priority) const {
    for (uint8_t t = 0; t < priority && t < 4; ++t)
        if (pendingByPriority_[t].load() > 0) return true;
    return false;
}

void DiskCache::WorkerMain() {
    char label[32];
    std::snprintf(label, sizeof label, "SQLCache-%d", 1);
    workerId_ = std::this_thread::get_id();
    CreateStartUpBlockPools(BlockPoolSet::kDiskCache);
    if (!ConfigureSqliteOnce()) {
        Logger::Instance().Log("%s: SQLite could not be set up; the disk cache is not used", label);
        runningWorkers_ -= 1;
        return;
    }
    while (!stopping_.load()) {
        // A turn that throws is reported and the next one starts afresh.
        if (CurrentErrorReporter()) {
            RunGuarded<DiskCacheTurnSite>([this] { Turn(); });
            continue;
        }
        try {
            Turn();
        } catch (const KelException& e) {
            Logger::Instance().Log("%s: %s", label, e.what());
        } catch (const std::exception& e) {
            Logger::Instance().Log("%s: %s", label, e.what());
        }
    }
    CloseAll();
    runningWorkers_ -= 1;
}

// Stores already closed are skipped, which keeps openStoreCount_ in step with the handles. Setting
// openNeeded makes the next request, scan or check open the file again before using it.
void DiskCache::CloseAll() {
    for (DiskCacheStore& store : stores_) {
        if (!store.db) continue;
        store.Close();
        store.db = nullptr;
        openStoreCount_ -= 1;
        store.openNeeded = 1;
    }
}

// States 1 and 2 are scans still to be run; OpenScan ends them as 3 and 4, which are refused here.
// The retry time holds back a scan that failed a short while ago, and without an index view there
// is nothing to compare rows with.
bool DiskCache::ScanRunnable(int32_t archive) {
    const int32_t state = scanState_[archive].load();
    if (state != 1 && state != 2) return false;
    if (stores_[archive].archive < 0 || Now() < scanRetryAt_[archive]) return false;
    if (busy_[archive].load() != 0) return false;  // a migration holds the store
    return ViewOf(archive) != nullptr;
}

void DiskCache::Turn() {
    // However the turn ends, the thread works on no archive after it.
    struct NoArchiveAfter {
        DiskCache& cache;
        ~NoArchiveAfter() { cache.SetCurrentArchive(-1); }
    } noArchiveAfter{*this};
    // Pending requests are taken in when the queue has run dry, or when more than 5000 ms have
    // passed since the last size refresh, so a long queue does not shut new requests out.
    if (workerCount_.load() == 0 || SteadyMs() - lastSizeTime_ > 5000) {
        if (sizeChanged.load()) RecomputeSize();
        MovePending();
    }
    bool scans = false;
    for (int32_t a = 0; a < static_cast<int32_t>(kArchives) && !scans; ++a) scans = ScanRunnable(a);
    // While a migration runs, pending requests stay where they are: wait for it.
    if (!scans && workerCount_.load() == 0 && (pendingCount_.load() == 0 || migrating.load())) {
        std::unique_lock<std::mutex> lock(wakeLock_);
        wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return woken_ || stopping_.load(); });
        woken_ = false;
    }
    std::unique_lock<std::mutex> lock(workerLock_);
    // The scans run with workerLock_ held, and OpenScan takes pendingLock_, resultLock_ and
    // archiveLocks_ inside it. Code holding one of those must not then take workerLock_, or the
    // two threads can deadlock.
    if (scans) RunOpenScans();
    if (stopping_.load()) return;
    if (queue_.Empty()) {
        // VerifyOne and VacuumCheck lock workerLock_ themselves, and a std::mutex cannot be locked
        // twice by one thread, so it is let go first. VerifyOne returns true when it used the
        // turn, which leaves the vacuum for a later one.
        lock.unlock();
        if (idleAllowed.load() && backgroundAllowed.load() && pendingCount_.load() == 0) {
            if (!VerifyOne()) VacuumCheck();
        }
        return;
    }
    // Takes the first request whose store is free, so requests of one archive keep their order
    // while a busy archive does not hold up the others. While a store is in a transaction, its
    // commit is the one request that may pass. The queue's size stands for "none found".
    size_t pick = queue_.Size();
    for (size_t i = 0; i < queue_.Size(); ++i) {
        const DiskCacheRequest& r = queue_[i];
        // A store held by a folder migration (busy 255) waits, commits included.
        if (busy_[r.archive] == 0 && (r.type == kDiskCommit || !stores_[r.archive].inTransaction)) {
            pick = i;
            break;
        }
    }
    if (pick == queue_.Size()) {
        if (migrating.load()) {
            // Everything queued waits for stores the migration holds: do not spin.
            lock.unlock();
            std::unique_lock<std::mutex> wait(wakeLock_);
            wake_.wait_for(wait, std::chrono::milliseconds(2), [this] { return woken_ || stopping_.load(); });
            woken_ = false;
        }
        return;
    }
    DiskCacheRequest request = std::move(queue_[pick]);
    queue_.Erase(queue_.begin() + pick);
    // Both counts drop under the same lock as the removal from the queue; the batch methods rely
    // on them to tell whether more work waits for this archive.
    workerCount_ -= 1;
    const int32_t a = request.archive;
    queuedByArchive_[a][ColumnOf(request.type)] -= 1;
    busy_[a] = 1;
    // Released however the turn ends: a throwing request must not shut the archive out.
    struct Release {
        std::atomic<uint8_t>& busy;
        ~Release() { busy = 0; }
    } release{busy_[a]};
    // More urgent work has come in since this request was queued. It goes back with true, as
    // workerLock_ is already held here, and MovePending runs after the unlock so that the urgent
    // requests reach the queue for the next turn.
    if (request.priority > 0 && DeferredByPriority(request.priority)) {
        Requeue(request, true);
        lock.unlock();
        MovePending();
        busy_[a] = 0;
        return;
    }
    lock.unlock();
    // Each request served pushes the vacuum back by 15000, so it starts only after a quiet spell.
    nextVacuumTime_ = Now() + 15000;
    SetCurrentArchive(a);
    DiskCacheStore& store = stores_[a];
    if (store.openNeeded || store.broken) OpenStore(a);
    // The request has already been taken off the count, so a higher value after the call is read
    // as "it was put back". With 5 queued, taking one leaves 4, and a retry brings back 5, which
    // is above 4.
    const int32_t before = workerCount_.load();
    RunRequest(store, request);
    if (store.broken) OpenStore(a);
    busy_[a] = 0;
    // Writes are left out because RunWriteBatch does its own 5 ms wait after a retry.
    if (workerCount_.load() > before && request.type != kDiskWrite) {
        // The file is held by another connection: give it a moment instead of spinning.
        std::unique_lock<std::mutex> wait(wakeLock_);
        wake_.wait_for(wait, std::chrono::milliseconds(5), [this] { return stopping_.load(); });
    }
    // A retried request keeps the queue from looking empty: new requests are
    // taken in meanwhile rather than after the next size refresh.
    if (workerCount_.load() > before) MovePending();
}

// The false handed on by these cases means that workerLock_ is free, so a requeue has to take it.
// The page statistics are refreshed only after a commit that succeeded, and an unknown type is
// dropped.
void DiskCache::RunRequest(DiskCacheStore& store, DiskCacheRequest& request) {
    switch (request.type) {
        case kDiskRead:
            RunReadBatch(store, request);
            break;
        case kDiskWrite:
            RunWriteBatch(store, request);
            break;
        case kDiskDelete:
            DeleteGroup(store, request, false);
            break;
        case kDiskCommit:
            if (store.Commit()) RefreshPageStat(store);
            break;
        default:
            break;
    }
}

// Writes the first group, then pulls further writes and deletes of the same archive out of the
// queue into the same transaction and commits once. A commit to disk is the costly step in SQLite,
// so sharing it speeds up a long run of writes.
void DiskCache::RunWriteBatch(DiskCacheStore& store, DiskCacheRequest& request) {
    if (!store.inTransaction) {
        if (sqlite3_stmt* begin = store.Prepare("BEGIN", DiskCacheStore::kBegin)) {
            const int rc = sqlite3_step(begin);
            sqlite3_reset(begin);
            if (rc == SQLITE_DONE)
                store.inTransaction = 1;
            else
                store.NoteCode(rc);  // otherwise the writes run without a transaction
        }
    }
    const int32_t a = request.archive;
    const int32_t requeuedBefore = workerCount_.load();
    bool ok = WriteGroup(store, request, false);
    bool retried = workerCount_.load() > requeuedBefore;
    // The batch grows only if the first write succeeded and was not put back; after a retry the
    // file is likely still locked, and the following writes would meet the same lock.
    if (ok && !retried && !stopping_.load() && workerCount_.load() > 0) {
        // The lock is kept through the loop, SQL included, so other threads cannot shift the
        // entries being walked. That is why the calls inside pass true.
        std::lock_guard<std::mutex> lock(workerLock_);
        if (queuedByArchive_[a][1] + queuedByArchive_[a][2] > 0) {
            // Only entries that were queued before the batch: retries go to the
            // tail. Taken entries are marked and the queue closed up once.
            const size_t end = queue_.Size();
            bool taken = false;
            for (size_t i = 0; i < end; ++i) {
                if (stopping_.load() || store.broken) break;
                // The first request's priority decides for the whole batch. Batches of priority 0
                // and 1 run on, while later ones stop at the next entry once something more urgent
                // is pending.
                if (request.priority >= 2 && DeferredByPriority(request.priority)) break;
                DiskCacheRequest& e = queue_[i];
                if (e.archive != a || (e.type != kDiskWrite && e.type != kDiskDelete)) continue;
                // The entry is moved out and marked before the write runs, because a retry appends
                // to queue_ and may move its storage, after which e must not be touched.
                DiskCacheRequest next = std::move(e);
                e.type = kDiskMoved;
                taken = true;
                workerCount_ -= 1;
                queuedByArchive_[a][ColumnOf(next.type)] -= 1;
                const bool done =
                    next.type == kDiskDelete ? DeleteGroup(store, next, true) : WriteGroup(store, next, true);
                if (!done) break;
            }
            if (taken) DropMovedEntries();
        }
    }
    if (store.Commit()) RefreshPageStat(store);
    if (retried) {
        std::unique_lock<std::mutex> wait(wakeLock_);
        wake_.wait_for(wait, std::chrono::milliseconds(5), [this] { return stopping_.load(); });
    }
}

// Closes the gaps in one pass and keeps the order: A, moved, B, moved, C becomes A, B, C with out
// at 3, and the tail from there is erased. The caller must hold workerLock_.
void DiskCache::DropMovedEntries() {
    size_t out = 0;
    for (size_t i = 0; i < queue_.Size(); ++i) {
        if (queue_[i].type == kDiskMoved) continue;
        if (out != i) queue_[out] = std::move(queue_[i]);
        ++out;
    }
    queue_.Erase(queue_.begin() + out, queue_.end());
}

void DiskCache::RunReadBatch(DiskCacheStore& store, DiskCacheRequest& request) {
    const int32_t a = request.archive;
    // Reads of one archive queued together share one read transaction: the
    // file is locked and its header checked once instead of once per row.
    bool shared = false;
    bool more = false;
    if (!store.inTransaction && !stopping_.load() && workerCount_.load() > 0) {
        std::lock_guard<std::mutex> lock(workerLock_);
        // The request in hand has already left this count, so one more read is enough to make a
        // shared transaction worth its BEGIN and commit.
        more = queuedByArchive_[a][0] > 0;
    }
    if (more) {
        if (sqlite3_stmt* begin = store.Prepare("BEGIN", DiskCacheStore::kBegin)) {
            const int rc = sqlite3_step(begin);
            sqlite3_reset(begin);
            if (rc == SQLITE_DONE) {
                store.inTransaction = 1;
                shared = true;
            } else {
                store.NoteCode(rc);  // the reads then go one by one
            }
        }
    }
    const int32_t requeuedBefore = workerCount_.load();
    RunRead(store, request, false);
    if (shared && workerCount_.load() == requeuedBefore) {
        std::lock_guard<std::mutex> lock(workerLock_);
        bool taken = false;
        // The first read counts towards kMaxSharedReads, which bounds how long the batch keeps
        // workerLock_ and the read transaction.
        int32_t served = 1;
        // Only entries queued before the batch: a retried read goes to the tail.
        const size_t end = queue_.Size();
        for (size_t i = 0; i < end && served < kMaxSharedReads; ++i) {
            if (stopping_.load() || store.broken || !store.db) break;
            DiskCacheRequest& e = queue_[i];
            if (e.archive != a) continue;
            // A read never overtakes a write, delete or commit of its archive.
            if (e.type != kDiskRead) break;
            if (e.priority > 0 && DeferredByPriority(e.priority)) break;
            DiskCacheRequest next = std::move(e);
            e.type = kDiskMoved;
            taken = true;
            workerCount_ -= 1;
            queuedByArchive_[a][0] -= 1;
            // Taken after the count was lowered for this entry. Measured before it, a retry would
            // bring the count back to the same number and go unnoticed.
            const int32_t before = workerCount_.load();
            RunRead(store, next, true);
            ++served;
            if (workerCount_.load() > before) break;  // the file is busy: the rest wait too
        }
        if (taken) DropMovedEntries();
    }
    // Also reached when the first read was put back, so the transaction is not left open. Turn
    // would otherwise pass over the archive's other requests until a commit came.
    if (shared) store.Commit();
}

// Asks for one figure per call, page_count and freelist_count in turn, so after a commit one of
// the two may still be from the commit before. The step is flipped before the null check, so a
// statement that cannot be prepared does not block the other one.
void DiskCache::RefreshPageStat(DiskCacheStore& store) {
    sqlite3_stmt* statement = store.statsStep == 0
                                  ? store.Prepare("PRAGMA page_count;", DiskCacheStore::kPageCount)
                                  : store.Prepare("PRAGMA freelist_count;", DiskCacheStore::kFreelistCount);
    store.statsStep = store.statsStep == 0 ? 1 : 0;
    if (!statement) return;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const char* name = sqlite3_column_name(statement, 0);
        const uint32_t value = static_cast<uint32_t>(sqlite3_column_int(statement, 0));
        if (name && std::strcmp(name, "page_count") == 0) {
            // Only a changed page count asks for a new total; free pages are still part of the
            // file and do not alter its size.
            if (value != store.pageCount) sizeChanged = 1;
            store.pageCount = value;
        } else if (name && std::strcmp(name, "freelist_count") == 0) {
            store.freelistCount = value;
        }
    } else if (rc != SQLITE_DONE) {
        store.NoteCode(rc);
    }
    sqlite3_reset(statement);
}

// Serves one group, or the index when the group is -1, and appends one result unless the file was
// locked. queueLocked tells whether the caller holds workerLock_, and is handed on to Requeue and
// DeleteGroup.
void DiskCache::RunRead(DiskCacheStore& store, DiskCacheRequest& request, bool queueLocked) {
    const int32_t a = request.archive;
    const int32_t g = request.group;
    SetState(a, g, kDiskInFlight);
    sqlite3_stmt* statement =
        g == -1
            ? store.Prepare("SELECT DATA,VERSION,CRC FROM cache_index WHERE KEY = 1",
                            DiskCacheStore::kReadIndex)
            : store.Prepare("SELECT DATA,VERSION,CRC FROM cache WHERE KEY = ?", DiskCacheStore::kReadGroup);
    DiskCacheResult result;
    result.request = request;
    result.request.data = nullptr;
    // Stays an error if the statement cannot be prepared, the bind fails or the step gives an
    // unexpected code, so the client still gets an answer.
    result.status = kDiskError;
    bool dropRow = false;
    if (statement) {
        int rc = g == -1 ? SQLITE_OK : sqlite3_bind_int(statement, 1, g);
        if (rc == SQLITE_OK) rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            DiskRow row;
            // The pointer belongs to SQLite and is good only until the statement is stepped or
            // reset, so the row is decoded before the reset below.
            row.data = static_cast<const uint8_t*>(sqlite3_column_blob(statement, 0));
            row.length = static_cast<uint64_t>(sqlite3_column_bytes(statement, 0));
            row.version = sqlite3_column_int(statement, 1);
            row.crc = static_cast<uint32_t>(sqlite3_column_int(statement, 2));
            if (rowDecoder_.Read(row, WantOf(request), result.data) == DiskRowVerdict::kFound) {
                result.status = kDiskFound;
            } else {
                result.status = kDiskNotFound;
                dropRow = true;
                NoteDamagedRow(request.archive, g);
            }
        } else if (rc == SQLITE_DONE) {
            result.status = kDiskNotFound;
        } else if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            // A locked file says nothing about the row. The request is queued again without a
            // result, and the group stays in flight until the retry settles it.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            Requeue(request, queueLocked);
            return;
        } else {
            store.NoteCode(rc);
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    if (dropRow) {
        // A stale or damaged row is never served; it is fetched and written again.
        DiskCacheRequest drop = request;
        drop.type = kDiskDelete;
        drop.data = nullptr;
        DeleteGroup(store, drop, queueLocked);
    }
    // Set after the drop, so this is the state that remains. An error counts as absent too, which
    // keeps the group from staying in flight for ever.
    SetState(a, g, result.status == kDiskFound ? kDiskPresent : kDiskAbsent);
    AppendResult(std::move(result));
}

void DiskCache::RunOpenScans() {
    for (int32_t a = 0; a < static_cast<int32_t>(kArchives); ++a) {
        if (stopping_.load()) return;
        if (ScanRunnable(a)) OpenScan(a);
    }
}

// Compares the whole cache table with the index in one pass and records which groups are present.
// State 1 also unpacks the matching rows and hands them to the client; state 2 only marks them.
// The caller must have checked ScanRunnable, since the view is used without a null check.
bool DiskCache::OpenScan(int32_t a) {
    const SharedRef<DiskIndexView> view = ViewOf(a);
    DiskCacheStore& store = stores_[a];
    if (store.openNeeded || store.broken) OpenStore(a);
    const int32_t state = scanState_[a].load();
    // The highest group number to look at. A singleValue view of 10 groups gives 9; one of 0
    // groups gives -1, so marks stays empty and every row is passed over.
    const int32_t limit = view->singleValue ? static_cast<int32_t>(view->groupCount) - 1 : view->maxGroupId;
    bool finished = false;
    Vector<DiskCacheResult> found;
    Vector<int32_t> drops;
    ByteArray marks;
    if (limit >= 0) marks.Resize(static_cast<uint64_t>(limit) + 1);
    // Listed groups start as absent and a matching row turns them to present, so a group with no
    // row at all comes out right without a second pass.
    if (view->singleValue) {
        for (int32_t g = 0; g <= limit; ++g) marks[g] = kDiskAbsent;
    } else {
        for (uint32_t g : view->groupIds)
            if (static_cast<int64_t>(g) <= limit) marks[g] = kDiskAbsent;
    }
    if (sqlite3_stmt* rows =
            store.Prepare("SELECT DATA,VERSION,CRC,KEY FROM cache", DiskCacheStore::kAllRows)) {
        int rc;
        const ArchiveDescriptor* d = table_.Get(static_cast<uint32_t>(a));
        const int32_t kind = d ? d->kind : 1;
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            const int32_t key = sqlite3_column_int(rows, 3);
            if (key < 0 || key > limit) continue;  // beyond the index: left alone
            const int32_t version = sqlite3_column_int(rows, 1);
            const uint32_t crc = static_cast<uint32_t>(sqlite3_column_int(rows, 2));
            uint32_t expectedCrc;
            int32_t expectedVersion;
            view->Expected(key, expectedCrc, expectedVersion);
            // Rows store the group CRC plus the archive kind, in 32 bits that wrap: for kind 2, an
            // expected 0x10 matches 0x12 and 0xFFFFFFFF matches 1. A row stored under another kind
            // therefore does not match.
            if (version == expectedVersion && crc == expectedCrc + static_cast<uint32_t>(kind)) {
                marks[key] = kDiskPresent;
                if (state != 1) continue;
                DiskCacheResult r;
                r.request.type = kDiskRead;
                r.request.archive = a;
                r.request.group = key;
                r.request.version = expectedVersion;
                r.request.crc = expectedCrc;
                r.request.priority = 0;
                r.request.queueIfAbsent = 1;
                r.request.uncounted = 1;
                r.request.archiveKind = kind;
                const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(rows, 0));
                const int length = sqlite3_column_bytes(rows, 0);
                if (ReadBlob(blob, static_cast<uint64_t>(length), r.request, r.data)) {
                    r.status = kDiskFound;
                    found.PushBack(std::move(r));
                } else {
                    marks[key] = kDiskAbsent;
                    drops.PushBack(key);  // damaged bytes: drop the row, fetch again
                    NoteDamagedRow(a, key);
                }
            } else if (view->Lists(key) && expectedCrc != 0 && expectedCrc != 0xFFFFFFFFu) {
                marks[key] = kDiskAbsent;
            } else {
                drops.PushBack(key);
            }
        }
        sqlite3_reset(rows);
        if (rc == SQLITE_DONE) {
            finished = true;
        } else {
            store.NoteCode(rc);
        }
    }
    if (!finished) {
        // Back off and report; after a few tries the scan is given up, so
        // neither the worker nor the client waits on it for ever.
        scanFailures_[a] += 1;
        // The first four failures add 200, 400, 800 and 1600 to Now(); the fifth gives up. The
        // rows found so far are thrown away with this return, so a repeated scan does not deliver
        // them twice.
        scanRetryAt_[a] = Now() + (uint64_t{100} << (scanFailures_[a] < 8 ? scanFailures_[a] : 8));
        if (store.broken) OpenStore(a);
        if (scanFailures_[a] == 1)
            Logger::Instance().Log("disk cache: the scan of %s did not finish; trying again later",
                                   store.path.CStr());
        if (scanFailures_[a] >= 5) {
            Logger::Instance().Log("disk cache: gave up scanning %s; its groups are read one by one",
                                   store.path.CStr());
            scanState_[a] = state == 1 ? 3 : 4;
            scanFailures_[a] = 0;
        }
        return false;
    }
    for (int32_t key : drops) {
        // Marked in flight until the queued delete has run; the merge further down leaves such
        // groups alone. Priority 2 lets more urgent requests go before these deletes.
        SetState(a, key, kDiskInFlight);
        DiskCacheRequest r;
        r.type = kDiskDelete;
        r.archive = a;
        r.group = key;
        r.priority = 2;
        r.queueIfAbsent = 1;
        r.archiveKind = 1;
        std::lock_guard<std::mutex> lock(pendingLock_);
        QueuePendingLocked(std::move(r));
        activityCount += 1;
    }
    // VerifyOne holds off until this time, which gives the queued deletes a chance to run first.
    if (!drops.Empty()) deadline_ = Now() + 5000;
    if (!found.Empty()) {
        std::lock_guard<std::mutex> lock(resultLock_);
        for (DiskCacheResult& r : found) results_.PushBack(std::move(r));
    }
    {
        std::lock_guard<std::mutex> lock(archiveLocks_[a]);
        ByteArray& states = diskStates_[a];
        // States are shifted by one, as position 0 is the index row and group g sits at g + 1. Ten
        // marks therefore need eleven states.
        if (states.Count() < marks.Count() + 1)
            states.Resize(marks.Count() + 1, kResizeReallocate | kResizeCopy);
        for (uint64_t g = 0; g < marks.Count(); ++g)
            if (marks[g] != 0 && states[g + 1] != kDiskInFlight) states[g + 1] = marks[g];
    }
    scanFailures_[a] = 0;
    scanState_[a] = state == 1 ? 3 : 4;
    return true;
}

// Fills in the groups whose state is still unknown by reading the keys of one store, without their
// data. Returns false when no store was taken up, and true when the turn was used, even if the
// check gave way to other work.
bool DiskCache::VerifyOne() {
    if (migrating.load()) return false;
    int32_t a = -1;
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        for (int32_t i = 0; i < static_cast<int32_t>(kArchives); ++i) {
            DiskCacheStore& s = stores_[i];
            // A store whose index the worker has no copy of yet (or never will:
            // an empty index) is passed over, so it cannot starve the others.
            if (s.archive >= 0 && s.verifyPending.load() && !s.verifying.load() && busy_[i] == 0 &&
                ViewOf(i) != nullptr) {
                a = i;
                busy_[i] = 1;
                break;
            }
        }
    }
    if (a < 0) return false;
    SetCurrentArchive(a);
    DiskCacheStore& store = stores_[a];
    auto release = [&] {
        store.verifying = 0;
        busy_[a] = 0;
    };
    // Gives way before anything is marked: verifyPending stays set, so a later idle turn picks the
    // store again.
    if (!backgroundAllowed.load() || Now() < deadline_.load()) {
        busy_[a] = 0;
        return true;
    }
    store.verifying = 1;
    store.closeRequested = 0;
    const SharedRef<DiskIndexView> view = ViewOf(a);
    if (scanState_[a].load() == 4) {
        store.verifyPending = 0;
        release();
        return true;
    }
    if (!view) {
        release();
        return true;
    }
    if (store.openNeeded || store.broken) OpenStore(a);
    sqlite3_stmt* rows = nullptr;
    // This statement is prepared outside the store's own set, so each way out from here has to
    // finalize it. Finalizing null after a failed prepare does nothing.
    const int prepared =
        store.db ? sqlite3_prepare_v2(store.db, "SELECT KEY, CRC, VERSION FROM cache", -1, &rows, nullptr)
                 : SQLITE_ERROR;
    if (prepared != SQLITE_OK) {
        store.NoteCode(prepared);
        sqlite3_finalize(rows);
        store.verifyPending = 0;  // the reads find out row by row
        release();
        if (store.broken) OpenStore(a);
        return true;
    }
    const ArchiveDescriptor* d = table_.Get(static_cast<uint32_t>(a));
    const int32_t kind = d ? d->kind : 1;
    const int32_t limit = view->singleValue ? static_cast<int32_t>(view->groupCount) - 1 : view->maxGroupId;
    // The scan works on a copy, so the archive's lock is held for the copy and the merge but not
    // while SQLite reads. With a limit of 9, group 9 sits at position 10, hence the size of limit
    // + 2.
    ByteArray copy;
    {
        std::lock_guard<std::mutex> lock(archiveLocks_[a]);
        copy.Assign(diskStates_[a]);
    }
    if (limit >= 0 && copy.Count() < static_cast<uint64_t>(limit) + 2)
        copy.Resize(static_cast<uint64_t>(limit) + 2, kResizeReallocate | kResizeCopy);
    bool apply = false;
    for (;;) {
        if (stopping_.load() || store.closeRequested.load()) break;
        const int rc = sqlite3_step(rows);
        if (rc == SQLITE_DONE) {
            // Only a pass that reached the last row is applied. After a partial one, rows not yet
            // read would look like missing groups.
            apply = true;
            break;
        }
        if (rc != SQLITE_ROW) {
            store.NoteCode(rc);
            break;
        }
        if (!backgroundAllowed.load() || Now() < deadline_.load()) break;
        const int32_t key = sqlite3_column_int(rows, 0);
        if (key < 0 || key > limit) continue;
        const uint32_t crc = static_cast<uint32_t>(sqlite3_column_int(rows, 1));
        const int32_t version = sqlite3_column_int(rows, 2);
        uint32_t expectedCrc;
        int32_t expectedVersion;
        view->Expected(key, expectedCrc, expectedVersion);
        uint8_t& b = copy[static_cast<uint64_t>(key) + 1];
        // States already known are kept, as they come from reads, writes or the open scan rather
        // than from this pass.
        if (b == kDiskUnknown)
            b = version == expectedVersion && crc == expectedCrc + static_cast<uint32_t>(kind) ? kDiskPresent
                                                                                               : kDiskAbsent;
    }
    if (apply) {
        std::lock_guard<std::mutex> lock(archiveLocks_[a]);
        ByteArray& states = diskStates_[a];
        if (states.Count() < copy.Count()) states.Resize(copy.Count(), kResizeReallocate | kResizeCopy);
        int32_t missing = 0;
        // Position 0 is the index row, which this scan does not read.
        for (uint64_t i = 1; i < states.Count(); ++i) {
            // Tested again on the live states, since a group may have been settled while the scan
            // ran. One still unknown takes the scan's finding, or absent if no row was seen for
            // it.
            if (states[i] == kDiskUnknown) {
                const uint8_t c = i < copy.Count() ? copy[i] : 0;
                states[i] = c != 0 ? c : uint8_t{kDiskAbsent};
            }
            if (states[i] == kDiskAbsent && view->Lists(static_cast<int32_t>(i - 1))) ++missing;
        }
        missingCount[a] = missing;
        store.verifyPending = 0;
    }
    // Finalized before a possible reopen, because SQLite does not fully close a connection that
    // still has a live statement.
    sqlite3_finalize(rows);
    release();
    if (store.broken) OpenStore(a);
    return true;
}

// Compacts at most one store per call, the one with the largest share of free pages. When no store
// qualifies, vacuumDone_ ends the search.
void DiskCache::VacuumCheck() {
    if (vacuumDone_ || Now() < nextVacuumTime_ || migrating.load()) return;
    nextVacuumTime_ = Now() + 15000;
    int32_t best = -1;
    uint32_t bestPercent = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(kArchives); ++i) {
        const DiskCacheStore& s = stores_[i];
        if (!s.db || s.vacuumed || s.freelistCount == 0 || s.pageCount == 0) continue;
        // Whole-number percent, so a store needs at least 5: 20 free pages of 400 give 5 and
        // qualify, while 19 give 4 and do not.
        const uint32_t percent = s.freelistCount * 100u / s.pageCount;
        if (percent > 4 && (best < 0 || percent > bestPercent)) {
            best = i;
            bestPercent = percent;
        }
    }
    if (best < 0) {
        vacuumDone_ = 1;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(workerLock_);
        if (busy_[best] != 0) return;
        busy_[best] = 1;
    }
    SetCurrentArchive(best);
    DiskCacheStore& store = stores_[best];
    if (!store.db) {  // closed by a migration meanwhile
        busy_[best] = 0;
        return;
    }
    // SQLite refuses VACUUM inside a transaction. The second statement reports the new page count
    // through the callback. On failure vacuumed stays unset, so the store can be chosen again
    // after the pause.
    const int rc = sqlite3_exec(store.db, "VACUUM; PRAGMA page_count;", PageStatsCallback, &store, nullptr);
    if (rc == SQLITE_OK) {
        store.freelistCount = 0;
        store.vacuumed = 1;
    } else {
        store.NoteCode(rc);
    }
    nextVacuumTime_ = Now() + 15000;
    busy_[best] = 0;
}

void DiskCache::RecomputeSize() {
    uint64_t total = 0;
    // Widened to 64 bits before multiplying: 2,000,000 pages of 4096 bytes are 8,192,000,000
    // bytes, more than 32 bits can hold.
    for (const DiskCacheStore& s : stores_) total += uint64_t{s.pageSize} * s.pageCount;
    totalBytes = total;
    sizeChanged = 0;
    lastSizeTime_ = SteadyMs();
}

}  // namespace kel
