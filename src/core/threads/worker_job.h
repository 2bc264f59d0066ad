// WorkerJob, the base of the long-running workers that each own one named
// thread. Other threads talk to a worker only through byte-coded messages:
// Enqueue puts one in its inbox and wakes it; PostToMainThread sends a result
// back through the thread registry, handled at the start of the next tick.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/memory/free_list_pool.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {

class ThreadRegistry;

// The time source of a worker's run loop: the steady clock, or a clock a test
// drives by hand so tick periods can be checked without sleeping.
class WorkerClock {
public:
    virtual ~WorkerClock() = default;
    // Steady-clock nanoseconds.
    virtual uint64_t NowNs() = 0;
    // Waits on `wake` until notified (spurious wake-ups allowed).
    virtual void Wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock) = 0;
    // Waits on `wake` until notified or until NowNs() reaches `deadlineNs`.
    virtual void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                           uint64_t deadlineNs) = 0;
    virtual void Yield() = 0;

    // The process-wide steady clock.
    static WorkerClock& Steady();
};

// Threads: the owner constructs the worker and sets its tick period and clock
// before the start. Enqueue, RequestStop and PostToMainThread run on any
// thread. Run, Tick and HandleMessage run on the worker's thread only;
// HandleMainThreadMessage and OnThreadFinished on the main thread, at the same
// time as the worker's thread, so a derived worker guards what both touch.
// The inbox crosses threads under inboxMutex_; wake-ups under waitMutex_
// (taken before inboxMutex_ when both are held). The flags and the tick period
// are atomics. The name, thread id, handle and registry are written by
// StartNamedWorkerThread before the thread runs, and later read by the
// registry under its thread-table mutex.
class WorkerJob {
public:
    // Priority class 1 asks for first-in-first-out real-time scheduling.
    explicit WorkerJob(int32_t priorityClass = 0);
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;
    // Releases the messages still in the inbox, unhandled. The thread must
    // have been joined or detached by then.
    virtual ~WorkerJob();

    // The run loop: ticks and one message per pass until the stop flag is
    // set. Exceptions of the handlers are reported and end only this call.
    virtual void Run();
    // The periodic step; `secondsSinceLastTick` counts from the last tick.
    virtual void Tick(uint64_t nowNs, float secondsSinceLastTick);
    virtual void HandleMessage(ByteBuffer& message);
    // Main thread, when the registry reaps the worker after its thread ended.
    virtual void OnThreadFinished();
    // Main thread, for each message this worker posted.
    virtual void HandleMainThreadMessage(ByteBuffer& message);

    // Any thread: appends to the inbox and wakes the worker.
    void Enqueue(const SharedRef<ByteBuffer>& message);
    // Any thread, once started: queues the message for the main thread. The
    // worker must outlive the next ServiceMainThread.
    void PostToMainThread(const SharedRef<ByteBuffer>& message);
    // Any thread: sets the stop flag and wakes the worker so it cannot miss it.
    void RequestStop();

    // Below 0: no tick, sleep until a message or a stop request; 0: tick every
    // pass, yielding when idle; above 0: tick once every period milliseconds.
    void SetTickPeriod(int32_t milliseconds) { tickPeriod_.store(milliseconds); }
    int32_t TickPeriod() const { return tickPeriod_.load(); }
    // Before the start only.
    void SetClock(WorkerClock* clock) { clock_ = clock != nullptr ? clock : &WorkerClock::Steady(); }

    bool StopRequested() const { return stop_.load(); }
    bool Started() const { return started_.load(); }
    bool Finished() const { return finished_.load(); }
    bool RunOnce() const { return runOnce_.load(); }
    int32_t PriorityClass() const { return priorityClass_; }
    const String& Name() const { return name_; }
    uint64_t ThreadId() const { return threadId_; }
    ThreadRegistry* Registry() const { return registry_; }
    // Messages waiting in the inbox.
    size_t InboxSize();

protected:
    // A derived run loop that ends its thread after one pass leaves this set.
    void SetRunOnce(bool value) { runOnce_.store(value); }
    // The passes of Run; a worker that also waits on something other than its
    // inbox (a socket) runs its own, built from TakeMessage and Wake.
    virtual void RunPasses();
    // Any thread, after a message was added or a stop requested: a worker
    // whose own wait does not watch the condition variable is woken here.
    virtual void Wake() {}
    // Worker thread: unlinks the oldest message; false when the inbox is empty.
    bool TakeMessage(SharedRef<ByteBuffer>& message);
    WorkerClock& Clock() const { return *clock_; }

private:
    friend class ThreadRegistry;
    friend class NamedWorker;
    friend bool StartNamedWorkerThread(ThreadRegistry& registry, const char* name,
                                       const SharedRef<WorkerJob>& worker);

    struct InboxLink {
        InboxLink* next;
        InboxLink* previous;
    };
    struct InboxNode : InboxLink {
        WorkerJob* owner;
        SharedRef<ByteBuffer> message;
    };
    static constexpr size_t kInboxNodeSize = 40;
    static_assert(sizeof(InboxNode) == kInboxNodeSize);

    bool InboxEmpty();
    // Unlinks the oldest node into `message`; false when the inbox is empty.
    // The caller holds inboxMutex_.
    bool TakeFirstMessage(SharedRef<ByteBuffer>& message);
    void ReleaseNode(InboxNode* node);

    String name_;
    uint64_t threadId_ = 0;
    SharedRef<std::thread> threadHandle_;
    std::condition_variable wake_;
    std::mutex waitMutex_;
    ThreadRegistry* registry_ = nullptr;
    std::atomic<bool> runOnce_{true};
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> tickPeriod_{-1};
    // Worker thread only.
    uint64_t lastTickNs_ = 0;
    uint64_t nextTickNs_ = 0;
    int32_t priorityClass_;
    WorkerClock* clock_;

    std::mutex inboxMutex_;
    InboxLink inbox_;  // sentinel: next is the oldest message
    size_t inboxSize_ = 0;
    FreeListPool inboxNodes_;
    // Room for one node, so a worker with at most one message waiting never
    // allocates for its inbox.
    alignas(8) unsigned char inlineNodeRoom_[kInboxNodeSize];
};

}  // namespace kel
