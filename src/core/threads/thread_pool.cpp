// Thread pool workers, submission, stealing and range splitting.
#include "core/threads/thread_pool.h"

#include <cassert>
#include <cstring>

#include "core/statics/exit_drain.h"
#include "core/statics/singleton_slots.h"
#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"

namespace kel {

namespace {

// Serialises filling and emptying ThreadPoolSlot (in practice the main
// thread's program entry and exit step); readers only load the slot. A pool
// still in the slot at exit is destroyed by the slot's exit action, or earlier
// by the first object pool teardown, which drains it.
std::mutex gThreadPoolSlotMutex;

}  // namespace

void MakeNamedTask(NamedTask& task, std::function<void()>& callable, const char* name, int flag) {
    task.body = std::move(callable);
    callable = nullptr;
    task.name.AssignRange(name != nullptr ? name : "", name != nullptr ? name + std::strlen(name) : "");
    task.stealable = static_cast<uint8_t>(flag & 0xff);
}

void MakeNamedTask(NamedTask& task, std::shared_ptr<PackagedTaskBase> packaged, const char* name, int flag) {
    std::function<void()> body = [packaged = std::move(packaged)]() {
        if (!packaged) throw std::future_error(std::future_errc::no_state);
        packaged->Run();
    };
    MakeNamedTask(task, body, name, flag);
}

ThreadPool& ThreadPool::Instance() {
    ThreadPool* pool = ThreadPoolSlot.Get();
    if (pool != nullptr) return *pool;
    std::lock_guard<std::mutex> lock(gThreadPoolSlotMutex);
    pool = ThreadPoolSlot.Get();
    if (pool == nullptr) {
        // Tasks still queued at an exit that skips the exit step run before
        // any object pool they may hold objects of is torn down.
        SetExitDrain(&ThreadPool::DestroyInstance);
        pool = &ThreadPoolSlot.Emplace(std::thread::hardware_concurrency());
    }
    return *pool;
}

ThreadPool* ThreadPool::Current() {
    return ThreadPoolSlot.Get();
}

void ThreadPool::DestroyInstance() {
    ThreadPool* pool;
    {
        std::lock_guard<std::mutex> lock(gThreadPoolSlotMutex);
        pool = ThreadPoolSlot.Take();
    }
    // Outside the slot lock: the queued tasks still run and may ask for it.
    delete pool;
}

ThreadPool::ThreadPool(unsigned workerCount)
    : workerCount_(workerCount == 0 ? 1 : workerCount), searching_(static_cast<int32_t>(workerCount_)) {
    queues_ = std::make_unique<WorkerQueue[]>(workerCount_);
    workers_.reserve(workerCount_);
    for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this, i] { WorkerLoop(i); });
}

ThreadPool::~ThreadPool() {
    {
        // Under every queue lock too: a submission either lands before the
        // stop, and is run, or sees it and is dropped.
        std::lock_guard<std::mutex> lock(poolMutex_);
        for (unsigned i = 0; i < workerCount_; ++i) queues_[i].mutex.lock();
        stop_.store(true);
        for (unsigned i = 0; i < workerCount_; ++i) queues_[i].mutex.unlock();
    }
    wake_.notify_all();
    // Each worker goes on until nothing it may take is left, so every task
    // queued before the stop has run when the joins return.
    for (std::thread& worker : workers_) worker.join();
}

bool ThreadPool::Queue(unsigned worker, NamedTask&& task) {
    assert(worker < workerCount_);
    bool pinned = task.stealable == 0;
    {
        WorkerQueue& queue = queues_[worker];
        std::unique_lock<std::mutex> queueLock(queue.mutex);
        if (stop_.load()) {
            queueLock.unlock();
            // Destroyed here, outside the lock: its future breaks its promise.
            NamedTask dropped = std::move(task);
            return false;
        }
        queue.tasks.push_back(std::move(task));
        queue.count.fetch_add(1);
        pending_.fetch_add(1);
        submitEpoch_.fetch_add(1);
    }
    // A sleeper counts itself before it tests the pending count and the
    // epoch, and this reads the count after changing both: either it sees the
    // task or it is counted here. The pool lock then waits until it is really
    // inside its wait, so the notification cannot fall before it.
    if (sleepers_.load() == 0) return true;
    // Workers awake and searching take stealable tasks by themselves, one
    // each: while they outnumber what is queued nobody more is woken. Past
    // that, each submission wakes one more, so a burst of tasks reaches every
    // worker at once and not one wake-up after another. A pinned task must
    // reach its own worker, whichever sleeps.
    if (!pinned && searching_.load() >= pending_.load()) return true;
    { std::lock_guard<std::mutex> poolLock(poolMutex_); }
    if (pinned) {
        wake_.notify_all();
    } else {
        wake_.notify_one();
    }
    return true;
}

bool ThreadPool::QueueWithoutWake(unsigned worker, NamedTask&& task) {
    assert(worker < workerCount_);
    // The pool's lock before the queue's, as everywhere: a worker testing
    // whether to sleep sees the task or is already waiting for WakeAll.
    std::unique_lock<std::mutex> poolLock(poolMutex_);
    WorkerQueue& queue = queues_[worker];
    std::unique_lock<std::mutex> queueLock(queue.mutex);
    if (stop_.load()) {
        queueLock.unlock();
        poolLock.unlock();
        NamedTask dropped = std::move(task);
        return false;
    }
    queue.tasks.push_back(std::move(task));
    queue.count.fetch_add(1);
    pending_.fetch_add(1);
    submitEpoch_.fetch_add(1);
    return true;
}

void ThreadPool::WakeAll() {
    { std::lock_guard<std::mutex> poolLock(poolMutex_); }
    wake_.notify_all();
}

void ThreadPool::WorkerLoop(unsigned index) {
    unsigned cursor = 0;
    // Set after a scan in which every queue was seen and none held a task this
    // worker may take: it then sleeps until the next submission instead of
    // spinning over tasks pinned to other workers.
    bool idle = false;
    uint64_t idleEpoch = 0;
    auto nothingNew = [&] { return idle && submitEpoch_.load() == idleEpoch; };
    auto mayGoOn = [&] { return pending_.load() > 0 && !nothingNew(); };
    for (;;) {
        uint64_t epoch = submitEpoch_.load();
        // The lock is needed only to sleep: a submission changes the pending
        // count and the epoch before it looks for sleepers (see Queue), so
        // none falls between the test and the wait.
        if (stop_.load() || !mayGoOn()) {
            std::unique_lock<std::mutex> lock(poolMutex_);
            if (!stop_.load() && !mayGoOn()) {
                searching_.fetch_sub(1);
                sleepers_.fetch_add(1);
                wake_.wait(lock, [&] { return stop_.load() || mayGoOn(); });
                sleepers_.fetch_sub(1);
                searching_.fetch_add(1);
            }
            // Once stopping, nothing new arrives: a worker that can take
            // nothing more is done, the owners of the rest run it.
            if (stop_.load() && (pending_.load() == 0 || nothingNew())) return;
            epoch = submitEpoch_.load();
        }
        NamedTask task;
        switch (TakeTask(index, cursor, task)) {
            case Take::kTaken:
                idle = false;
                // The last searcher to stop searching hands the search on, so
                // work queued meanwhile without a wake-up is not left waiting.
                if (searching_.fetch_sub(1) == 1 && pending_.load() > 0 && sleepers_.load() > 0) {
                    // Through the pool lock, as a submission does, so that a
                    // worker just going to sleep is inside its wait.
                    { std::lock_guard<std::mutex> poolLock(poolMutex_); }
                    wake_.notify_one();
                }
                RunTask(task);
                searching_.fetch_add(1);
                break;
            case Take::kNothing:
                idle = true;
                idleEpoch = epoch;
                break;
            case Take::kContended:
                idle = false;
                std::this_thread::yield();
                break;
        }
    }
}

ThreadPool::Take ThreadPool::TakeTask(unsigned index, unsigned& cursor, NamedTask& task) {
    WorkerQueue& own = queues_[index];
    if (own.count.load() != 0) {
        std::lock_guard<std::mutex> lock(own.mutex);
        if (!own.tasks.empty()) {
            task = std::move(own.tasks.front());
            own.tasks.pop_front();
            own.count.fetch_sub(1);
            pending_.fetch_sub(1);
            return Take::kTaken;
        }
    }
    bool sawEveryQueue = true;
    for (unsigned visited = 0; visited < workerCount_; ++visited) {
        unsigned victim = cursor;
        cursor = (cursor + 1) % workerCount_;
        if (victim == index) continue;
        WorkerQueue& other = queues_[victim];
        if (other.count.load() == 0) continue;
        // Only tried: two workers stealing from each other never wait in a cycle.
        std::unique_lock<std::mutex> lock(other.mutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            sawEveryQueue = false;
            continue;
        }
        // The newest task only; when it is pinned the queue is left alone,
        // even if older tasks in it could be stolen.
        if (!other.tasks.empty() && other.tasks.back().stealable != 0) {
            task = std::move(other.tasks.back());
            other.tasks.pop_back();
            other.count.fetch_sub(1);
            pending_.fetch_sub(1);
            return Take::kTaken;
        }
    }
    return sawEveryQueue ? Take::kNothing : Take::kContended;
}

void ThreadPool::RunTask(NamedTask& task) {
    // No lock is held here. A submitted job's own exception goes to its
    // future; only what escapes the body itself is reported.
    try {
        if (!task.body) throw std::bad_function_call();
        task.body();
    } catch (const KelException& e) {
        ReportCaughtFault("thread pool task", e);
    } catch (const std::exception& e) {
        ReportCaughtFault("thread pool task", e);
    }
    task.body = nullptr;
}

TaskRangeList ThreadPool::SplitRange(uint64_t count, uint64_t wanted) const {
    uint64_t k = wanted;
    if (k == 0 || k >= workerCount_) k = workerCount_;
    TaskRangeList ranges;
    ranges.reserve(k);
    uint64_t base = count / k;
    uint64_t extra = count % k;
    uint64_t first = 0;
    while (first < count) {
        uint64_t size = base;
        if (extra > 0) {
            ++size;
            --extra;
        }
        ranges.push_back(TaskRange{first, first + size});
        first += size;
    }
    return ranges;
}

}  // namespace kel
