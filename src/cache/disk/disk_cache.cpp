// The disk cache object: its request lists and their ordering, the per-group
// state bytes, start and stop, and the row operations (write, read back,
// delete). The worker's loop and upkeep are in disk_cache_worker.cpp.
#include "cache/disk/disk_cache.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

// Columns of the per-archive counters: reads; writes and commits; deletes.
int ColumnOf(int32_t type) {
    return type == kDiskRead ? 0 : type == kDiskDelete ? 2 : 1;
}

bool IsRegularFile(const char* path) {
    // A missing path and a folder both give false, so the unlink calls that rely on this only meet
    // regular files.
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void MakeFolders(const char* path) {
    char buffer[4096];
    std::snprintf(buffer, sizeof buffer, "%s", path);
    // Starts after the first character so that a leading slash does not produce an empty path. For
    // "/a/b" the loop makes "/a" and the call after it makes "/a/b". Results are ignored, since a
    // folder that already exists also reports an error.
    for (char* p = buffer + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(buffer, 0775);
        *p = '/';
    }
    mkdir(buffer, 0775);
}

// The rank of a request in the worker queue: commits first, group requests
// by priority, index requests after every group request.
uint32_t RankOf(const DiskCacheRequest& r) {
    // Must come before the group test: a commit also carries group -1 and would otherwise sort
    // last. Group requests get ranks 1 to 4 for priorities 0 to 3.
    if (r.type == kDiskCommit) return 0;
    if (r.group == -1) return 0xFFFFFFFFu;
    return 1u + r.priority;
}

}  // namespace

SharedRef<DiskIndexView> DiskIndexView::From(const ArchiveIndex& index) {
    // An index that is not held gives a null view, which WantOf reports as indexHeld = false.
    if (!index.IsHeld()) return nullptr;
    SharedRef<DiskIndexView> view = MakeShared<DiskIndexView>();
    view->singleValue = index.singleValue != 0;
    view->crc = index.crc;
    view->version = index.revision;
    view->groupCount = index.groupCount;
    view->maxGroupId = index.maxGroupId;
    view->groupIds.Assign(index.groupIds);
    view->denseIds = index.denseIds;
    view->entryCrcs.Assign(index.entryCrcs);
    view->entryVersions.Assign(index.entryVersions);
    view->entryFileCounts.Assign(index.entryFileCounts);
    return view;
}

void DiskIndexView::Expected(int32_t group, uint32_t& expectedCrc, int32_t& expectedVersion) const {
    if (singleValue) {
        expectedCrc = crc;
        expectedVersion = version;
        return;
    }
    // The index itself is group -1. It is kept from the search because the cast would turn it into
    // 0xFFFFFFFF; it gets the same answer as an unlisted group.
    const int64_t e = group < 0 ? -1 : FindGroupEntry(groupIds, denseIds, static_cast<uint32_t>(group));
    expectedCrc = e < 0 ? 0xFFFFFFFFu : entryCrcs[static_cast<uint64_t>(e)];
    expectedVersion = e < 0 ? -1 : entryVersions[static_cast<uint64_t>(e)];
}

bool DiskIndexView::Lists(int32_t group) const {
    // With a single-value index the listed ids are simply 0 to groupCount - 1.
    if (singleValue) return group >= 0 && static_cast<uint32_t>(group) < groupCount;
    return group >= 0 && FindGroupEntry(groupIds, denseIds, static_cast<uint32_t>(group)) >= 0;
}

uint32_t DiskIndexView::FileCount(int32_t group) const {
    // GroupCache::GetFile uses groupCount as the file count in this case too.
    if (singleValue) return groupCount;
    const int64_t e = group < 0 ? -1 : FindGroupEntry(groupIds, denseIds, static_cast<uint32_t>(group));
    return e < 0 ? 0 : entryFileCounts[static_cast<uint64_t>(e)];
}

DiskCache::DiskCache(const ArchiveTable& table, const String& folderPath, bool owner)
    : instanceOwner(owner ? 1 : 0), table_(table) {
    folderPath_.AssignCString(folderPath.CStr());
    nextVacuumTime_ = Now() + 15000;
    if (!instanceOwner) {
        // A second client on the same files reads and writes but leaves upkeep to the first.
        vacuumDone_ = 1;
        backgroundAllowed = 0;
        idleAllowed = 0;
    }
    // Every store gets its owner here, while Start only sets it for archives that have a
    // descriptor.
    for (DiskCacheStore& store : stores_) store.owner = this;
    Start();
    // Joined last, so that a folder migration cannot reach the object before its stores and worker
    // are set up.
    StoreFolderListeners::Add(this);
}

DiskCache::~DiskCache() {
    // Out of the set first, so no new migration starts; then a running one,
    // which uses this object, must end before anything goes.
    StoreFolderListeners::Remove(this);
    WaitForMigration();
    Stop();
    if (worker_.joinable()) worker_.join();
    // Must follow the join, because WriteGroup may still be using the stream on the worker.
    if (deflaterReady_) deflateEnd(&deflater_);
    if (GetThreadSpecific(&currentArchive)) SetThreadSpecific(&currentArchive, nullptr, currentArchive.cleanup);
}

void DiskCache::SetCurrentArchive(int32_t archive) {
    // The id itself is kept in the pointer value; nothing is allocated for it.
    void* value = reinterpret_cast<void*>(static_cast<intptr_t>(archive));
    // Storing the value the key already holds would run its cleanup on it.
    if (GetThreadSpecific(&currentArchive) != value) SetThreadSpecific(&currentArchive, value, currentArchive.cleanup);
}

// On entry outLength is the room in out, on success the bytes written; on failure it keeps its old
// value. One zlib stream is set up on first use and reset for each later call. No lock guards it,
// so calls must not overlap.
bool DiskCache::Deflate(const uint8_t* in, uint64_t n, uint8_t* out, uint64_t& outLength) {
    if (!deflaterReady_) {
        if (deflateInit(&deflater_, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
        deflaterReady_ = true;
    } else if (deflateReset(&deflater_) != Z_OK) {
        return false;
    }
    deflater_.next_in = const_cast<Bytef*>(in);
    deflater_.avail_in = static_cast<uInt>(n);
    deflater_.next_out = out;
    deflater_.avail_out = static_cast<uInt>(outLength);
    // The whole input must be finished in one call. If out is too small, deflate does not reach
    // the stream end and the result is false, so callers size the buffer with compressBound.
    if (deflate(&deflater_, Z_FINISH) != Z_STREAM_END) return false;
    outLength = deflater_.total_out;
    return true;
}

// The steady clock does not jump when the system time is changed, which matters for deadlines and
// back-off times.
uint64_t DiskCache::SteadyMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

String DiskCache::FolderPath() const {
    std::lock_guard<std::mutex> lock(folderLock_);
    String path;
    path.AssignCString(folderPath_.CStr());
    return path;
}

String DiskCache::FileName(int32_t archive) const {
    char name[32];
    std::snprintf(name, sizeof name, "kx9-%d.qcache", archive);
    String path = FolderPath();
    const size_t n = path.Length();
    // The folder "/data" and archive 5 give "/data/kx9-5.qcache"; a folder that already ends in a
    // separator gets no second one, and an empty folder gives the bare file name.
    if (n > 0 && path[n - 1] != '/' && path[n - 1] != '\\') path.AppendCString("/");
    path.AppendCString(name);
    return path;
}

void DiskCache::Start() {
    if (runningWorkers_.load() > 0) return;
    for (ArchiveDescriptor* d : table_.descriptors) {
        if (!d || d->id >= kArchives) continue;
        const uint32_t a = d->id;
        missingCount[a] = 0;
        {
            std::lock_guard<std::mutex> lock(archiveLocks_[a]);
            // Slot 0 belongs to the archive's index and group g sits at g + 1. A masterValue1 of 5
            // gives six slots. The sum is done in 64 bits so the largest value does not wrap to 0,
            // and a vector that is already longer is left alone.
            if (diskStates_[a].Count() < uint64_t{d->masterValue1} + 1)
                diskStates_[a].Resize(uint64_t{d->masterValue1} + 1, kResizeReallocate | kResizeCopy);
        }
        stores_[a].archive = static_cast<int32_t>(a);
        stores_[a].owner = this;
        stores_[a].path = FileName(static_cast<int32_t>(a));
        // Marked broken, the file is deleted and made anew when OpenStore next handles this store.
        if (d->param == -1) stores_[a].broken = 1;
    }
    stopping_ = 0;
    MakeFolders(FolderPath().CStr());
    // Removes files for ids that have no descriptor, up to the highest registered id.
    // RegisterArchives has no row 4, for example, so "kx9-4.qcache" is deleted.
    for (int32_t a = 0; a <= table_.highestId && a < static_cast<int32_t>(kArchives); ++a) {
        if (table_.Get(static_cast<uint32_t>(a))) continue;
        const String path = FileName(a);
        if (IsRegularFile(path.CStr())) unlink(path.CStr());
    }
    if (worker_.joinable()) worker_.join();  // a worker that ended by itself
    // Raised before the thread exists, so a second Start returns at the top instead of making
    // another worker. The join above is needed because assigning to a joinable std::thread
    // terminates the program.
    runningWorkers_ += 1;
    worker_ = std::thread([this] { WorkerMain(); });
}

void DiskCache::Stop() {
    // Set before Wake, so the worker finds the flag when it comes out of its wait.
    stopping_ = 1;
    if (!worker_.joinable()) return;
    Wake();
    worker_.join();
}

void DiskCache::Wake() {
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        // The flag is set under the lock so that a wake sent just before the worker begins to wait
        // is not lost, as a bare notify would be.
        woken_ = true;
    }
    wake_.notify_one();
}

uint8_t DiskCache::StateOf(int32_t archive, int32_t group) {
    std::lock_guard<std::mutex> lock(archiveLocks_[archive]);
    // Group -1, the index, maps to slot 0. A group beyond the vector reads as unknown rather than
    // failing.
    const uint64_t at = static_cast<uint64_t>(group + 1);
    return at < diskStates_[archive].Count() ? diskStates_[archive][at] : uint8_t{kDiskUnknown};
}

void DiskCache::SetState(int32_t archive, int32_t group, uint8_t state) {
    // An index that grew past the size known at start grows the vector with it.
    std::lock_guard<std::mutex> lock(archiveLocks_[archive]);
    const uint64_t at = static_cast<uint64_t>(group + 1);
    ByteArray& states = diskStates_[archive];
    if (at >= states.Count()) {
        // Larger ids are dropped without a trace, so StateOf goes on answering unknown for them
        // and a wild id cannot make the vector huge.
        if (at > ArchiveIndex::kMaxGroupId + 1u) return;
        // Doubling keeps regrowth rare: with 64 slots, a write to slot 200 grows the vector to
        // 256.
        uint64_t n = states.Count() < 64 ? 64 : states.Count();
        while (n <= at) n *= 2;
        states.Resize(n, kResizeReallocate | kResizeCopy);
    }
    states[at] = state;
}

void DiskCache::SetIndexView(int32_t archive, const SharedRef<DiskIndexView>& view) {
    {
        std::lock_guard<std::mutex> lock(viewLock_);
        // A worker that took the previous view through ViewOf holds its own reference, so that
        // view lives until the worker lets go of it.
        views_[archive] = view;
    }
    Wake();
}

SharedRef<DiskIndexView> DiskCache::ViewOf(int32_t archive) {
    std::lock_guard<std::mutex> lock(viewLock_);
    return views_[archive];
}

void DiskCache::AppendPending(DiskCacheRequest&& request) {
    // Called before pendingLock_ is taken, because MovePending locks it too and std::mutex is not
    // recursive. If a migration runs or the worker queue is full, nothing moves and the list grows
    // past kNodeStore.
    if (pendingCount_.load() >= kNodeStore) MovePending();
    std::lock_guard<std::mutex> lock(pendingLock_);
    QueuePendingLocked(std::move(request));
}

// The caller holds pendingLock_. The counters are updated first because the request is moved from
// afterwards.
void DiskCache::QueuePendingLocked(DiskCacheRequest&& request) {
    pendingByArchive_[request.archive][ColumnOf(request.type)] += 1;
    pendingByPriority_[request.priority & 3] += 1;
    pending_.PushBack(std::move(request));
    pendingCount_ += 1;
}

void DiskCache::QueueWrite(int32_t archive, int32_t group, const SharedRef<ByteBuffer>& data, uint32_t crc,
                           int32_t version, int32_t storageKind) {
    assert(archive >= 0 && archive < static_cast<int32_t>(kArchives));
    // Marked before the request is queued; the other way round, a quick worker's final state could
    // be overwritten by this one.
    SetState(archive, group, kDiskInFlight);
    activityCount += 1;
    DiskCacheRequest r;
    r.type = kDiskWrite;
    r.archive = archive;
    r.group = group;
    r.crc = crc;
    r.version = version;
    r.data = data;
    r.queueIfAbsent = 1;
    // Kind 1 makes WriteGroup compress the data; for other kinds the bytes are stored as they are.
    r.archiveKind = storageKind;
    r.priority = 2;
    AppendPending(std::move(r));
    deadline_ = Now() + 5000;
    Wake();
}

void DiskCache::QueueRead(int32_t archive, int32_t group, int32_t version, uint32_t crc, uint8_t priority,
                          bool queueIfAbsent, int32_t archiveKind) {
    assert(archive >= 0 && archive < static_cast<int32_t>(kArchives));
    SetState(archive, group, kDiskInFlight);
    activityCount += 1;
    DiskCacheRequest r;
    r.type = kDiskRead;
    r.archive = archive;
    r.group = group;
    r.crc = crc;
    r.version = version;
    r.queueIfAbsent = queueIfAbsent ? 1 : 0;
    r.archiveKind = archiveKind;
    // Only the low two bits are kept, since the priority counters are indexed with 0 to 3.
    r.priority = priority & 3;
    AppendPending(std::move(r));
    // Reads without queueIfAbsent leave the deadline where it was, while writes always set it.
    if (queueIfAbsent) deadline_ = Now() + 5000;
    Wake();
}

void DiskCache::MovePending() {
    // A migration closes and moves stores: new work waits until it is done.
    if (pendingCount_.load() == 0 || migrating.load()) return;
    std::unique_lock<std::mutex> worker(workerLock_, std::defer_lock);
    std::unique_lock<std::mutex> pending(pendingLock_, std::defer_lock);
    for (;;) {
        worker.lock();
        // Both locks are needed at once. If the pending lock is busy, the worker lock is given up
        // and the round starts again, so this thread never blocks on one while holding the other
        // and cannot deadlock with a thread that takes them in the opposite order.
        if (pending.try_lock()) break;
        worker.unlock();
        std::this_thread::yield();
    }
    size_t moved = 0;
    for (DiskCacheRequest& r : pending_) {
        // A full worker queue ends the loop; the requests not reached stay pending in their order,
        // since only the first `moved` ones are erased below.
        if (workerCount_.load() >= kNodeStore) break;
        // Read before the move further down, which may leave r without its contents.
        const int column = ColumnOf(r.type);
        pendingByArchive_[r.archive][column] -= 1;
        queuedByArchive_[r.archive][column] += 1;
        pendingByPriority_[r.priority & 3] -= 1;
        workerCount_ += 1;
        pendingCount_ -= 1;
        queue_.PushBack(std::move(r));
        ++moved;
    }
    pending_.Erase(pending_.begin(), pending_.begin() + moved);
    // Sorting touches only queue_, so the pending list is released early for threads adding
    // requests; the worker lock stays held to the end.
    pending.unlock();
    // Stable insertion sort: the queue is mostly in order already.
    for (size_t i = 1; i < queue_.Size(); ++i) {
        // Ranks 1, 4, 2 become 1, 2, 4: the last request passes the 4 and stops at the 1. The
        // strict comparison keeps requests of equal rank in order of arrival.
        const uint32_t rank = RankOf(queue_[i]);
        size_t j = i;
        while (j > 0 && RankOf(queue_[j - 1]) > rank) --j;
        if (j == i) continue;
        // Taken out first, then erased and inserted. Because j is below i, erasing at i does not
        // shift the insertion point.
        DiskCacheRequest moving = std::move(queue_[i]);
        queue_.Erase(queue_.begin() + i);
        queue_.Insert(queue_.begin() + j, std::move(moving));
    }
}

void DiskCache::Requeue(const DiskCacheRequest& request, bool queueLocked) {
    std::unique_lock<std::mutex> lock(workerLock_, std::defer_lock);
    // queueLocked says the caller already holds workerLock_; locking it again on the same thread
    // would deadlock.
    if (!queueLocked) lock.lock();
    workerCount_ += 1;
    // Appended at the back whatever its rank; the sort in MovePending puts it in place the next
    // time requests are moved.
    queue_.PushBack(request);
    queuedByArchive_[request.archive][ColumnOf(request.type)] += 1;
}

void DiskCache::QueueCommit(int32_t archive) {
    // Called by the worker outside its write batch, so workerLock is free.
    DiskCacheRequest r;
    r.type = kDiskCommit;
    r.archive = archive;
    r.group = -1;
    r.priority = 0;
    r.queueIfAbsent = 1;
    r.archiveKind = 1;
    Requeue(r, false);
}

// Undoes the bookkeeping of writes that were never committed. Their rows vanish with the
// transaction, so groups marked present become absent and can be fetched again.
void DiskCache::AbandonTransaction(DiskCacheStore& store) {
    const int32_t a = store.archive;
    if (a >= 0 && a < static_cast<int32_t>(kArchives)) {
        std::lock_guard<std::mutex> lock(archiveLocks_[a]);
        ByteArray& states = diskStates_[a];
        for (int32_t g : store.uncommitted) {
            // A group in flight again has a newer request that settles it.
            const uint64_t at = static_cast<uint64_t>(g + 1);
            if (at < states.Count() && states[at] == kDiskPresent) states[at] = kDiskAbsent;
        }
    }
    store.uncommitted.Clear();
    store.inTransaction = 0;
    // A non-zero autocommit means SQLite has no transaction open, so the connection can stay.
    if (!store.db || sqlite3_get_autocommit(store.db)) return;
    // ROLLBACK is undefined without a journal: the connection is let go instead.
    if (store.Close()) {
        // After a clean close the store is reopened with its file intact. If the close fails, the
        // store is marked broken instead, and OpenStore then deletes the file.
        openStoreCount_ -= 1;
        store.openOk = 0;
        store.openNeeded = 1;
    } else {
        store.broken = 1;
    }
}

Vector<DiskCacheRequest> DiskCache::WorkerQueueSnapshot() {
    std::lock_guard<std::mutex> lock(workerLock_);
    Vector<DiskCacheRequest> copy;
    for (const DiskCacheRequest& r : queue_) copy.PushBack(r);
    return copy;
}

void DiskCache::AppendResult(DiskCacheResult&& result) {
    std::lock_guard<std::mutex> lock(resultLock_);
    results_.PushBack(std::move(result));
}

void DiskCache::TakeResults(Vector<DiskCacheResult>& out) {
    std::lock_guard<std::mutex> lock(resultLock_);
    out.MoveAssign(results_);
}

// True means the row was stored or the request was queued again; false means it will not be
// stored, and the group is then marked absent.
bool DiskCache::WriteGroup(DiskCacheStore& store, const DiskCacheRequest& request, bool queueLocked) {
    SetState(request.archive, request.group, kDiskInFlight);
    const bool index = request.group == -1;
    // The index lives in its own table under the fixed key 1, so its statement has one parameter
    // fewer than the group statement.
    sqlite3_stmt* statement =
        index ? store.Prepare("INSERT OR REPLACE INTO cache_index(KEY,DATA,VERSION,CRC) VALUES(1,?,?,?)",
                              DiskCacheStore::kWriteIndex)
              : store.Prepare("INSERT OR REPLACE INTO cache(KEY,DATA,VERSION,CRC) VALUES(?,?,?,?);",
                              DiskCacheStore::kWriteGroup);
    if (!statement) {
        // Nothing will store it: the client must not wait for this group.
        SetState(request.archive, request.group, kDiskAbsent);
        return false;
    }
    const uint8_t* bytes = request.data ? request.data->Data() : nullptr;
    const uint64_t n = request.data ? request.data->Length() : 0;
    ByteArray packed;
    const uint8_t* blob = bytes;
    uint64_t blobLength = n;
    if (request.archiveKind == 1) {
        // compressBound gives the worst-case size, so Deflate can finish in one call even on data
        // that does not shrink. The extra 8 bytes hold the header.
        uint64_t packedLength = compressBound(static_cast<uLong>(n));
        packed.Resize(packedLength + 8);
        std::memcpy(packed.Data(), "ZLB\x01", 4);
        // The header is a 4-byte mark followed by the unpacked length in big-endian order: 10
        // bytes of data give 00 00 00 0A. The swap assumes a little-endian machine.
        const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(n));
        std::memcpy(packed.Data() + 4, &be, 4);
        if (!Deflate(bytes ? bytes : packed.Data(), n, packed.Data() + 8, packedLength)) {
            SetState(request.archive, request.group, kDiskAbsent);
            return false;
        }
        blob = packed.Data();
        blobLength = packedLength + 8;
    }
    // Counts the parameters as they are bound, so the same lines serve both statements: DATA is
    // parameter 2 for a group and 1 for the index.
    int column = 1;
    int rc = SQLITE_OK;
    if (!index) rc = sqlite3_bind_int(statement, column++, request.group);
    // A null pointer would bind SQL NULL, so empty data gets a non-null pointer of length 0.
    // SQLITE_STATIC means SQLite keeps no copy: packed and request.data must stay alive until the
    // step is done.
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_blob(statement, column++, blob ? blob : reinterpret_cast<const uint8_t*>(""),
                               static_cast<int>(blobLength), SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int(statement, column++, request.version);
    // The storage kind is added to the crc, so the same group leaves a different value for each
    // kind: a crc of 100 is stored as 101 for kind 1 and 102 for kind 2. The sum is unsigned and
    // may wrap; the cast only fits it to the signed column call.
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_int(statement, column++,
                              static_cast<int32_t>(request.crc + static_cast<uint32_t>(request.archiveKind)));
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    // Done on every outcome before rc is looked at, so the statement can be used again and no
    // longer points at packed, which is about to be freed.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc == SQLITE_DONE) {
        SetState(request.archive, request.group, kDiskPresent);
        // Remembered only inside a transaction, so that AbandonTransaction can take the present
        // mark back.
        if (store.inTransaction) store.uncommitted.PushBack(request.group);
        return true;
    }
    // Another connection has the file for the moment. The request goes back in the queue and the
    // group stays in flight, so this counts as handled.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        Requeue(request, queueLocked);
        return true;
    }
    store.NoteCode(rc);
    SetState(request.archive, request.group, kDiskAbsent);
    return false;
}

bool DiskCache::DeleteGroup(DiskCacheStore& store, const DiskCacheRequest& request, bool queueLocked) {
    SetState(request.archive, request.group, kDiskInFlight);
    const bool index = request.group == -1;
    sqlite3_stmt* statement =
        index ? store.Prepare("DELETE FROM cache_index WHERE KEY = 1", DiskCacheStore::kDeleteIndex)
              : store.Prepare("DELETE FROM cache WHERE KEY = ?", DiskCacheStore::kDeleteGroup);
    if (!statement) {
        SetState(request.archive, request.group, kDiskAbsent);
        return false;
    }
    int rc = index ? SQLITE_OK : sqlite3_bind_int(statement, 1, request.group);
    // Deleting a key that has no row also ends in SQLITE_DONE, so it counts as a success.
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        Requeue(request, queueLocked);
        return true;
    }
    store.NoteCode(rc);
    SetState(request.archive, request.group, kDiskAbsent);
    return rc == SQLITE_DONE;
}

DiskRowWant DiskCache::WantOf(const DiskCacheRequest& request) {
    DiskRowWant want;
    want.archive = request.archive;
    want.group = request.group;
    want.version = request.version;
    want.crc = request.crc;
    want.archiveKind = request.archiveKind;
    // Only kind 2 rows need the file count from the index. indexHeld separates "no index yet" from
    // a group whose count is 0.
    if (request.archiveKind == 2) {
        const SharedRef<DiskIndexView> view = ViewOf(request.archive);
        want.indexHeld = view != nullptr;
        if (view) want.fileCount = view->FileCount(request.group);
    }
    return want;
}

bool DiskCache::ReadBlob(const uint8_t* blob, uint64_t length, const DiskCacheRequest& request,
                         ByteBuffer& out) {
    return rowDecoder_.DecodeData(blob, length, WantOf(request), out);
}

void DiskCache::NoteDamagedRow(int32_t archive, int32_t group) {
    const char* why = rowDecoder_.Failure();
    if (!why) return;
    // Archive in the high half, group in the low half. The inner cast stops group -1 from
    // spreading its sign bits over the archive: archive 5 with its index row gives
    // 0x00000005FFFFFFFF.
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(archive)) << 32 | static_cast<uint32_t>(group);
    // insert reports whether the key was new, so each damaged row is logged once however often it
    // is read.
    if (!damagedRowsLogged_.insert(key).second) return;
    if (group == -1)
        Logger::Instance().Log("disk cache: archive %d, its index row is damaged (%s); it comes again from the server",
                               archive, why);
    else
        Logger::Instance().Log("disk cache: archive %d, group %d is damaged (%s); it comes again from the server",
                               archive, group, why);
}

void DiskCache::OpenStore(int32_t archive) {
    DiskCacheStore& store = stores_[archive];
    store.openNeeded = 0;
    if (Now() < store.openRetryAt) {
        store.openNeeded = 1;  // tried again once the back-off has passed
        return;
    }
    // A few rounds at most: a file that keeps failing backs off instead of spinning.
    for (int round = 0; round < 3 && !stopping_.load(); ++round) {
        if (store.db && !store.broken) return;
        // Worked out again because the cache folder may have changed since the store was last
        // open.
        if (!store.db || store.broken) store.path = FileName(archive);
        // An open that finds damage marks the store broken, and the next round comes here, deletes
        // the file and tries again with a new one.
        if (store.broken) {
            if (store.damage[0])
                Logger::Instance().Log("disk cache: %s is damaged (%s); it is made anew and its groups come "
                                       "again from the server",
                                       store.path.CStr(), store.damage);
            store.damage[0] = 0;
            store.openOk = 0;
            store.broken = 0;
            // Held to the end of this block, so no other thread sees a state from the old file
            // while the file is replaced.
            std::lock_guard<std::mutex> lock(archiveLocks_[archive]);
            if (store.db) {
                openStoreCount_ -= 1;
                store.Close();
                store.db = nullptr;  // a failed close leaves nothing we can use
            }
            if (IsRegularFile(store.path.CStr())) unlink(store.path.CStr());
            // Rows of the deleted file are gone, so present no longer holds. Groups in flight keep
            // their state, because a queued request still settles them.
            for (uint8_t& b : diskStates_[archive])
                if (b == kDiskPresent) b = kDiskUnknown;
        }
        if (store.db) return;
        store.openOk = 0;
        // errno is read only after access has failed. A file that exists but may not be written,
        // by permission or on a read-only volume, leaves scanState_ alone.
        if (access(store.path.CStr(), R_OK | W_OK) != 0 && errno != EACCES && errno != EROFS) {
            scanState_[archive] = 2;
        }
        if (store.Open()) {
            store.openOk = 1;
            // A successful open clears the back-off, so a later failure starts again from the
            // shortest wait.
            store.openFailures = 0;
            store.openRetryAt = 0;
            openStoreCount_ += 1;
            sizeChanged = 1;
            return;
        }
        if (store.db && !store.broken) {
            // A connection that failed for good (say, no permission): keep it, report once.
            sqlite3_close(store.db);
            store.db = nullptr;
            break;
        }
    }
    store.openFailures += 1;
    // Capped at 9, so the wait stops growing at 50 << 9 = 25600 ms; the first failure waits 50 <<
    // 1 = 100 ms.
    const uint32_t shift = store.openFailures < 9 ? store.openFailures : 9;
    store.openRetryAt = Now() + (uint64_t{50} << shift);  // 100 ms doubling to about 25 s
    store.openNeeded = 1;
    // Logs tries 1, 16, 32 and so on, so a file that never opens does not flood the log.
    if (store.openFailures == 1 || store.openFailures % 16 == 0)
        Logger::Instance().Log("disk cache: %s cannot be opened (%u tries); its groups come from the server",
                               store.path.CStr(), store.openFailures);
}

}  // namespace kel
