// The update client: status polls, the request queues, the worker's replies
// and the client's tick steps.
#include "cache/kx9_client.h"

#include <cstring>

#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "platform/kel_exception.h"
#include "platform/logger.h"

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
    crc = group < index.crcs.Count() ? index.crcs[group] : 0xFFFFFFFFu;
    version = group < index.versions.Count() ? static_cast<uint32_t>(index.versions[group]) : 0xFFFFFFFFu;
    files = group < index.fileCounts.Count() ? index.fileCounts[group] : 0;
}

}  // namespace

Kx9Client::Kx9Client(ArchiveTable& table, const MasterIndexKey& key) : table_(table), key_(key) {
    outgoing_ = MakeMessageBuffer(0);
}

Kx9Client::~Kx9Client() {
    Shutdown();
}

void Kx9Client::SetWorker(const SharedRef<Kx9WorkerJob>& worker,
                          const SharedRef<ByteBuffer>& connectCommand) {
    worker_ = worker;
    outgoing_ = connectCommand ? connectCommand : MakeMessageBuffer(0);
    if (worker_) {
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

LoadStatus Kx9Client::GetArchiveIndexStatus(const ArchiveDescriptor& archive) {
    if (!masterIndex_) return LoadStatus::kNotYet;
    if (indexes_[archive.id].IsHeld()) return LoadStatus::kReady;
    RequestArchiveIndex(archive.id, archive);
    return LoadStatus::kNotYet;
}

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
    if (indexStates_[id] < kIndexRequested && !RequestFromDiskCache(archive, -1, 0, true)) {
        PostArchiveIndexCommand(id);
        indexStates_[id] = kIndexRequested;
    }
    return LoadStatus::kNotYet;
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

LoadStatus Kx9Client::RequestFileStatus(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive,
                                        uint32_t group, uint32_t file, uint8_t priority, bool urgent,
                                        bool removeAfterTake, bool) {
    const ArchiveIndex& index = indexes_[archive.id];
    if (!index.FileExists(group, file)) return LoadStatus::kFailed;
    if (groupCache_) {
        try {
            if (groupCache_->GetFile(out, archive.id, group, file, index, removeAfterTake) ==
                LoadStatus::kReady)
                return LoadStatus::kReady;
        } catch (const KelException& e) {
            // A group whose offsets do not fit its bytes is dropped and fetched again.
            Logger::Instance().Log("cache: %s", e.what());
            groupCache_->Erase(GroupCache::KeyOf(archive.id, group));
        }
    }
    if (RequestFromDiskCache(archive, static_cast<int32_t>(group), priority, true))
        return LoadStatus::kNotYet;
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

bool Kx9Client::RequestFromDiskCache(const ArchiveDescriptor&, int32_t, uint8_t, bool) {
    // The disk cache is switched off until it is built: the server answers.
    return diskCacheOn != 0;
}

void Kx9Client::QueueRequest(const ArchiveDescriptor& archive, uint32_t group, uint8_t priority,
                             bool urgent) {
    if (archive.viaHttp && !archive.httpConfirmed) return;
    if ((urgent ? outstandingUrgent : outstandingNormal) > kMaxOutstandingPerUrgency) return;
    const uint32_t id = archive.id;
    {
        std::unique_lock<std::mutex> lock(archiveMutex_[id]);
        auto it = pending_[id].Find(group);
        if (it != pending_[id].end()) {
            RequestRecord& old = *it->value;
            if (old.sent || (old.priority <= priority && (!urgent || old.urgent))) return;
            {
                std::lock_guard<std::mutex> p(priorityMutex_[old.priority]);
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
            r.sent = 1;
            ++outstanding;
            ++(r.urgent ? sentUrgent : sentNormal);
        }
    }
}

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
    for (ArchiveDescriptor* d : table_.descriptors) {
        if (!d) continue;
        if (const MasterIndexEntry* e = masterIndex_->Entry(d->id)) {
            d->masterValue1 = e->masterValue1;
            d->masterValue2 = e->masterValue2;
        }
    }
    if (groupCache_) {
        // Only archives whose entry changed lose their index.
        for (uint32_t id = 0; id < kArchives; ++id) {
            const MasterIndexEntry* e = masterIndex_->Entry(id);
            const ArchiveIndex& index = indexes_[id];
            if (!e || index.crc != e->crc || static_cast<uint32_t>(index.revision) != e->version) {
                ArchiveIndex::Clear(indexes_[id]);
                indexStates_[id] = kIndexNone;
            }
        }
    } else {
        for (uint32_t& s : indexStates_) s = kIndexNone;
        groupCache_ = new GroupCache();
    }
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
    ArchiveIndex::MoveAssign(indexes_[id], fresh);
    indexStates_[id] = kIndexHeld;
}

void Kx9Client::DropRequest(uint32_t archive, uint32_t group) {
    std::lock_guard<std::mutex> lock(archiveMutex_[archive]);
    auto it = pending_[archive].Find(group);
    if (it == pending_[archive].end()) return;
    RequestRecord& r = *it->value;
    {
        std::lock_guard<std::mutex> p(priorityMutex_[r.priority]);
        prioritySets_[r.priority].EraseKey(&r);
    }
    pending_[archive].Erase(it);
}

void Kx9Client::HandleGroup(ByteBuffer& reply) {
    const uint32_t id = reply.ReadU8();
    const uint32_t group = reply.ReadU32();
    const uint8_t urgent = reply.ReadU8();
    const uint8_t status = reply.ReadU8();
    uint32_t& outstanding = urgent == 1 ? outstandingUrgent : outstandingNormal;
    if (outstanding > 0) --outstanding;
    if (id >= kArchives) return;
    if (status == 0 && urgent == 1 && groupCache_) {
        const uint32_t stored = reply.ReadU32();
        if (stored > reply.Length() - reply.Position()) KEL_THROW("group reply of %u bytes is short", stored);
        reply.SetPosition(reply.Position() + stored);
        const uint32_t length = reply.ReadU32();
        if (length > reply.Length() - reply.Position()) KEL_THROW("group reply of %u bytes is short", length);
        SharedRef<ByteBuffer> data = MakeMessageBuffer(length);
        reply.ReadBytes(data->Data(), length);
        uint32_t crc, version, files;
        ExpectedOf(indexes_[id], group, crc, version, files);
        groupCache_->Insert(id, group, static_cast<int32_t>(version), crc, data);
    }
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
    if (n == 0 || !masterIndex_) {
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
    for (ArchiveDescriptor* d : table_.descriptors) {
        if (!d || !d->viaHttp) continue;
        const MasterIndexEntry* tcp = masterIndex_->Entry(d->id);
        const MasterIndexEntry* http = httpMasterIndex_->Entry(d->id);
        if (tcp && http) d->httpConfirmed = tcp->crc == http->crc && tcp->version == http->version ? 1 : 0;
    }
}

void Kx9Client::PostOutgoingMessage() {
    if (!WorkerRunning() || !outgoing_ || outgoing_->Length() == 0) return;
    worker_->Enqueue(outgoing_);
    outgoing_ = MakeMessageBuffer(0);
}

void Kx9Client::RequestMasterIndexes() {
    if (!WorkerRunning()) return;
    if (!masterIndex_) {
        if (!masterRequested) {
            PostKx9Command(*worker_, kKx9MasterIndex);
            masterRequested = 1;
        }
    } else if (httpCheckWanted && !httpMasterIndex_ && !httpMasterRequested) {
        PostKx9Command(*worker_, kKx9HttpMasterIndex);
        httpMasterRequested = 1;
    }
}

void Kx9Client::Tick() {
    PostOutgoingMessage();
    RequestMasterIndexes();
    if (groupCache_) groupCache_->Age();
    SendQueuedRequests();
}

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
    for (uint32_t id = 0; id < kArchives; ++id) {
        pending_[id].Clear();
        ArchiveIndex::Clear(indexes_[id]);
    }
    for (auto& set : prioritySets_) set.Clear();
}

}  // namespace kel
