// The update client: status polls, the request queues, the worker's replies
// and the client's tick steps.
#include "cache/kx9_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "cache/disk/disk_cache.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "platform/user_folder.h"

namespace kel {

namespace {

using RequestRecordPool = SharedObjectPool<RequestRecord, 768, struct RequestRecordPoolTag>;

// The crc, version and file count the index gives a group; -1 without one.
void ExpectedOf(const ArchiveIndex& index, uint32_t group, uint32_t& crc, uint32_t& version,
                uint32_t& files) {
    if (index.singleValue) {
        crc = index.crc;
        version = static_cast<uint32_t>(index.revision);
        files = index.groupCount;
        return;
    }
    crc = index.CrcOf(group);
    version = static_cast<uint32_t>(index.VersionOf(group));
    files = index.FileCountOf(group);
}

// When to ask again after `failures` master indexes in a row did not verify.
uint64_t RetryAt(uint64_t nowMs, uint32_t failures) {
    // failures must be at least 1, as failures - 1 would wrap for 0; the callers count up first.
    // One failure gives no doubling, three give two, so four times kFirstRetryMs; from seven on it
    // stays at six, 64 times, and kLongestRetryMs caps the wait.
    const uint32_t doublings = failures > 7 ? 6 : failures - 1;
    return nowMs + std::min(Kx9Client::kFirstRetryMs << doublings, Kx9Client::kLongestRetryMs);
}

}  // namespace

uint64_t Kx9Client::SteadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

Kx9Client::Kx9Client(ArchiveTable& table, const MasterIndexKey& key) : table_(table), key_(key) {
    outgoing_ = MakeMessageBuffer(0);
}

Kx9Client::~Kx9Client() {
    Shutdown();
}

// The connect command is parked in outgoing_ until Tick finds the worker running;
// PostOutgoingMessage is Tick's first step, so it goes out ahead of the master index request.
void Kx9Client::SetWorker(const SharedRef<Kx9WorkerJob>& worker,
                          const SharedRef<ByteBuffer>& connectCommand) {
    worker_ = worker;
    outgoing_ = connectCommand ? connectCommand : MakeMessageBuffer(0);
    if (worker_) {
        // The handler holds a bare this pointer; Shutdown, which the destructor runs, takes it off
        // the worker before the client is gone.
        worker_->replyHandler = [this](ByteBuffer& reply) { HandleWorkerReply(reply); };
    }
}

bool Kx9Client::WorkerRunning() const {
    return worker_ && worker_->Started() && !worker_->Finished();
}

void Kx9Client::Enqueue(const SharedRef<ByteBuffer>& message) {
    if (worker_) worker_->Enqueue(message);
}

const RequestRecord* Kx9Client::Request(uint32_t archive, uint32_t group) const {
    auto it = pending_[archive].Find(group);
    return it == pending_[archive].end() ? nullptr : it->value.Get();
}

// Meant to be polled: without a held index the call itself sets the fetch going, and repeats do
// not send the command again while one is under way.
LoadStatus Kx9Client::GetArchiveIndexStatus(const ArchiveDescriptor& archive) {
    if (!masterIndex_) return LoadStatus::kNotYet;
    if (indexes_[archive.id].IsHeld()) return LoadStatus::kReady;
    RequestArchiveIndex(archive.id, archive);
    return LoadStatus::kNotYet;
}

// The caller must have checked that the master index lists this archive, because entry is read
// without a test. The buffer allows for 1 + 1 + 4 + 64 = 70 bytes; without a 64-byte digest 6 are
// written.
void Kx9Client::PostArchiveIndexCommand(uint32_t id) {
    const MasterIndexEntry* entry = masterIndex_ ? masterIndex_->Entry(id) : nullptr;
    SharedRef<ByteBuffer> m = MakeMessageBuffer(70);
    m->WriteU8(kKx9ArchiveIndex);
    m->WriteU8(static_cast<uint8_t>(id));
    m->WriteU32(entry->crc);
    if (entry->digest.Count() == 64) m->WriteBytes(entry->digest.Data(), 64);
    Enqueue(m);
}

LoadStatus Kx9Client::RequestArchiveIndex(uint32_t id, const ArchiveDescriptor& archive) {
    // An archive the master index does not list cannot be asked for.
    if (!masterIndex_ || !masterIndex_->Entry(id)) return LoadStatus::kNotYet;
    // The disk comes first; the server is asked only when the disk cache cannot supply the index.
    // The state then holds back a second command until a reply or a new master index resets it.
    if (indexStates_[id] < kIndexRequested && !RequestFromDiskCache(archive, -1, 0, true)) {
        PostArchiveIndexCommand(id);
        indexStates_[id] = kIndexRequested;
    }
    return LoadStatus::kNotYet;
}

bool Kx9Client::AwaitingRequested() const {
    if (!masterIndex_ || outstandingUrgent > 0) return true;
    // The prefetch reads the disk at priority 2.
    if (diskReads_[0] + diskReads_[1] + diskReads_[3] > 0) return true;
    for (uint32_t state : indexStates_)
        if (state == kIndexDiskQueued || state == kIndexRequested) return true;
    return false;
}

LoadStatus Kx9Client::RequestGroup(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive,
                                   uint32_t group, uint32_t file, uint8_t priority, bool removeAfterTake,
                                   bool wait) {
    if (!masterIndex_) return LoadStatus::kNotYet;
    if (indexes_[archive.id].IsHeld())
        return RequestFileStatus(out, archive, group, file, priority, true, removeAfterTake, wait);
    RequestArchiveIndex(archive.id, archive);
    return LoadStatus::kNotYet;
}

// Tries memory, then disk, then the server. kFailed means the index has no such file; kNotYet
// means call again. With wait set, the call blocks only for a disk read, not for the server.
LoadStatus Kx9Client::RequestFileStatus(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive,
                                        uint32_t group, uint32_t file, uint8_t priority, bool urgent,
                                        bool removeAfterTake, bool wait) {
    const ArchiveIndex& index = indexes_[archive.id];
    if (!index.FileExists(group, file)) return LoadStatus::kFailed;
    auto fromMemory = [&] {
        if (!groupCache_) return false;
        try {
            return groupCache_->GetFile(out, archive.id, group, file, index, removeAfterTake) ==
                   LoadStatus::kReady;
        } catch (const KelException& e) {
            // A group whose offsets do not fit its bytes is dropped and fetched again.
            Logger::Instance().Log("cache: %s", e.what());
            groupCache_->Erase(GroupCache::KeyOf(archive.id, group));
            return false;
        }
    };
    if (fromMemory()) return LoadStatus::kReady;
    const int32_t g = static_cast<int32_t>(group);
    if (RequestFromDiskCache(archive, g, priority, true)) {
        // RequestFromDiskCache may return true with no read pending, for instance at its limit of
        // unanswered reads. Waiting would then have little to end it but the timeout, so the call
        // returns.
        if (!wait || !diskCache_ || !diskPending_[archive.id].Contains(g)) return LoadStatus::kNotYet;
        // Bounded: a file held by another process must not freeze the caller.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            ProcessDiskResults();
            if (fromMemory()) return LoadStatus::kReady;
            // The disk turned out not to have the group: go on to the server. ProcessDiskResults
            // may have queued it already, and QueueRequest keeps a pending record of the same
            // priority and urgency.
            if (diskCache_->StateOf(static_cast<int32_t>(archive.id), g) == kDiskAbsent) break;
            if (std::chrono::steady_clock::now() > giveUp || !diskCache_->WorkerRunning())
                return LoadStatus::kNotYet;
            std::this_thread::yield();
        }
    }
    QueueRequest(archive, group, priority, urgent);
    return LoadStatus::kNotYet;
}

LoadStatus Kx9Client::RequestGroupStatus(const ArchiveDescriptor& archive, uint32_t group, uint32_t file,
                                         uint8_t priority, bool urgent) {
    const LoadStatus status = GetArchiveIndexStatus(archive);
    if (status != LoadStatus::kReady) return status;
    const ArchiveIndex& index = indexes_[archive.id];
    if (!index.FileExists(group, file)) return LoadStatus::kFailed;
    if (groupCache_ && groupCache_->Lookup(archive.id, group, index)) return LoadStatus::kReady;
    if (!RequestFromDiskCache(archive, static_cast<int32_t>(group), priority, true))
        QueueRequest(archive, group, priority, urgent);
    return LoadStatus::kNotYet;
}

// Ready here means present on disk, since a prefetch does not fill memory. queued turns true only
// on the path that goes to the server.
LoadStatus Kx9Client::PrefetchGroup(const ArchiveDescriptor& archive, uint32_t group, bool& queued) {
    queued = false;
    const ArchiveIndex& index = indexes_[archive.id];
    if (!index.GroupExists(group)) return LoadStatus::kFailed;
    if (DiskUsable()) {
        if (!diskCache_) return LoadStatus::kNotYet;
        const uint8_t state =
            diskCache_->StateOf(static_cast<int32_t>(archive.id), static_cast<int32_t>(group));
        if (state == kDiskInFlight) return LoadStatus::kNotYet;
        if (state == kDiskPresent) return LoadStatus::kReady;
    }
    if (RequestFromDiskCache(archive, static_cast<int32_t>(group), 2, false)) return LoadStatus::kNotYet;
    // Not urgent: the reply goes only to the disk cache, not to memory.
    QueueRequest(archive, group, 2, false);
    queued = true;
    return LoadStatus::kNotYet;
}

// True means that the server should not be asked now, not that a read was queued; false sends the
// caller to the server. Group -1 stands for the archive's index.
bool Kx9Client::RequestFromDiskCache(const ArchiveDescriptor& archive, int32_t group, uint8_t priority,
                                     bool queueIfAbsent) {
    if (!DiskUsable()) return false;
    if (!diskCache_) return true;
    const uint32_t id = archive.id;
    uint32_t crc, version, files;
    if (group == -1) {
        const MasterIndexEntry* entry = masterIndex_ ? masterIndex_->Entry(id) : nullptr;
        if (!entry) return false;
        // The index's expected crc and version come from the master index. The row is rebuilt only
        // when that entry has changed.
        ArchiveIndex& row = indexRows_[id];
        if (!row.singleValue || row.crc != entry->crc ||
            static_cast<uint32_t>(row.revision) != entry->version) {
            ArchiveIndex::Clear(row);
            row.singleValue = 1;
            row.crc = entry->crc;
            row.revision = static_cast<int32_t>(entry->version);
            row.groupCount = 1;
        }
        crc = row.crc;
        version = static_cast<uint32_t>(row.revision);
    } else {
        ExpectedOf(indexes_[id], static_cast<uint32_t>(group), crc, version, files);
    }
    const uint8_t state = diskCache_->StateOf(static_cast<int32_t>(id), group);
    if (state == kDiskAbsent) return false;
    if (state == kDiskInFlight) return true;
    uint32_t unanswered = 0;
    // Counts the reads at this priority and the more pressing ones: for priority 2, those at 0, 1
    // and 2. With 9999 or more unanswered nothing is queued, and true makes the caller try again
    // later.
    for (uint32_t p = 0; p <= priority && p < 4; ++p) unanswered += diskReads_[p];
    if (unanswered > 9998) return true;
    if (diskPending_[id].Contains(group)) return true;
    if (priority != 3) {
        diskPending_[id].FindOrInsert(group, priority);
        ++diskReads_[priority & 3];
        if (group == -1) indexStates_[id] = kIndexDiskQueued;
    }
    // The index is read as kind 1, the kind HandleArchiveIndex writes it with, whatever the
    // archive's own kind.
    diskCache_->QueueRead(static_cast<int32_t>(id), group, static_cast<int32_t>(version), crc, priority,
                          queueIfAbsent, group == -1 ? 1 : archive.kind);
    return true;
}

// The stored value is the priority the read was counted under, so the right count goes down. A
// read that is not recorded changes nothing, which makes a repeated call harmless.
void Kx9Client::ForgetDiskRead(uint32_t archive, int32_t group) {
    auto it = diskPending_[archive].Find(group);
    if (it == diskPending_[archive].end()) return;
    uint32_t& count = diskReads_[it->value & 3];
    if (count > 0) --count;
    diskPending_[archive].Erase(it);
}

// Takes the finished reads and routes them: a hit goes to DeliverFromDisk, which also forgets the
// read; a miss goes to the server when it was for an index or had queueIfAbsent set.
void Kx9Client::ProcessDiskResults() {
    if (!diskCache_) return;
    Vector<DiskCacheResult> results;
    diskCache_->TakeResults(results);
    for (DiskCacheResult& r : results) {
        const DiskCacheRequest& q = r.request;
        if (q.type != kDiskRead || q.archive < 0 || q.archive >= static_cast<int32_t>(kArchives)) continue;
        const uint32_t id = static_cast<uint32_t>(q.archive);
        if (r.status == kDiskFound) {
            DeliverFromDisk(id, q.group, r.data, q.crc, q.version, q.priority, q.queueIfAbsent != 0,
                            q.uncounted != 0);
            continue;
        }
        if (q.group == -1) {
            if (indexStates_[id] != kIndexHeld && masterIndex_ && masterIndex_->Entry(id)) {
                PostArchiveIndexCommand(id);
                indexStates_[id] = kIndexRequested;
            }
        } else if (q.queueIfAbsent) {
            // Queued as urgent, because HandleGroup puts only urgent replies in memory, where the
            // caller looks for them. A missed prefetch is not queued here; the next PrefetchGroup
            // call decides.
            if (const ArchiveDescriptor* d = table_.Get(id))
                QueueRequest(*d, static_cast<uint32_t>(q.group), q.priority, true);
        }
        if (!q.uncounted) ForgetDiskRead(id, q.group);
    }
}

void Kx9Client::DeliverFromDisk(uint32_t archive, int32_t group, ByteBuffer& data, uint32_t crc,
                                int32_t version, uint8_t priority, bool queueIfAbsent, bool uncounted) {
    (void)priority;
    if (group == -1) {
        const MasterIndexEntry* entry = masterIndex_ ? masterIndex_->Entry(archive) : nullptr;
        if (indexStates_[archive] != kIndexHeld && entry) {
            ArchiveIndex fresh;
            fresh.crc = entry->crc;
            fresh.revision = static_cast<int32_t>(entry->version);
            fresh.digest.Assign(entry->digest);
            bool held = false;
            const uint8_t* d = data.Data();
            // Checks the version before decoding: bytes 1 to 4, highest first, must equal the
            // master entry's, so 00 00 01 02 reads as 258. A copy of another version takes the
            // server path below.
            if (data.Length() >= 5 && d[0] == 7 &&
                (uint32_t{d[1]} << 24 | uint32_t{d[2]} << 16 | uint32_t{d[3]} << 8 | d[4]) ==
                    entry->version) {
                try {
                    data.SetPosition(0);
                    ArchiveIndex::DecodeWithHeader(fresh, data);
                    held = fresh.IsHeld();
                } catch (const KelException& e) {
                    Logger::Instance().Log("cache: archive %u index from disk: %s", archive, e.what());
                }
            }
            if (held) {
                // Decoding went into a separate object, so a failure leaves indexes_ untouched.
                // The state is set and the view published only once the new index is in place.
                ArchiveIndex::MoveAssign(indexes_[archive], fresh);
                indexStates_[archive] = kIndexHeld;
                diskCache_->MarkVerifyPending(static_cast<int32_t>(archive));
                PublishIndex(archive);
            } else {
                // A stored index that does not decode would leave the archive
                // waiting for ever: the server's copy replaces it.
                PostArchiveIndexCommand(archive);
                indexStates_[archive] = kIndexRequested;
            }
        }
    } else if (queueIfAbsent && groupCache_) {
        // The bytes are copied because data belongs to the result that ProcessDiskResults is
        // walking. They are filed under the crc and version the read asked for, not those of the
        // present index.
        SharedRef<ByteBuffer> bytes = MakeMessageBuffer(data.Length());
        if (data.Length() > 0) std::memcpy(bytes->Data(), data.Data(), data.Length());
        groupCache_->Insert(archive, static_cast<uint32_t>(group), version, crc, bytes);
    }
    if (!uncounted) ForgetDiskRead(archive, group);
}

// Moves an archive's scan state: 0 waits for the index and becomes 1, 1 and 2 are waited out, 3
// becomes 4 and the archive counts as open. pendingScans goes up at 0 and down at 3, so the two
// steps must stay paired.
bool Kx9Client::PollArchiveOpen(const ArchiveDescriptor& archive) {
    if (!DiskUsable()) return GetArchiveIndexStatus(archive) == LoadStatus::kReady;
    if (!diskCache_) return false;
    const int32_t id = static_cast<int32_t>(archive.id);
    switch (diskCache_->ScanState(id)) {
        case 0:
            if (GetArchiveIndexStatus(archive) == LoadStatus::kReady) {
                diskCache_->SetScanState(id, 1);
                diskCache_->pendingScans += 1;
            }
            return false;
        case 1:
        case 2:
            return false;
        case 3:
            ProcessDiskResults();
            diskCache_->SetScanState(id, 4);
            diskCache_->pendingScans -= 1;
            return true;
        default:
            return true;
    }
}

DiskCache* Kx9Client::MakeDiskCache() {
    // A bare name lies under the process's cache folder; only then is this a
    // real client that competes with others for the instance lock.
    if (cacheFolder[0] == '/') return new DiskCache(table_, cacheFolder);
    InitUserFolders();
    String path;
    path.AssignCString(JoinPath(CacheFolder().CStr(), cacheFolder.CStr()).CStr());
    return new DiskCache(table_, path, AcquireInstanceLock() == 0);
}

// Has to follow a change to indexes_[archive], clearing included, or the disk cache would be left
// with the old view. Before the disk cache is made no index is held, so nothing is missed.
void Kx9Client::PublishIndex(uint32_t archive) {
    if (diskCache_)
        diskCache_->SetIndexView(static_cast<int32_t>(archive), DiskIndexView::From(indexes_[archive]));
}

// Files one record under two keys: by group in pending_, to find duplicates and match replies, and
// by address in a priority set, to send in order. SendQueuedRequests does the sending.
void Kx9Client::QueueRequest(const ArchiveDescriptor& archive, uint32_t group, uint8_t priority,
                             bool urgent) {
    // HandleHttpMasterIndex sets httpConfirmed once both master indexes agree on the archive.
    if (archive.viaHttp && !archive.httpConfirmed) return;
    // A full urgency class drops the request; the caller's next poll asks again.
    if ((urgent ? outstandingUrgent : outstandingNormal) > kMaxOutstandingPerUrgency) return;
    const uint32_t id = archive.id;
    {
        // archiveMutex_ is taken before priorityMutex_ here and in DropRequest; the reverse order
        // in one place could deadlock.
        std::unique_lock<std::mutex> lock(archiveMutex_[id]);
        auto it = pending_[id].Find(group);
        if (it != pending_[id].end()) {
            RequestRecord& old = *it->value;
            // A pending record is replaced only if unsent and the new request raises its priority
            // or makes it urgent. With one pending at priority 2, a request at 1 replaces it and
            // another at 2 does not, unless it is newly urgent.
            if (old.sent || (old.priority <= priority && (!urgent || old.urgent))) return;
            {
                std::lock_guard<std::mutex> p(priorityMutex_[old.priority]);
                // Taken out of the set first: erasing it from pending_ may release the last
                // reference, and old would then dangle.
                prioritySets_[old.priority].EraseKey(&old);
            }
            pending_[id].Erase(it);
        }
        SharedRef<RequestRecord> record = MakePooledShared<RequestRecordPool>();
        record->archive = id;
        record->group = group;
        ExpectedOf(indexes_[id], group, record->crc, record->version, record->fileCount);
        record->transform = archive.transform;
        record->viaHttp = archive.viaHttp;
        record->urgent = urgent ? 1 : 0;
        record->kind = archive.kind;
        record->priority = priority;
        if (const uint8_t* digest = indexes_[id].GroupDigest(group)) {
            record->digest.Resize(64);
            std::memcpy(record->digest.Data(), digest, 64);
        }
        pending_[id].FindOrInsert(group, record);
        lock.unlock();
        std::lock_guard<std::mutex> p(priorityMutex_[priority]);
        prioritySets_[priority].FindOrInsert(record.Get(), record);
    }
}

// Hands unsent records to the worker, priority 0 first. Once urgent requests reach the limit the
// whole pass is skipped, so ordinary ones wait as well.
void Kx9Client::SendQueuedRequests() {
    if (!WorkerRunning() || outstandingUrgent >= kMaxSentPerUrgency) return;
    for (uint32_t p = 0; p < 4; ++p) {
        std::lock_guard<std::mutex> lock(priorityMutex_[p]);
        for (auto& node : prioritySets_[p]) {
            RequestRecord& r = *node.value;
            if (r.sent) continue;
            uint32_t& outstanding = r.urgent ? outstandingUrgent : outstandingNormal;
            if (outstanding >= kMaxSentPerUrgency) continue;
            const bool digest = r.digest.Count() == 64;
            // 1 + 1 + 4 + 4 + 1 + 1 + 4 + 4 + 1 = 21 bytes, and 64 more for a digest; the flag
            // byte tells the reader whether one follows.
            SharedRef<ByteBuffer> m = MakeMessageBuffer(21 + (digest ? 64 : 0));
            m->WriteU8(kKx9Group);
            m->WriteU8(static_cast<uint8_t>(r.archive));
            m->WriteU32(r.group);
            m->WriteU32(r.fileCount);
            m->WriteU8(static_cast<uint8_t>(r.transform));
            m->WriteU8(static_cast<uint8_t>((r.viaHttp ? kKx9ViaHttp : 0) | (r.urgent ? kKx9Urgent : 0) |
                                            (digest ? kKx9DigestFollows : 0) |
                                            (r.kind == 2 ? kKx9KeepContainer : 0)));
            m->WriteU32(r.crc);
            m->WriteU32(r.version);
            m->WriteU8(r.priority);
            if (digest) m->WriteBytes(r.digest.Data(), 64);
            Enqueue(m);
            // The record stays queued until its reply; this mark prevents a second send, and
            // HandleGroup clears it to have it sent again.
            r.sent = 1;
            ++outstanding;
            ++(r.urgent ? sentUrgent : sentNormal);
        }
    }
}

// The first byte selects the reader. A short reply throws while being read and is caught below, so
// one bad reply does not stop the following ones.
void Kx9Client::HandleWorkerReply(ByteBuffer& reply) {
    reply.SetPosition(0);
    if (reply.Length() == 0) return;
    replySeen = 1;
    try {
        switch (reply.ReadU8()) {
            case 1: {
                String text;
                reply.ReadString(text);
                break;
            }
            case kKx9Status:
                attempts = reply.ReadU32();
                answerCode = static_cast<int32_t>(reply.ReadU32());
                replySeen = 0;
                break;
            case kKx9MasterIndex:
                HandleMasterIndex(reply);
                break;
            case kKx9ArchiveIndex:
                HandleArchiveIndex(reply);
                break;
            case kKx9Group:
                HandleGroup(reply);
                break;
            case kKx9HttpMasterIndex:
                HandleHttpMasterIndex(reply);
                break;
            default:
                break;
        }
    } catch (const KelException& e) {
        // Replies are the worker's own; a short one is a fault to report, not to act on.
        Logger::Instance().Log("cache: a worker reply could not be read: %s", e.what());
    }
}

// Installs the new master index even when it did not verify, then reconciles what was fetched
// under the old one. A count of 0 reports failure and leaves the old index in place, with
// masterRequested cleared.
void Kx9Client::HandleMasterIndex(ByteBuffer& reply) {
    const uint16_t n = reply.ReadU16();
    if (n == 0) {
        masterRequested = 0;
        return;
    }
    MasterIndex* fresh = MasterIndex::Create();
    const uint64_t length = reply.Length() - reply.Position();
    try {
        if (!VerifyMasterIndex(*fresh, key_, reply.Data() + reply.Position(), length))
            Logger::Instance().Log("cache: the master index did not verify; no archive can be fetched");
    } catch (const KelException& e) {
        Logger::Instance().Log("cache: the master index is damaged: %s", e.what());
        fresh->Clear();
    }
    MasterIndex::Delete(masterIndex_);
    masterIndex_ = fresh;
    masterRequested = 0;
    if (masterIndex_->Verified()) {
        masterFailures = 0;
    } else {
        // Nothing can be fetched until a good one replaces it.
        ++masterFailures;
        masterRetryAtMs = RetryAt(clock_(), masterFailures);
    }
    for (ArchiveDescriptor* d : table_.descriptors) {
        if (!d) continue;
        if (const MasterIndexEntry* e = masterIndex_->Entry(d->id)) {
            d->masterValue1 = e->masterValue1;
            d->masterValue2 = e->masterValue2;
        }
    }
    // groupCache_ doubles as the mark of an earlier master index: on the first one the else branch
    // makes it and, where usable, the disk cache.
    if (groupCache_) {
        // Only archives whose entry changed lose their index.
        for (uint32_t id = 0; id < kArchives; ++id) {
            const MasterIndexEntry* e = masterIndex_->Entry(id);
            const ArchiveIndex& index = indexes_[id];
            // Cleared archives go back to kIndexNone, so the next poll asks for the index with the
            // new crc.
            if (!e || index.crc != e->crc || static_cast<uint32_t>(index.revision) != e->version) {
                ArchiveIndex::Clear(indexes_[id]);
                indexStates_[id] = kIndexNone;
                PublishIndex(id);
            }
        }
    } else {
        for (uint32_t& s : indexStates_) s = kIndexNone;
        for (uint32_t& n : diskReads_) n = 0;
        groupCache_ = new GroupCache();
        if (DiskUsable()) diskCache_ = MakeDiskCache();
    }
    // The HTTP master index was compared with the old one, so it is dropped, to be fetched and
    // compared afresh.
    MasterIndex::Delete(httpMasterIndex_);
    httpMasterIndex_ = nullptr;
    httpMasterRequested = 0;
}

void Kx9Client::HandleArchiveIndex(ByteBuffer& reply) {
    const uint32_t id = reply.ReadU8();
    const uint8_t status = reply.ReadU8();
    if (id >= kArchives) return;
    if (status != 0) {
        indexStates_[id] = kIndexNone;
        return;
    }
    const MasterIndexEntry* entry = masterIndex_ ? masterIndex_->Entry(id) : nullptr;
    if (!entry) {
        indexStates_[id] = kIndexNone;
        return;
    }
    const uint32_t length = reply.ReadU32();
    // Checked before the buffer is made, so a wrong length neither allocates for it nor reads past
    // the reply. The throw ends in HandleWorkerReply, which logs it.
    if (length > reply.Length() - reply.Position())
        KEL_THROW("archive index reply of %u bytes is short", length);
    ArchiveIndex fresh;
    fresh.crc = entry->crc;
    fresh.digest.Assign(entry->digest);
    fresh.revision = 0;
    ByteBuffer data(length);
    reply.ReadBytes(data.Data(), length);
    data.SetPosition(0);
    try {
        ArchiveIndex::DecodeWithHeader(fresh, data);
    } catch (const KelException& e) {
        // A decoded index that passed its crc but not the decoder: ask again.
        Logger::Instance().Log("cache: archive %u index: %s", id, e.what());
        indexStates_[id] = kIndexNone;
        return;
    }
    // Written after decoding, so an index that does not decode is not stored. The writer gets its
    // own copy under group -1 and kind 1, as RequestFromDiskCache reads it.
    if (diskCache_) {
        SharedRef<ByteBuffer> row = MakeMessageBuffer(length);
        if (length > 0) std::memcpy(row->Data(), data.Data(), length);
        diskCache_->QueueWrite(static_cast<int32_t>(id), -1, row, entry->crc,
                               static_cast<int32_t>(entry->version), 1);
        diskCache_->MarkVerifyPending(static_cast<int32_t>(id));
    }
    ArchiveIndex::MoveAssign(indexes_[id], fresh);
    indexStates_[id] = kIndexHeld;
    PublishIndex(id);
}

void Kx9Client::DropRequest(uint32_t archive, uint32_t group) {
    std::lock_guard<std::mutex> lock(archiveMutex_[archive]);
    auto it = pending_[archive].Find(group);
    if (it == pending_[archive].end()) return;
    RequestRecord& r = *it->value;
    {
        std::lock_guard<std::mutex> p(priorityMutex_[r.priority]);
        // pending_ still holds a reference here, so r stays valid until the erase below.
        prioritySets_[r.priority].EraseKey(&r);
    }
    pending_[archive].Erase(it);
}

// On success the header is followed by the stored bytes with their length for the disk cache and,
// for urgent requests, by a second length and the bytes for memory.
void Kx9Client::HandleGroup(ByteBuffer& reply) {
    const uint32_t id = reply.ReadU8();
    const uint32_t group = reply.ReadU32();
    const uint8_t urgent = reply.ReadU8();
    const uint8_t status = reply.ReadU8();
    uint32_t& outstanding = urgent == 1 ? outstandingUrgent : outstandingNormal;
    // The slot is freed before the checks that can return or throw, so a bad reply does not use it
    // up.
    if (outstanding > 0) --outstanding;
    if (id >= kArchives) return;
    if (status == 0) {
        uint32_t crc, version, files;
        ExpectedOf(indexes_[id], group, crc, version, files);
        const uint32_t stored = reply.ReadU32();
        if (stored > reply.Length() - reply.Position()) KEL_THROW("group reply of %u bytes is short", stored);
        if (diskCache_) {
            SharedRef<ByteBuffer> block = MakeMessageBuffer(stored);
            if (stored > 0) std::memcpy(block->Data(), reply.Data() + reply.Position(), stored);
            const ArchiveDescriptor* d = table_.Get(id);
            diskCache_->QueueWrite(static_cast<int32_t>(id), static_cast<int32_t>(group), block, crc,
                                   static_cast<int32_t>(version), d ? d->kind : 1);
        }
        reply.SetPosition(reply.Position() + stored);
        if (urgent == 1 && groupCache_) {
            const uint32_t length = reply.ReadU32();
            if (length > reply.Length() - reply.Position())
                KEL_THROW("group reply of %u bytes is short", length);
            SharedRef<ByteBuffer> data = MakeMessageBuffer(length);
            reply.ReadBytes(data->Data(), length);
            groupCache_->Insert(id, group, static_cast<int32_t>(version), crc, data);
        }
    }
    // Status 6 keeps the record and clears sent, so SendQueuedRequests sends it again. Another
    // status, success or failure, ends the request; a failed group can be queued again when next
    // asked for.
    if (status == 6) {
        std::lock_guard<std::mutex> lock(archiveMutex_[id]);
        auto it = pending_[id].Find(group);
        if (it != pending_[id].end()) it->value->sent = 0;
    } else {
        DropRequest(id, group);
    }
}

void Kx9Client::HandleHttpMasterIndex(ByteBuffer& reply) {
    const uint16_t n = reply.ReadU16();
    if (n == 0) {
        // The transfer failed: wait as for one that did not verify, or a
        // server that keeps failing is asked once a tick.
        httpMasterRequested = 0;
        ++httpMasterFailures;
        httpMasterRetryAtMs = RetryAt(clock_(), httpMasterFailures);
        return;
    }
    if (!masterIndex_ || !masterIndex_->Verified()) {
        httpMasterRequested = 0;
        return;
    }
    MasterIndex* fresh = MasterIndex::Create();
    try {
        VerifyMasterIndex(*fresh, key_, reply.Data() + reply.Position(), reply.Length() - reply.Position());
    } catch (const KelException& e) {
        Logger::Instance().Log("cache: the HTTP master index is damaged: %s", e.what());
        fresh->Clear();
    }
    MasterIndex::Delete(httpMasterIndex_);
    httpMasterIndex_ = fresh;
    httpMasterRequested = 0;
    if (httpMasterIndex_->Verified()) {
        httpMasterFailures = 0;
    } else {
        ++httpMasterFailures;
        httpMasterRetryAtMs = RetryAt(clock_(), httpMasterFailures);
    }
    for (ArchiveDescriptor* d : table_.descriptors) {
        if (!d || !d->viaHttp) continue;
        const MasterIndexEntry* tcp = masterIndex_->Entry(d->id);
        const MasterIndexEntry* http = httpMasterIndex_->Entry(d->id);
        // Matching crcs with versions 5 and 6 give 0, and QueueRequest then turns the archive's
        // requests away. An entry missing on one side leaves the flag as it was.
        if (tcp && http) d->httpConfirmed = tcp->crc == http->crc && tcp->version == http->version ? 1 : 0;
    }
}

void Kx9Client::PostOutgoingMessage() {
    if (!WorkerRunning() || !outgoing_ || outgoing_->Length() == 0) return;
    worker_->Enqueue(outgoing_);
    // A new buffer, since the worker has been handed the old one; its length of 0 keeps the
    // command from being sent twice.
    outgoing_ = MakeMessageBuffer(0);
}

void Kx9Client::RequestMasterIndexes() {
    if (!WorkerRunning()) return;
    // One that did not verify stays in place, so that nothing is fetched
    // against it, until its retry time comes.
    if (!masterIndex_ || !masterIndex_->Verified()) {
        // With no index yet the retry time is not consulted, so the first request, and one after a
        // failed first transfer, goes out at once; masterRequested allows one at a time.
        if (!masterRequested && (!masterIndex_ || clock_() >= masterRetryAtMs)) {
            PostKx9Command(*worker_, kKx9MasterIndex);
            masterRequested = 1;
        }
    } else if (httpCheckWanted && !httpMasterRequested &&
               (!httpMasterIndex_ || !httpMasterIndex_->Verified()) && clock_() >= httpMasterRetryAtMs) {
        PostKx9Command(*worker_, kKx9HttpMasterIndex);
        httpMasterRequested = 1;
    }
}

// The order matters: the connect command goes ahead of the master index request, and disk misses
// are queued before SendQueuedRequests, so they can go out in the same tick.
void Kx9Client::Tick() {
    PostOutgoingMessage();
    RequestMasterIndexes();
    ProcessDiskResults();
    if (groupCache_) groupCache_->Age();
    SendQueuedRequests();
}

void Kx9Client::CloseLink() {
    if (!worker_) return;
    SharedRef<ByteBuffer> m = MakeMessageBuffer(1);
    m->WriteU8(kKx9CloseLink);
    Enqueue(m);
}

void Kx9Client::SendRawOnLink(const uint8_t* bytes, size_t count) {
    if (!worker_) return;
    SharedRef<ByteBuffer> m = MakeMessageBuffer(1 + count);
    m->WriteU8(kKx9SendRaw);
    if (count > 0) m->WriteBytes(bytes, count);
    Enqueue(m);
}

void Kx9Client::RequestReconnect() {
    if (worker_) PostKx9Command(*worker_, kKx9Reconnect);
}

// Sent and unsent records go alike. The outstanding counts stay, since replies on their way still
// lower them; DropRequest then finds nothing. The two kinds of lock are taken one at a time.
void Kx9Client::DropPendingRequests() {
    for (uint32_t archive = 0; archive < kArchives; ++archive) {
        std::lock_guard<std::mutex> lock(archiveMutex_[archive]);
        pending_[archive].Clear();
    }
    for (uint32_t p = 0; p < 4; ++p) {
        std::lock_guard<std::mutex> lock(priorityMutex_[p]);
        prioritySets_[p].Clear();
    }
}

// May run twice, as when the destructor follows an explicit call: the pointers are set to null
// after release. The reply handler is removed before the tables it fills are released.
void Kx9Client::Shutdown() {
    if (worker_) {
        worker_->RequestStop();
        worker_->replyHandler = nullptr;
        worker_ = nullptr;
    }
    MasterIndex::Delete(masterIndex_);
    masterIndex_ = nullptr;
    MasterIndex::Delete(httpMasterIndex_);
    httpMasterIndex_ = nullptr;
    delete groupCache_;
    groupCache_ = nullptr;
    delete diskCache_;  // stops its worker, which closes every file
    diskCache_ = nullptr;
    for (uint32_t id = 0; id < kArchives; ++id) {
        pending_[id].Clear();
        ArchiveIndex::Clear(indexes_[id]);
        ArchiveIndex::Clear(indexRows_[id]);
        diskPending_[id].Clear();
    }
    for (uint32_t& n : diskReads_) n = 0;
    for (auto& set : prioritySets_) set.Clear();
}

}  // namespace kel
