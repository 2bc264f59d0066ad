// Connection worker threads: each takes the oldest queued group and runs its
// jobs in order. A job's exception goes to the error reporter and the thread
// goes on with the next job.
#include "net/socket/connection_worker.h"

#include <cassert>
#include <exception>
#include <utility>

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"

namespace kel {

ConnectionWorker::ConnectionWorker() {
    queue_.reserve(16);
    for (int32_t i = 0; i < kSlots; ++i) {
        slots_[i].number = i;
        slots_[i].thread = std::thread([this, i] { Run(i); });
    }
}

ConnectionWorker::~ConnectionWorker() {
    Stop();
    // Queue first, group by group, then the slots from the last to the first.
    for (Group& group : queue_) group.jobs.clear();
    queue_.clear();
    for (int32_t i = kSlots - 1; i >= 0; --i) assert(!slots_[i].thread.joinable());
}

void ConnectionWorker::Queue(const char* name, std::vector<std::function<void()>> jobs) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        Group group;
        group.name.AssignCString(name);
        group.jobs = std::move(jobs);
        queue_.push_back(std::move(group));
    }
    wake_.notify_one();
}

void ConnectionWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    for (Slot& slot : slots_)
        if (slot.thread.joinable()) slot.thread.join();
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
    stopped_ = true;
}

size_t ConnectionWorker::QueuedGroups() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void ConnectionWorker::Run(int32_t) {
    for (;;) {
        Group group;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            group = std::move(queue_.front());
            queue_.erase(queue_.begin());
        }
        for (std::function<void()>& job : group.jobs) {
            try {
                if (job) job();
            } catch (const KelException& e) {
                ReportCaughtFault("connection worker", e);
            } catch (const std::exception& e) {
                ReportCaughtFault("connection worker", e);
            }
        }
    }
}

SharedRef<ConnectionWorker> ConnectionWorker::Make() { return MakeShared<ConnectionWorker>(); }

}  // namespace kel
