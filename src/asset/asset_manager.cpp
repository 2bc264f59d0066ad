// The asset manager's lists and passes and the six asset workers. Every pair
// a worker takes ends on the finished list, which only the main thread
// empties, so no job or resource dies on a worker by the normal path.
#include "asset/asset_manager.h"

#include <pthread.h>

#include <cassert>
#include <cstdio>

#include "asset/asset_worker_pools.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/memory/main_thread_id.h"
#include "core/memory/thread_block_pools.h"
#include "platform/crash_guard.h"

namespace kel {

namespace {

// Main thread only: Submit is its one writer.
int32_t gNextTicket = 0;
constexpr int32_t kLastTicket = 65535;

struct AssetWorkerGuard {};

}  // namespace

int32_t AssetManager::NextTicket() {
    return gNextTicket;
}

void AssetManager::SetNextTicket(int32_t ticket) {
    gNextTicket = ticket;
}

AssetManager::AssetManager(Kx9Client* cache, DefinitionRegistry* registry)
    : cache_(cache), registry_(registry) {
    workers_.reserve(static_cast<size_t>(workerCount_));
    for (int32_t index = 0; index < workerCount_; ++index) {
        workers_.emplace_back([this] {
            // Decode jobs take their blocks from this thread's own pools.
            CreateAssetWorkerBlockPools();
            RunWorker();
        });
        char name[32];
        std::snprintf(name, sizeof name, "AssetWorker-%d", index);
        pthread_setname_np(workers_.back().native_handle(), name);
    }
}

AssetManager::~AssetManager() {
    {
        // Under the mutex: a worker between its test and its wait still hears it.
        std::lock_guard<std::mutex> lock(workMutex_);
        running_.store(false);
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    // Whatever is still in flight ends as failed, so that an owner polling
    // its resource after the stop hears an answer instead of waiting for
    // ever. The workers are gone: nothing else writes the states now.
    for (PendingList::Node* node = pending_.First(); node != nullptr; node = pending_.Next(node)) {
        AssetResource& resource = *node->payload.resource;
        if (resource.State() != kAssetDone) EndWithoutJob(resource, kAssetFailed);
    }
    finished_.Clear();
    work_.Clear();
    retry_.Clear();
    pending_.Clear();
    pendingCount_ = 0;
}

bool AssetManager::CanSubmit(int32_t priority) const {
    if (pendingLimit_ < 0 || pendingCount_ != static_cast<uint64_t>(pendingLimit_)) return true;
    if (pending_.Empty()) return false;
    return priority > pending_.Last()->payload.priority;
}

void AssetManager::Submit(const SharedRef<AssetResource>& resource) {
    assert(resource);
    assert(IsMainThread() && "the pending list has no lock");
    AssetResource& submitted = *resource;
    int32_t priority = submitted.Priority();
    PendingList::Node* lower = pending_.First();
    while (lower != nullptr && lower->payload.priority >= priority) lower = pending_.Next(lower);
    bool limited = pendingLimit_ >= 0;
    if (lower != nullptr) {
        pending_.InsertBefore(lower, priority, resource);
        ++pendingCount_;
        if (limited && pendingCount_ > static_cast<uint64_t>(pendingLimit_)) {
            PendingList::Node* last = pending_.Last();
            last->payload.resource->Cancel();
            RemovePending(last);
        }
    } else {
        // The newcomer is the least urgent: a full list refuses it unstamped.
        if (limited && pendingCount_ >= static_cast<uint64_t>(pendingLimit_)) {
            submitted.Cancel();
            return;
        }
        pending_.PushBack(priority, resource);
        ++pendingCount_;
    }
    submitted.ticket_ = gNextTicket;
    gNextTicket = gNextTicket == kLastTicket ? 0 : gNextTicket + 1;
    submitted.SetState(kAssetQueued);
}

AssetManager::PendingList::Node* AssetManager::RemovePending(PendingList::Node* node) {
    --pendingCount_;
    return pending_.Erase(node);
}

void AssetManager::EndWithoutJob(AssetResource& resource, int32_t code) {
    resource.result_.Reset();
    resource.code_ = code;
    resource.SetState(kAssetDecoded);
    resource.finalValue_.Reset();
    resource.SetState(kAssetDone);
}

void AssetManager::Dispatch(const SharedRef<AssetResource>& resource) {
    SharedRef<AssetJob> job = resource->CreateJob();
    resource->SetState(kAssetDispatched);
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        work_.PushBack(resource, job);
    }
    workReady_.notify_one();
}

void AssetManager::RequeueRetries() {
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(workMutex_);
        if (!retry_.Empty()) {
            work_.Splice(retry_);
            moved = true;
        }
    }
    if (moved) workReady_.notify_all();
}

void AssetManager::Update() {
    assert(IsMainThread() && "the pending list has no lock");
    RequeueRetries();
    PendingList::Node* node = pending_.First();
    while (node != nullptr) {
        AssetResource& resource = *node->payload.resource;
        int32_t state = resource.State();
        if (state == kAssetDone || resource.Cancelled()) {
            node = RemovePending(node);
            continue;
        }
        if (state == kAssetQueued) {
            LoadStatus status = resource.Poll(cache_, registry_);
            if (status == LoadStatus::kFailed) {
                EndWithoutJob(resource, kAssetFailed);
            } else if (status == LoadStatus::kReady) {
                if (!resource.input_) {
                    EndWithoutJob(resource, kAssetNothingToDecode);
                } else {
                    resource.SetState(kAssetPrepared);
                    state = kAssetPrepared;
                }
            }
        }
        if (state == kAssetPrepared) {
            Dispatch(node->payload.resource);
        } else if (state == kAssetDecoded) {
            SharedRef<void> finalValue;
            if (resource.code_ == kAssetResult) finalValue = resource.Finish(resource.result_);
            resource.finalValue_ = std::move(finalValue);
            resource.SetState(kAssetDone);
            node = RemovePending(node);
            continue;
        }
        node = pending_.Next(node);
    }
    // The last references the workers let go of die here, on the main thread:
    // their destructors may release GL objects.
    std::lock_guard<std::mutex> lock(finishedMutex_);
    // Job first, then resource, pair by pair.
    while (PairList::Node* pair = finished_.First()) {
        pair->payload.job.Reset();
        pair->payload.resource.Reset();
        finished_.Erase(pair);
    }
}

void AssetManager::Step(AssetPair& pair) {
    AssetResource& resource = *pair.resource;
    AssetJob& job = *pair.job;
    if (resource.Cancelled()) return;
    int32_t state = resource.State();
    if (state == kAssetDispatched) {
        job.SetInput(resource.input_);
        resource.SetState(kAssetRunning);
        state = kAssetRunning;
    }
    if (state != kAssetRunning) return;
    LoadStatus status = LoadStatus::kFailed;
    try {
        status = job.Run(nullptr);
    } catch (const KelException& e) {
        // Reported, and the resource ends as failed rather than staying in
        // state 4 with nobody to move it on.
        ReportCaughtFault("asset job", e);
    } catch (const std::exception& e) {
        ReportCaughtFault("asset job", e);
    }
    if (status == LoadStatus::kNotYet) {
        // Tried again after the next main-thread pass, not at once: a job
        // waiting for data must not keep a worker busy.
        std::lock_guard<std::mutex> lock(workMutex_);
        retry_.PushBack(pair.resource, pair.job);
        return;
    }
    if (status == LoadStatus::kReady && job.Result()) {
        resource.result_ = job.Result();
        resource.code_ = kAssetResult;
    } else {
        resource.result_.Reset();
        resource.code_ = status == LoadStatus::kReady ? kAssetNothingToDecode : kAssetFailed;
    }
    // Release: the main thread reads the result only after it sees state 5.
    resource.SetState(kAssetDecoded);
}

void AssetManager::TakeAndStepPairs(AssetPair& local) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(workMutex_);
            workReady_.wait(lock, [this] { return !work_.Empty() || !running_.load(); });
            // Pairs still queued are left for the destructor.
            if (!running_.load()) return;
            PairList::Node* head = work_.First();
            local = std::move(head->payload);
            work_.Erase(head);
        }
        Step(local);
        {
            std::lock_guard<std::mutex> lock(finishedMutex_);
            finished_.PushBack(std::move(local));
        }
        local = AssetPair();
    }
}

void AssetManager::RunWorker() {
    while (running_.load()) {
        AssetPair local;
        // An exception of a job is reported; the worker drops the pair it held
        // (it never reaches the finished list) and goes back to its loop.
        RunGuarded<AssetWorkerGuard>([&] { TakeAndStepPairs(local); });
        local = AssetPair();
    }
}

std::vector<SharedRef<AssetResource>> AssetManager::PendingResources() {
    std::vector<SharedRef<AssetResource>> out;
    for (PendingList::Node* node = pending_.First(); node != nullptr; node = pending_.Next(node))
        out.push_back(node->payload.resource);
    return out;
}

size_t AssetManager::WorkListSize() {
    std::lock_guard<std::mutex> lock(workMutex_);
    return work_.Size();
}

size_t AssetManager::RetryListSize() {
    std::lock_guard<std::mutex> lock(workMutex_);
    return retry_.Size();
}

size_t AssetManager::FinishedListSize() {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    return finished_.Size();
}

}  // namespace kel
