// The asset manager: resources are submitted by priority into a bounded
// pending list, polled once a frame on the main thread, decoded by six
// "AssetWorker-%d" threads and finished on the main thread again. The last
// reference to a job or a resource is always dropped on the main thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "asset/asset_job.h"
#include "asset/asset_node_list.h"
#include "asset/asset_resource.h"
#include "core/memory/shared_ref.h"

namespace kel {

class DefinitionRegistry;
class Kx9Client;

// One resource and its decode job, as the workers pass them along.
struct AssetPair {
    SharedRef<AssetResource> resource;
    SharedRef<AssetJob> job;
};

// Threads: CanSubmit, Submit, Update and the pending list (with its count,
// limit and the ticket counter) belong to the main thread and have no lock.
// The work list and the retry list are guarded by workMutex_, the mutex of
// workReady_; the finished list by finishedMutex_. The two mutexes are never
// held together, and neither while a resource's or a job's operation runs.
// running_ is written under workMutex_ and read by the workers under it.
class AssetManager {
public:
    static constexpr int32_t kWorkerCount = 6;
    static constexpr int64_t kDefaultPendingLimit = 256;
    static constexpr size_t kNodeStoreSize = 4096;

    // Starts the six workers. The cache client and the registry are handed
    // to every poll step; either may be null where nothing polls for data.
    AssetManager(Kx9Client* cache, DefinitionRegistry* registry);
    AssetManager(const AssetManager&) = delete;
    AssetManager& operator=(const AssetManager&) = delete;
    // Stops and joins the workers, ends every resource still in flight as
    // failed (state 6, code 2), then drops every reference it holds.
    virtual ~AssetManager();

    // Whether a resource of `priority` would be taken now.
    bool CanSubmit(int32_t priority) const;
    // Takes the resource by its priority, or cancels it (a refusal) or the
    // least urgent pending one (an eviction) when the list is full. The
    // caller tests the resource's cancelled flag right after.
    void Submit(const SharedRef<AssetResource>& resource);
    // The main-thread pass of a frame: polls, dispatches, finishes and drops
    // what the workers are done with.
    void Update();
    // Advances one pair on a worker; a job that throws is reported and its
    // resource ends as failed.
    void Step(AssetPair& pair);

    // The number of resources in flight, in states 1 to 5.
    uint64_t PendingCount() const { return pendingCount_; }
    int64_t PendingLimit() const { return pendingLimit_; }
    // -1 takes any number.
    void SetPendingLimit(int64_t limit) { pendingLimit_ = limit; }
    // The pending resources, most urgent first.
    std::vector<SharedRef<AssetResource>> PendingResources();
    // Pairs waiting for a worker, pairs whose job asked for another attempt
    // after the next pass, and pairs waiting for the main thread.
    size_t WorkListSize();
    size_t RetryListSize();
    size_t FinishedListSize();
    const std::thread& WorkerThread(int32_t index) const { return workers_[static_cast<size_t>(index)]; }

    // The next ticket Submit stamps (process-wide, 0 to 65,535).
    static int32_t NextTicket();
    static void SetNextTicket(int32_t ticket);

private:
    struct PendingEntry {
        int32_t priority;
        SharedRef<AssetResource> resource;
    };
    using PendingList = AssetNodeList<PendingEntry>;
    using PairList = AssetNodeList<AssetPair>;

    // The worker loop, on worker threads until the running flag is cleared.
    void RunWorker();
    void TakeAndStepPairs(AssetPair& local);
    // Moves the pairs whose jobs asked for another attempt to the work list.
    void RequeueRetries();
    void Dispatch(const SharedRef<AssetResource>& resource);
    static void EndWithoutJob(AssetResource& resource, int32_t code);
    PendingList::Node* RemovePending(PendingList::Node* node);

    Kx9Client* cache_;
    DefinitionRegistry* registry_;
    const int32_t workerCount_ = kWorkerCount;
    std::atomic<bool> running_{true};
    std::vector<std::thread> workers_;

    PendingList pending_{kNodeStoreSize};
    uint64_t pendingCount_ = 0;
    int64_t pendingLimit_ = kDefaultPendingLimit;

    std::condition_variable workReady_;
    std::mutex workMutex_;
    PairList work_{kNodeStoreSize};
    // Pairs whose job answered not yet: they wait for the next main-thread
    // pass instead of going straight back to a worker, so that a job waiting
    // for something does not keep a worker spinning.
    PairList retry_{64};
    std::mutex finishedMutex_;
    PairList finished_{kNodeStoreSize};
};

}  // namespace kel
