// The general thread pool: a fixed set of workers, each with its own task
// queue. A worker takes its own tasks oldest first and, when its queue is
// empty, steals the newest task of another queue if that task allows it.
// Callers get a standard future per job and wait on it for the result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/text/inline_string.h"
#include "core/threads/block_pool_allocator.h"

namespace kel {

// A job of the pool: a body, a name the pool carries but never reads (31
// characters fit without a heap block), and whether a worker other than the
// one it was given to may take it.
struct NamedTask {
    std::function<void()> body;
    InlineString<32> name;
    uint8_t stealable = 1;
};

// The shared half of a submitted job: runs the callable once and hands its
// result or exception to the waiting future.
class PackagedTaskBase {
public:
    virtual ~PackagedTaskBase() = default;
    virtual void Run() = 0;
};

// A packaged task whose shared state (the promise's) comes from the shared
// block pools. Destroyed unrun, its future reports a broken promise.
template <typename R, typename F>
class PooledPackagedTask final : public PackagedTaskBase {
public:
    template <typename G>
    explicit PooledPackagedTask(G&& callable)
        : promise_(std::allocator_arg, SharedBlockPoolAllocator<char>()),
          callable_(std::forward<G>(callable)) {}

    std::future<R> GetFuture() { return promise_.get_future(); }

    void Run() override {
        try {
            if constexpr (std::is_void_v<R>) {
                callable_();
                promise_.set_value();
            } else {
                promise_.set_value(callable_());
            }
        } catch (...) {
            promise_.set_exception(std::current_exception());
        }
    }

private:
    std::promise<R> promise_;
    F callable_;
};

// Builds `task` in place: moves `callable` into the body (leaving it empty),
// copies the name and keeps the low byte of `flag` as the stealable byte.
void MakeNamedTask(NamedTask& task, std::function<void()>& callable, const char* name, int flag);
// The same with a body that runs `packaged`; run with an empty handle, the
// body throws std::future_error (no_state).
void MakeNamedTask(NamedTask& task, std::shared_ptr<PackagedTaskBase> packaged, const char* name,
                   int flag = 1);

// A half-open range of items [first, end).
struct TaskRange {
    uint64_t first;
    uint64_t end;
};
using TaskRangeList = std::vector<TaskRange, BlockPoolAllocator<TaskRange>>;

// Threads: any thread may submit and split; each worker thread takes tasks.
// poolMutex_ guards the sleep test with wake_; each queue's mutex guards that
// queue and is taken after poolMutex_, never before. The stop flag is set
// under all of them. A worker only try-locks a queue that is not its own.
// The counters are sequentially consistent atomics: a submission changes the
// pending count and the epoch before it reads the sleepers, a worker counts
// itself asleep before it tests them.
class ThreadPool {
public:
    // The program's pool, made on the first call with one worker per hardware
    // thread. The program entry makes it on the main thread before other
    // threads exist.
    static ThreadPool& Instance();
    // The program's pool when there is one; never makes one (the exit steps
    // ask after the pool may already be gone).
    static ThreadPool* Current();
    // The exit step: takes the pool out of its slot and destroys it, which
    // runs every task still queued. A later Instance() makes a new pool.
    static void DestroyInstance();

    // A pool of `workerCount` workers; 0 (a platform that does not tell its
    // hardware threads) gives one worker.
    explicit ThreadPool(unsigned workerCount);
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Stops the workers after every queued task has run, then joins them.
    ~ThreadPool();

    unsigned WorkerCount() const { return workerCount_; }

    // Queues `callable` on the next queue round-robin. After the pool began
    // stopping the job is dropped and its future reports a broken promise.
    template <typename F>
    auto Submit(F&& callable, const char* name = "", bool stealable = true) {
        return SubmitTo(NextQueue(), std::forward<F>(callable), name, stealable);
    }
    // The same on the queue of worker `worker`.
    template <typename F>
    auto SubmitTo(unsigned worker, F&& callable, const char* name = "", bool stealable = true) {
        using Callable = std::decay_t<F>;
        using R = std::invoke_result_t<Callable&>;
        using Task = PooledPackagedTask<R, Callable>;
        std::shared_ptr<Task> packaged =
            std::allocate_shared<Task>(SharedBlockPoolAllocator<Task>(), std::forward<F>(callable));
        std::future<R> future = packaged->GetFuture();
        NamedTask task;
        MakeNamedTask(task, std::move(packaged), name, stealable ? 1 : 0);
        Queue(worker, std::move(task));
        return future;
    }
    // Queues a ready-made task on worker `worker`'s queue; false (and the task
    // destroyed unrun) once the pool is stopping.
    bool Queue(unsigned worker, NamedTask&& task);
    // The same under the pool's lock and without waking anyone, for a batch
    // that ends with one WakeAll.
    bool QueueWithoutWake(unsigned worker, NamedTask&& task);
    // Wakes every sleeping worker once.
    void WakeAll();

    // Splits `count` items into at most `wanted` ranges (0, or at least the
    // worker count, means one per worker), sizes differing by at most one.
    TaskRangeList SplitRange(uint64_t count, uint64_t wanted) const;

private:
    struct alignas(64) WorkerQueue {
        std::mutex mutex;
        std::deque<NamedTask> tasks;
        // The task count, written under the mutex: a worker skips an empty
        // queue without touching its lock.
        std::atomic<uint32_t> count{0};
    };
    enum class Take { kTaken, kNothing, kContended };

    unsigned NextQueue() { return submitCounter_.fetch_add(1, std::memory_order_relaxed) % workerCount_; }
    void WorkerLoop(unsigned index);
    Take TakeTask(unsigned index, unsigned& cursor, NamedTask& task);
    static void RunTask(NamedTask& task);

    const unsigned workerCount_;
    // Written under poolMutex_; workers read it without the lock on their
    // fast path and again under it before they sleep.
    std::atomic<bool> stop_{false};
    std::unique_ptr<WorkerQueue[]> queues_;
    std::vector<std::thread> workers_;
    std::mutex poolMutex_;
    std::condition_variable wake_;
    // Bumped under poolMutex_ by every submission: a worker that found nothing
    // it may take sleeps until it changes.
    std::atomic<uint64_t> submitEpoch_{0};
    // Workers waiting on wake_, counted under poolMutex_; a submission with
    // nobody asleep takes no pool lock and notifies nobody.
    std::atomic<int32_t> sleepers_{0};
    // Workers awake and looking for a task (not running one, not asleep).
    // Changed under poolMutex_ around the sleep, atomically elsewhere.
    std::atomic<int32_t> searching_;
    std::atomic<int32_t> pending_{0};
    std::atomic<uint32_t> submitCounter_{0};
};

}  // namespace kel
