// The thread registry: the process-wide record of the named worker threads,
// the queue of messages they post for the main thread, and the list of
// workers whose threads have ended. It also installs the log-line prefix that
// names the calling thread ("[MAIN]" on the main thread, "[]" elsewhere).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"
#include "core/threads/worker_job.h"

namespace kel {

// Threads: the main thread constructs it and calls ServiceMainThread and
// StopAllWorkers; StartNamedWorkerThread usually runs there too. Each named
// worker thread appends itself to the finished list as it ends, and any
// thread may post to the main-thread queue.
// Locks: threadTableMutex_ guards the table; finishedMutex_ the finished
// list and is taken before threadTableMutex_ when both are held;
// mainQueueMutex_ guards the main-thread queue and is never held with another;
// startCallbackMutex_ guards the start callbacks and is never held with another.
class ThreadRegistry {
public:
    // Made on first use under the runtime's once-guard, destroyed at exit.
    static ThreadRegistry& Instance();

    // A registry of its own (the program uses Instance; tests make their own).
    ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;
    // Stops and joins workers still running; queued messages are not handled.
    ~ThreadRegistry();

    // Main thread, first step of every client tick: hands the posted messages
    // to their workers in posting order, then reaps the workers that ended.
    void ServiceMainThread();
    // Main thread, exit step: stops and joins the workers one at a time, in
    // ascending thread-id order.
    void StopAllWorkers();
    // Any owner on the main thread: stops one worker and joins its thread
    // (its owner's destructor, so the worker cannot outlive what it uses).
    void StopAndJoin(WorkerJob& worker);
    // Main thread, shut-down: forgets every start callback and drops the
    // messages still queued for the main thread without handing them on, so
    // nothing a worker posted runs once the objects it meant are going.
    void ForgetCallbacksAndQueue();

    // Any thread; WorkerJob::PostToMainThread comes here.
    void PostToMainThread(WorkerJob* worker, const SharedRef<ByteBuffer>& message);

    // Runs on each new thread started under `threadName`, before the worker's
    // first pool and its job, once per start; callbacks of one name run in
    // the order they were added. Any thread; returns true.
    using StartCallback = std::function<void(WorkerJob&)>;
    bool AddStartCallback(const char* threadName, StartCallback callback);
    size_t StartCallbackCount(const char* threadName);

    size_t RunningWorkerCount();
    size_t FinishedWorkerCount();
    size_t QueuedMainThreadMessages();

private:
    friend class NamedWorker;
    friend bool StartNamedWorkerThread(ThreadRegistry& registry, const char* name,
                                       const SharedRef<WorkerJob>& worker);

    struct ThreadEntry {
        uint64_t threadId;
        SharedRef<WorkerJob> worker;
    };
    struct MainThreadMessage {
        WorkerJob* worker;  // not owning: the worker's owner keeps it alive
        SharedRef<ByteBuffer> message;
    };

    struct StartCallbackEntry {
        std::string threadName;
        std::vector<StartCallback> callbacks;
    };
    // The callbacks of `threadName`, copied so they run without the lock.
    std::vector<StartCallback> StartCallbacksOf(const char* threadName);

    // The first entry whose id is not below `threadId`; threadTableMutex_ held.
    ThreadEntry* LowerBound(uint64_t threadId);
    void AddFinished(SharedRef<WorkerJob>&& worker);
    // Joins the worker's thread if it is joinable and releases the handle.
    // threadTableMutex_ held.
    static void JoinAndReleaseThread(WorkerJob& worker);

    std::mutex threadTableMutex_;
    Vector<ThreadEntry> threadTable_;  // sorted by thread id, ids unique
    std::mutex finishedMutex_;
    Vector<SharedRef<WorkerJob>> finished_;
    std::mutex mainQueueMutex_;
    std::deque<MainThreadMessage> mainQueue_;
    std::mutex startCallbackMutex_;
    std::vector<StartCallbackEntry> startCallbacks_;  // sorted by name, names unique
};

// Starts the worker's thread under `name` and records it; returns true. A
// thread that cannot be made throws the standard system error.
bool StartNamedWorkerThread(ThreadRegistry& registry, const char* name, const SharedRef<WorkerJob>& worker);

// The logger's line prefix of the calling thread.
void LogLinePrefix(String& out);

}  // namespace kel
