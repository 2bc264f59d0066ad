// Thread registry: starting named workers, the main-thread message queue, and
// reaping and stopping workers.
#include "core/threads/thread_registry.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <utility>

#include "core/memory/main_thread_id.h"
#include "core/memory/shared_block.h"
#include "core/memory/thread_block_pools.h"
#include "core/diag/logger.h"

namespace kel {

namespace {
constexpr size_t kReservedWorkers = 16;
constexpr uint64_t kNamedWorkerBlocks = 16;
}  // namespace

// The start record a named worker thread runs on; the thread's copy holds
// one reference to the worker until the worker is marked finished. (The name
// is copied into the worker, so the record keeps no pointer to the caller's.)
class NamedWorker {
public:
    NamedWorker(ThreadRegistry* registry, SharedRef<WorkerJob> worker)
        : registry_(registry), worker_(std::move(worker)) {}

    void Run() {
        worker_->started_.store(true);
        RunWorkerJob(*worker_);
        // The thread's own reference moves into the finished list: once the
        // worker is marked finished, this thread holds nothing of it.
        registry_->AddFinished(std::move(worker_));
    }

    static void RunWorkerJob(WorkerJob& worker);

private:
    ThreadRegistry* registry_;
    SharedRef<WorkerJob> worker_;
};

void NamedWorker::RunWorkerJob(WorkerJob& worker) {
    // Before the first pool, so a callback can give the thread a larger set.
    if (worker.registry_ != nullptr) {
        for (const ThreadRegistry::StartCallback& callback :
             worker.registry_->StartCallbacksOf(worker.name_.CStr())) {
            try {
                callback(worker);
            } catch (const std::exception& e) {
                // The job would run without what its thread was to be given.
                Logger::Instance().Log("start callback of thread \"%s\" failed: %s\n", worker.name_.CStr(),
                                       e.what());
                return;
            } catch (...) {
                Logger::Instance().Log("start callback of thread \"%s\" failed\n", worker.name_.CStr());
                return;
            }
        }
    }
    // The thread's first pool; its pools are freed by their thread-exit cleanup.
    CreateBlockPools256(kNamedWorkerBlocks, 0);
    for (;;) {
        if (worker.StopRequested()) break;
        worker.Run();
        if (worker.RunOnce()) break;
    }
}

namespace {

// Starts `thread` on a copy of the record, which takes its own reference to
// the worker.
void CreateNamedThread(std::thread& thread, const NamedWorker& record) {
    thread = std::thread([copy = record]() mutable { copy.Run(); });
}

}  // namespace

ThreadRegistry& ThreadRegistry::Instance() {
    static ThreadRegistry registry;
    return registry;
}

ThreadRegistry::ThreadRegistry() {
    Logger::Instance().SetPrefixProvider(&LogLinePrefix);
    threadTable_.Reserve(kReservedWorkers);
    finished_.Reserve(kReservedWorkers);
}

ThreadRegistry::~ThreadRegistry() {
    // A worker thread still running at exit would drop the last reference to
    // its own joinable thread handle, which ends the process.
    StopAllWorkers();
    std::lock_guard<std::mutex> lock(mainQueueMutex_);
    mainQueue_.clear();
}

ThreadRegistry::ThreadEntry* ThreadRegistry::LowerBound(uint64_t threadId) {
    return std::lower_bound(threadTable_.begin(), threadTable_.end(), threadId,
                            [](const ThreadEntry& e, uint64_t k) { return e.threadId < k; });
}

void ThreadRegistry::AddFinished(SharedRef<WorkerJob>&& worker) {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    WorkerJob* job = worker.Get();
    finished_.PushBack(std::move(worker));
    job->finished_.store(true);
}

void ThreadRegistry::JoinAndReleaseThread(WorkerJob& worker) {
    if (worker.threadHandle_ && worker.threadHandle_->joinable()) worker.threadHandle_->join();
    worker.threadHandle_.Reset();
}

bool StartNamedWorkerThread(ThreadRegistry& registry, const char* name, const SharedRef<WorkerJob>& worker) {
    assert(worker && name != nullptr);
    worker->name_.AssignCString(name);
    worker->finished_.store(false);
    worker->registry_ = &registry;

    // The table lock is held from the thread's creation until its entry is
    // in: the main thread cannot reap the worker (which reads the handle and
    // the entry) before both are stored. The new thread takes only the
    // finished-list lock, so it never waits on this one.
    std::lock_guard<std::mutex> lock(registry.threadTableMutex_);
    std::thread thread;
    CreateNamedThread(thread, NamedWorker(&registry, worker));
    if (worker->PriorityClass() == 1) {
        sched_param param{};
        param.sched_priority = 1;
        // Without the right to raise priorities the thread keeps the default.
        (void)pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
    }
    uint64_t threadId = static_cast<uint64_t>(thread.native_handle());
    worker->threadHandle_ = MakeShared<std::thread>(std::move(thread));
    worker->threadId_ = threadId;

    ThreadRegistry::ThreadEntry* at = registry.LowerBound(threadId);
    if (at != registry.threadTable_.end() && at->threadId == threadId) {
        // The platform reuses the handles of ended threads.
        at->worker = worker;
    } else {
        registry.threadTable_.Insert(at, ThreadRegistry::ThreadEntry{threadId, worker});
    }
    return true;
}

void ThreadRegistry::PostToMainThread(WorkerJob* worker, const SharedRef<ByteBuffer>& message) {
    std::lock_guard<std::mutex> lock(mainQueueMutex_);
    mainQueue_.push_back(MainThreadMessage{worker, message});
}

void ThreadRegistry::ServiceMainThread() {
    // The handlers run without the queue lock, so one that posts (or a worker
    // posting meanwhile) does not wait on it; what they post is handled on
    // the next call.
    std::deque<MainThreadMessage> batch;
    {
        std::lock_guard<std::mutex> lock(mainQueueMutex_);
        batch.swap(mainQueue_);
    }
    while (!batch.empty()) {
        MainThreadMessage entry = std::move(batch.front());
        batch.pop_front();
        if (entry.message.Get() == nullptr) continue;
        try {
            entry.message->SetPosition(0);
            entry.worker->HandleMainThreadMessage(*entry.message);
        } catch (...) {
            // The messages not yet handled go back in front of anything posted
            // meanwhile, in their order, for the next call.
            std::lock_guard<std::mutex> lock(mainQueueMutex_);
            while (!batch.empty()) {
                mainQueue_.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            throw;
        }
    }

    Vector<SharedRef<WorkerJob>> reaped;
    {
        std::lock_guard<std::mutex> finishedLock(finishedMutex_);
        for (SharedRef<WorkerJob>& worker : finished_) {
            {
                std::lock_guard<std::mutex> tableLock(threadTableMutex_);
                // Joined, not detached: the thread has finished its body and
                // only its last steps are left, and a detached thread could
                // still be running them while the process exits.
                JoinAndReleaseThread(*worker);
                ThreadEntry* at = LowerBound(worker->threadId_);
                if (at != threadTable_.end() && at->threadId == worker->threadId_ && at->worker == worker) {
                    threadTable_.Erase(at);
                }
            }
            worker->OnThreadFinished();
        }
        reaped.MoveAssign(finished_);
    }
    // Released outside the locks: a worker's destructor may do anything.
}

void ThreadRegistry::StopAllWorkers() {
    {
        std::lock_guard<std::mutex> tableLock(threadTableMutex_);
        while (!threadTable_.Empty()) {
            SharedRef<WorkerJob> worker = std::move(threadTable_.begin()->worker);
            threadTable_.Erase(threadTable_.begin());
            worker->RequestStop();
            JoinAndReleaseThread(*worker);
        }
    }
    Vector<SharedRef<WorkerJob>> finished;
    {
        std::lock_guard<std::mutex> lock(finishedMutex_);
        finished.MoveAssign(finished_);
    }
    for (SharedRef<WorkerJob>& worker : finished) {
        // Workers whose entry was replaced may still hold an unjoined handle.
        std::lock_guard<std::mutex> tableLock(threadTableMutex_);
        JoinAndReleaseThread(*worker);
    }
}

void ThreadRegistry::StopAndJoin(WorkerJob& worker) {
    worker.RequestStop();
    SharedRef<WorkerJob> entry;
    {
        std::lock_guard<std::mutex> tableLock(threadTableMutex_);
        ThreadEntry* at = LowerBound(worker.threadId_);
        if (at != threadTable_.end() && at->threadId == worker.threadId_ && at->worker.Get() == &worker) {
            entry = std::move(at->worker);
            threadTable_.Erase(at);
        }
        JoinAndReleaseThread(worker);
    }
    // Released outside the lock: the entry may hold the last reference.
}

void ThreadRegistry::ForgetCallbacksAndQueue() {
    std::vector<StartCallbackEntry> callbacks;
    {
        std::lock_guard<std::mutex> lock(startCallbackMutex_);
        callbacks.swap(startCallbacks_);
    }
    std::deque<MainThreadMessage> queued;
    {
        std::lock_guard<std::mutex> lock(mainQueueMutex_);
        queued.swap(mainQueue_);
    }
    // Both go out of their locks: a message's last reference may free pooled bytes.
}

namespace {

template <typename Entries>
auto FindStartEntry(Entries& entries, const char* threadName) {
    return std::lower_bound(entries.begin(), entries.end(), threadName,
                            [](const auto& entry, const char* name) { return entry.threadName < name; });
}

}  // namespace

bool ThreadRegistry::AddStartCallback(const char* threadName, StartCallback callback) {
    assert(threadName != nullptr && callback);
    std::lock_guard<std::mutex> lock(startCallbackMutex_);
    auto at = FindStartEntry(startCallbacks_, threadName);
    if (at == startCallbacks_.end() || at->threadName != threadName)
        at = startCallbacks_.insert(at, StartCallbackEntry{threadName, {}});
    at->callbacks.push_back(std::move(callback));
    return true;
}

size_t ThreadRegistry::StartCallbackCount(const char* threadName) {
    std::lock_guard<std::mutex> lock(startCallbackMutex_);
    auto at = FindStartEntry(startCallbacks_, threadName);
    return at == startCallbacks_.end() || at->threadName != threadName ? 0 : at->callbacks.size();
}

std::vector<ThreadRegistry::StartCallback> ThreadRegistry::StartCallbacksOf(const char* threadName) {
    std::lock_guard<std::mutex> lock(startCallbackMutex_);
    auto at = FindStartEntry(startCallbacks_, threadName);
    if (at == startCallbacks_.end() || at->threadName != threadName) return {};
    return at->callbacks;
}

size_t ThreadRegistry::RunningWorkerCount() {
    std::lock_guard<std::mutex> lock(threadTableMutex_);
    return threadTable_.Size();
}

size_t ThreadRegistry::FinishedWorkerCount() {
    std::lock_guard<std::mutex> lock(finishedMutex_);
    return finished_.Size();
}

size_t ThreadRegistry::QueuedMainThreadMessages() {
    std::lock_guard<std::mutex> lock(mainQueueMutex_);
    return mainQueue_.size();
}

void LogLinePrefix(String& out) {
    if (IsMainThread()) {
        out.AssignCString("[MAIN]");
        return;
    }
    // Worker threads carry no name in the prefix.
    out.AssignCString("");
    out.AppendFormat("[%s]", "");
}

}  // namespace kel
