// The worker run loop, its inbox and its tick schedule.
#include "core/threads/worker_job.h"

#include <cassert>
#include <chrono>
#include <new>

#include "core/threads/thread_registry.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// Both waits run without a predicate and may return for no reason; RunPasses copes because a pass
// with no due tick and no message simply loops to test again.
class SteadyWorkerClock final : public WorkerClock {
public:
    uint64_t NowNs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void Wait(std::condition_variable& wake, std::unique_lock<std::mutex>& lock) override { wake.wait(lock); }
    void WaitUntil(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                   uint64_t deadlineNs) override {
        // On the steady clock itself: a change of the wall clock must not
        // stretch or cut a tick period.
        std::chrono::steady_clock::time_point deadline{std::chrono::nanoseconds(deadlineNs)};
        wake.wait_until(lock, deadline);
    }
    void Yield() override { std::this_thread::yield(); }
};

}  // namespace

WorkerClock& WorkerClock::Steady() {
    static SteadyWorkerClock clock;
    return clock;
}

WorkerJob::WorkerJob(int32_t priorityClass) : priorityClass_(priorityClass), clock_(&WorkerClock::Steady()) {
    // The sentinel linked to itself is the empty list, so adding and unlinking need no null
    // checks.
    inbox_.next = &inbox_;
    inbox_.previous = &inbox_;
    inboxNodes_.Init(inlineNodeRoom_, sizeof inlineNodeRoom_, kInboxNodeSize, 8);
}

WorkerJob::~WorkerJob() {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    // Draining runs each node's destructor, which the pool's raw memory would not do by itself.
    SharedRef<ByteBuffer> message;
    while (TakeFirstMessage(message)) message.Reset();
}

void WorkerJob::Tick(uint64_t, float) {}
void WorkerJob::HandleMessage(ByteBuffer&) {}
void WorkerJob::OnThreadFinished() {}
void WorkerJob::HandleMainThreadMessage(ByteBuffer&) {}

void WorkerJob::Enqueue(const SharedRef<ByteBuffer>& message) {
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        // Allocation comes before any link changes, so a failure throws with the inbox intact.
        void* memory = inboxNodes_.Allocate();
        if (memory == nullptr) throw std::bad_alloc();
        auto* node = ::new (memory) InboxNode();
        node->next = &inbox_;
        node->previous = inbox_.previous;
        node->owner = this;
        node->message = message;
        // In an empty inbox the sentinel's previous is the sentinel itself, so this same write
        // also sets the oldest message.
        inbox_.previous->next = node;
        inbox_.previous = node;
        ++inboxSize_;
    }
    {
        // Under the wait mutex, so a worker between its empty test and its wait
        // still gets the wake-up.
        std::lock_guard<std::mutex> wait(waitMutex_);
        wake_.notify_one();
    }
    Wake();
}

void WorkerJob::PostToMainThread(const SharedRef<ByteBuffer>& message) {
    assert(registry_ != nullptr && "PostToMainThread needs a started worker");
    registry_->PostToMainThread(this, message);
}

void WorkerJob::RequestStop() {
    {
        std::lock_guard<std::mutex> wait(waitMutex_);
        // Set under the wait mutex, or the store and notify could fall between the worker's test
        // and its wait, and the worker would sleep on.
        stop_.store(true);
        wake_.notify_all();
    }
    Wake();
}

bool WorkerJob::TakeMessage(SharedRef<ByteBuffer>& message) {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    return TakeFirstMessage(message);
}

size_t WorkerJob::InboxSize() {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    return inboxSize_;
}

// Takes inboxMutex_ itself, so a caller already holding that non-recursive mutex must compare the
// links directly, as TakeFirstMessage does.
bool WorkerJob::InboxEmpty() {
    std::lock_guard<std::mutex> lock(inboxMutex_);
    return inbox_.next == &inbox_;
}

bool WorkerJob::TakeFirstMessage(SharedRef<ByteBuffer>& message) {
    if (inbox_.next == &inbox_) return false;
    auto* node = static_cast<InboxNode*>(inbox_.next);
    message = std::move(node->message);
    node->previous->next = node->next;
    node->next->previous = node->previous;
    --inboxSize_;
    ReleaseNode(node);
    return true;
}

// The caller holds inboxMutex_, which guards the node pool as well as the links.
void WorkerJob::ReleaseNode(InboxNode* node) {
    node->~InboxNode();
    inboxNodes_.Release(node);
}

void WorkerJob::Run() {
    // Cleared so that the thread's outer loop calls Run again after a reported exception; left
    // true, the thread would end after this call.
    runOnce_.store(false);
    if (stop_.load()) return;
    try {
        RunPasses();
    } catch (const KelException& e) {
        ReportCaughtFault(name_.CStr(), e);
    } catch (const std::exception& e) {
        ReportCaughtFault(name_.CStr(), e);
    }
}

void WorkerJob::RunPasses() {
    for (;;) {
        uint64_t now = clock_->NowNs();
        {
            std::unique_lock<std::mutex> wait(waitMutex_);
            // The stop flag is tested here too: a stop request made before
            // this lock was taken has already notified nobody.
            if (!stop_.load() && InboxEmpty()) {
                int32_t period = tickPeriod_.load();
                if (period < 0) {
                    clock_->Wait(wake_, wait);
                } else if (period > 0 && now < nextTickNs_) {
                    // After this wait `now` is still the time read before it, so the tick falls to
                    // the next pass, which reads the clock afresh.
                    clock_->WaitUntil(wake_, wait, nextTickNs_);
                } else {
                    // Yielding with the mutex held would make Enqueue and RequestStop wait for an
                    // idle worker.
                    wait.unlock();
                    clock_->Yield();
                }
            }
        }

        // A handler may have changed the period since the wait.
        int32_t period = tickPeriod_.load();
        if (period == 0) {
            uint64_t t = clock_->NowNs();
            Tick(t, static_cast<float>(static_cast<double>(t - lastTickNs_) * 1e-9));
            lastTickNs_ = t;
        } else if (period > 0 && now >= nextTickNs_) {
            // Counted from `now`, so late ticks are not made up: with period 50, a tick at 1070 ms
            // sets the next to 1120 ms. It is set before Tick, so a tick that throws is not
            // retried until the next period. The cast widens first, as 5000 ms is already
            // 5000000000 ns, beyond 32 bits.
            nextTickNs_ = now + static_cast<uint64_t>(period) * 1000000u;
            Tick(now, static_cast<float>(static_cast<double>(now - lastTickNs_) * 1e-9));
            lastTickNs_ = now;
        }

        // One message per pass, so ticks and messages interleave.
        SharedRef<ByteBuffer> message;
        bool taken;
        {
            // Held only to unlink, so HandleMessage may itself call Enqueue on this worker.
            std::lock_guard<std::mutex> lock(inboxMutex_);
            taken = TakeFirstMessage(message);
        }
        if (taken && message.Get() != nullptr) {
            message->SetPosition(0);
            HandleMessage(*message);
        }
        message.Reset();

        // Tested after the message, so a stop lets the current pass finish; messages still queued
        // stay in the inbox.
        if (stop_.load()) return;
    }
}

}  // namespace kel
