// The main-thread side of the update protocol. Consumers ask it for an
// archive's index or a file of a group and poll until the answer is ready: it
// answers from the group cache, else from the disk cache, else queues a
// request that the client tick sends to the update worker. Nothing is
// delivered by callback.
#pragma once

#include <cstdint>
#include <mutex>

#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/client/group_cache.h"
#include "cache/client/master_index.h"
#include "cache/load_status.h"
#include "core/containers/ordered_map.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

class DiskCache;
class Kx9WorkerJob;

// One queued group request; shared between the archive's pending map and its
// priority's set.
struct RequestRecord {
    uint32_t command = 30;
    uint32_t archive = 0;
    uint32_t group = 0;
    uint32_t fileCount = 0;
    ArchiveTransform transform = ArchiveTransform::k0;
    uint8_t viaHttp = 0;
    uint8_t urgent = 0;
    uint8_t sent = 0;
    uint8_t kind = 1;
    uint32_t crc = 0;
    uint32_t version = 0;
    uint8_t priority = 0;
    ByteArray digest;
};

// Main thread only. The archive and priority mutexes guard the request
// containers (archive before priority), for the disk cache worker's sake.
class Kx9Client {
public:
    static constexpr uint32_t kArchives = ArchiveTable::kArchiveSlots;
    static constexpr uint32_t kMaxSentPerUrgency = 500;
    static constexpr uint32_t kMaxOutstandingPerUrgency = 1500;

    enum IndexState : uint32_t { kIndexNone = 0, kIndexDiskQueued = 1, kIndexRequested = 2, kIndexHeld = 3 };

    Kx9Client(ArchiveTable& table, const MasterIndexKey& key);
    ~Kx9Client();
    Kx9Client(const Kx9Client&) = delete;
    Kx9Client& operator=(const Kx9Client&) = delete;

    // The worker and the connect command the first tick sends it.
    void SetWorker(const SharedRef<Kx9WorkerJob>& worker, const SharedRef<ByteBuffer>& connectCommand);

    // Not yet until the first master index; ready once the archive's index
    // is held; never failed.
    LoadStatus GetArchiveIndexStatus(const ArchiveDescriptor& archive);
    LoadStatus RequestArchiveIndex(uint32_t id, const ArchiveDescriptor& archive);
    LoadStatus RequestGroup(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, uint32_t group,
                            uint32_t file, uint8_t priority, bool removeAfterTake, bool wait);
    LoadStatus RequestFileStatus(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, uint32_t group,
                                 uint32_t file, uint8_t priority, bool urgent, bool removeAfterTake,
                                 bool wait);
    LoadStatus RequestGroupStatus(const ArchiveDescriptor& archive, uint32_t group, uint32_t file,
                                  uint8_t priority, bool urgent);
    LoadStatus EnsureGroupLoaded(const ArchiveDescriptor& archive, uint32_t group, uint8_t priority,
                                 bool urgent) {
        return RequestGroupStatus(archive, group, 0, priority, urgent);
    }

    // Queues a server request for the group (see the rules in the source).
    void QueueRequest(const ArchiveDescriptor& archive, uint32_t group, uint8_t priority, bool urgent);
    // True when the disk cache takes the lookup and the server is not to be asked.
    bool RequestFromDiskCache(const ArchiveDescriptor& archive, int32_t group, uint8_t priority,
                              bool queueIfAbsent);
    // The background prefetch's look at one group: ready when the disk holds
    // it, otherwise a non-urgent token-2 request (queued := true) or a disk
    // lookup; failed when the archive's index does not list the group.
    LoadStatus PrefetchGroup(const ArchiveDescriptor& archive, uint32_t group, bool& queued);
    // Sends queued requests to the worker, at most 500 outstanding per urgency.
    void SendQueuedRequests();
    // Takes the disk cache's finished reads: found groups go to the group
    // cache, absent ones to the server.
    void ProcessDiskResults();
    void DeliverFromDisk(uint32_t archive, int32_t group, ByteBuffer& data, uint32_t crc, int32_t version,
                         uint8_t priority, bool queueIfAbsent, bool uncounted);
    // Drives the disk cache's open scan of an archive; true once it is done.
    bool PollArchiveOpen(const ArchiveDescriptor& archive);

    // Main thread, for each reply the worker posted.
    void HandleWorkerReply(ByteBuffer& reply);
    // The client's steps of the client tick, after the replies are drained.
    void Tick();
    void PostOutgoingMessage();
    void RequestMasterIndexes();
    // Stops the worker and frees everything; the object may then be deleted.
    void Shutdown();
    // The session's steps on the update link, in the worker's order: close
    // the link's socket (its answer counters back to zero; queued requests
    // ask for it again), send bytes on it when it is past its handshake, and
    // ask for a new connection.
    void CloseLink();
    void SendRawOnLink(const uint8_t* bytes, size_t count);
    void RequestReconnect();
    // Forgets every group request not answered yet. Those already sent stay
    // counted as outstanding: the worker still answers them, and the answers
    // of forgotten ones only reach the disk cache.
    void DropPendingRequests();
    // Tests: the clock the master index retries run on, in ms.
    void SetClock(uint64_t (*clock)()) { clock_ = clock; }
    static uint64_t SteadyMs();

    const ArchiveIndex& IndexOf(uint32_t archive) const { return indexes_[archive]; }
    uint32_t StateOf(uint32_t archive) const { return indexStates_[archive]; }
    const MasterIndex* Master() const { return masterIndex_; }
    GroupCache* Groups() const { return groupCache_; }
    DiskCache* Disk() const { return diskCache_; }
    bool DiskPending(uint32_t archive, int32_t group) const { return diskPending_[archive].Contains(group); }
    uint32_t DiskReads(uint8_t priority) const { return diskReads_[priority & 3]; }
    bool HasRequest(uint32_t archive, uint32_t group) const { return pending_[archive].Contains(group); }
    const RequestRecord* Request(uint32_t archive, uint32_t group) const;
    bool WorkerRunning() const;
    // True while something asked for now is still to come: the master index,
    // an archive index, an urgent group, or a disk read ahead of the
    // background's. The background prefetch alone never answers true.
    bool AwaitingRequested() const;

    // From reply 6: the link's failed attempts and the last answer code
    // (-1 no connection, 0 ready, otherwise the server's refusal).
    uint32_t attempts = 0;
    int32_t answerCode = 0;
    uint8_t replySeen = 0;
    uint32_t outstandingUrgent = 0;
    uint32_t outstandingNormal = 0;
    uint32_t sentUrgent = 0;
    uint32_t sentNormal = 0;
    uint8_t masterRequested = 0;
    uint8_t httpMasterRequested = 0;
    // A master index that did not verify, or an HTTP one whose transfer
    // failed, is asked for again after a wait that doubles with each such
    // answer in a row, from 1 s up to 60 s.
    static constexpr uint64_t kFirstRetryMs = 1000;
    static constexpr uint64_t kLongestRetryMs = 60000;
    uint32_t masterFailures = 0;
    uint64_t masterRetryAtMs = 0;
    uint32_t httpMasterFailures = 0;
    uint64_t httpMasterRetryAtMs = 0;
    uint8_t httpCheckWanted = 0;
    uint8_t diskCacheOn = 1;
    // The disk cache folder: a full path, or a name under the process's cache
    // folder; empty: no disk cache, every lookup goes to the server.
    String cacheFolder;

private:
    void HandleMasterIndex(ByteBuffer& reply);
    void HandleArchiveIndex(ByteBuffer& reply);
    void HandleGroup(ByteBuffer& reply);
    void HandleHttpMasterIndex(ByteBuffer& reply);
    void PostArchiveIndexCommand(uint32_t id);
    void Enqueue(const SharedRef<ByteBuffer>& message);
    void DropRequest(uint32_t archive, uint32_t group);
    // Hands the disk worker its own copy of the archive's index.
    void PublishIndex(uint32_t archive);
    DiskCache* MakeDiskCache();
    void ForgetDiskRead(uint32_t archive, int32_t group);
    bool DiskUsable() const { return diskCacheOn != 0 && !cacheFolder.IsEmpty(); }

    ArchiveTable& table_;
    MasterIndexKey key_;
    SharedRef<Kx9WorkerJob> worker_;
    SharedRef<ByteBuffer> outgoing_;
    GroupCache* groupCache_ = nullptr;
    DiskCache* diskCache_ = nullptr;
    MasterIndex* masterIndex_ = nullptr;
    MasterIndex* httpMasterIndex_ = nullptr;
    uint64_t (*clock_)() = &Kx9Client::SteadyMs;
    std::mutex archiveMutex_[kArchives];
    std::mutex priorityMutex_[4];
    OrderedMap<uint32_t, SharedRef<RequestRecord>> pending_[kArchives];
    OrderedMap<RequestRecord*, SharedRef<RequestRecord>> prioritySets_[4];
    uint32_t indexStates_[kArchives] = {};
    ArchiveIndex indexes_[kArchives];
    // The crc and version the stored index row of each archive must carry.
    ArchiveIndex indexRows_[kArchives];
    // Disk reads waiting for an answer: group (-1 the index) -> priority.
    OrderedMap<int32_t, uint8_t> diskPending_[kArchives];
    uint32_t diskReads_[4] = {};
};

}  // namespace kel
