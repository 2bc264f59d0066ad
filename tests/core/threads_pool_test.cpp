// The thread pool: order on one worker, futures and their exceptions, what a
// body that throws by itself does to its worker, stealing and pinned tasks,
// the drain at destruction, range splitting and named tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/thread_pool.h"
#include "core/diag/kel_exception.h"
#include "threads_test_support.h"

namespace kel {
namespace {

using testing::RecordingErrorReporter;

// Holds a worker inside a task until the test opens it.
class Gate {
public:
    // Returns at once when the gate is already open, so a worker that arrives late is not held.
    void Wait() { opened_.wait(); }
    // Call this once per gate: the count starts at 1, and taking a latch below zero is undefined
    // behaviour.
    void Open() { opened_.count_down(); }

private:
    std::latch opened_{1};
};

TEST(ThreadPoolOrder, OneWorkerRunsEverythingInSubmissionOrder) {
    ThreadPool pool(1);
    ASSERT_EQ(pool.WorkerCount(), 1u);
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::vector<std::future<void>> futures;
    for (int i = 0; i < 100; ++i) {
        // One worker: the tasks never run at the same time.
        futures.push_back(pool.Submit([&, i] {
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
        }));
    }
    // Waiting for every future orders the workers' writes before the reads below, which is why the
    // vector and the set need no lock.
    for (auto& f : futures) f.get();
    std::vector<int> expected(100);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1u);
    // The submitting thread must not run tasks itself, not even while it waits.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadPoolOrder, NoHardwareThreadCountStillGivesOneWorker) {
    // std::thread::hardware_concurrency() may return 0, so the pool has to turn 0 into one worker,
    // or submitted tasks would never run.
    ThreadPool pool(0);
    EXPECT_EQ(pool.WorkerCount(), 1u);
    EXPECT_EQ(pool.Submit([] { return 7; }).get(), 7);
    EXPECT_EQ(pool.SplitRange(5, 0).size(), 1u);
}

TEST(ThreadPoolFutures, CarryResultsAndExceptions) {
    // Declared before the pool and so destroyed after it: the workers are joined while the
    // reporter still exists.
    RecordingErrorReporter reporter;
    ThreadPool pool(2);
    std::future<int> answer = pool.Submit([] { return 6 * 7; }, "Answer");
    std::future<std::string> text = pool.Submit([] { return std::string("CreateFromSourceString"); });
    std::future<void> failing = pool.Submit([]() { KEL_THROW("shader %s did not link", "Bloom"); });
    std::future<void> failingStd = pool.Submit([] { throw std::runtime_error("no device"); });
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(text.get(), "CreateFromSourceString");
    // A plain try block, because the message is checked as well as the type; the future must carry
    // the formatted text.
    try {
        failing.get();
        ADD_FAILURE() << "get() did not rethrow";
    } catch (const KelException& e) {
        EXPECT_STREQ(e.Message(), "shader Bloom did not link");
    }
    EXPECT_THROW(failingStd.get(), std::runtime_error);
    // The workers are unaffected and reported nothing: the futures carried it.
    EXPECT_EQ(pool.Submit([] { return 1; }).get(), 1);
    EXPECT_TRUE(reporter.Kel().empty());
    EXPECT_TRUE(reporter.Std().empty());
}

TEST(ThreadPoolFutures, MoveOnlyCallablesAndResults) {
    ThreadPool pool(2);
    auto owned = std::make_unique<int>(5);
    // This lambda owns a unique_ptr and cannot be copied, while std::function holds only copyable
    // callables, so Submit has to take it by move and wrap it.
    std::future<std::unique_ptr<int>> f =
        pool.Submit([p = std::move(owned)]() mutable { return std::make_unique<int>(*p + 1); });
    EXPECT_EQ(*f.get(), 6);
}

TEST(ThreadPoolErrors, BodyThatThrowsByItselfIsReportedOnceAndTheWorkerServesOn) {
    RecordingErrorReporter reporter;
    ThreadPool pool(1);
    NamedTask empty;  // no body: running it throws bad_function_call
    // Queue gives back no future, so what this body throws has nowhere to go but the error
    // reporter.
    ASSERT_TRUE(pool.Queue(0, std::move(empty)));
    NamedTask raising;
    std::function<void()> body = [] { KEL_THROW("raw body failed"); };
    MakeNamedTask(raising, body, "Raw", 1);
    ASSERT_TRUE(pool.Queue(0, std::move(raising)));
    // With one worker and tasks in order, this result arrives only after both failing tasks were
    // run and reported. The checks below need that order.
    EXPECT_EQ(pool.Submit([] { return 3; }).get(), 3);
    EXPECT_EQ(reporter.Std().size(), 1u);
    EXPECT_EQ(reporter.Kel(), std::vector<std::string>{"raw body failed"});
}

TEST(ThreadPoolStealing, IdleWorkerStealsTheNewestStealableTask) {
    ThreadPool pool(2);
    Gate gate;
    std::promise<std::thread::id> blockedIdPromise;
    std::future<std::thread::id> blockedId = blockedIdPromise.get_future();
    // The blocker is not stealable; otherwise worker 0 could take it and the test would hold the
    // wrong worker.
    std::future<void> blocker = pool.SubmitTo(
        1,
        [&] {
            blockedIdPromise.set_value(std::this_thread::get_id());
            gate.Wait();
        },
        "Blocker", false);
    // Waits until the blocker is running, so worker 1 is known to be busy before the next task is
    // queued.
    std::thread::id worker1 = blockedId.get();
    // Worker 1 is held: a stealable task on its queue can only run if worker 0 steals it.
    std::future<std::thread::id> stolen = pool.SubmitTo(1, [] { return std::this_thread::get_id(); });
    // If nobody stole the task, this call would hang, since the gate opens only after it.
    std::thread::id thief = stolen.get();
    EXPECT_NE(thief, worker1);
    gate.Open();
    // The gate is declared after the pool and destroyed before it, so the blocker must be done
    // with the gate before the test ends.
    blocker.get();
}

// Runs a pinned task on `worker` that reports its thread and then holds it
// until the gate opens.
std::future<void> HoldWorker(ThreadPool& pool, unsigned worker, Gate& gate, std::thread::id* id) {
    // The promise is shared with the task, because the task may still be running when this
    // function returns.
    auto started = std::make_shared<std::promise<std::thread::id>>();
    std::future<std::thread::id> startedId = started->get_future();
    std::future<void> held = pool.SubmitTo(
        worker,
        [started, &gate] {
            // Reports before waiting, so on return from HoldWorker the worker is known to be
            // inside the task. The gate is held by reference and must outlive the returned future.
            started->set_value(std::this_thread::get_id());
            gate.Wait();
        },
        "Hold", false);
    *id = startedId.get();
    return held;
}

TEST(ThreadPoolStealing, PinnedTasksAndQueuesWithAPinnedNewestAreLeftAlone) {
    ThreadPool pool(2);
    Gate gate0;
    Gate gate1;
    std::thread::id worker0;
    std::thread::id worker1;
    // Both workers are held before anything is queued, so the three tasks are all in place before
    // any steal is tried.
    std::future<void> held0 = HoldWorker(pool, 0, gate0, &worker0);
    std::future<void> held1 = HoldWorker(pool, 1, gate1, &worker1);
    auto where = [] { return std::this_thread::get_id(); };
    // With both workers held, queue 1 becomes [older stealable, pinned, newest stealable].
    std::future<std::thread::id> older = pool.SubmitTo(1, where, "Older", true);
    std::future<std::thread::id> pinned = pool.SubmitTo(1, where, "RunWithThreadPoolRenderContexts", false);
    std::future<std::thread::id> newest = pool.SubmitTo(1, where, "Newest", true);
    gate0.Open();
    held0.get();
    // Worker 0 steals the newest; then the newest is pinned and it must stop.
    EXPECT_EQ(newest.get(), worker0);
    // Worker 0 goes on serving its own queue while the pinned task waits.
    EXPECT_EQ(pool.SubmitTo(0, where).get(), worker0);
    // Worker 1 is still held, so only worker 0 can run these. Between them it can look at queue 1
    // again, where the pinned task is now the newest and covers the older one.
    EXPECT_EQ(pool.SubmitTo(0, where).get(), worker0);
    gate1.Open();
    held1.get();
    EXPECT_EQ(pinned.get(), worker1) << "a pinned task ran on another worker";
    // A thief looks only at the newest entry. With [older, pinned] left it must give up the whole
    // queue, so the older task waits for its own worker.
    EXPECT_EQ(older.get(), worker1) << "stolen from under a pinned newest task";
}

TEST(ThreadPoolStealing, OnePinnedTaskPerWorkerRunsOnceOnEach) {
    ThreadPool pool(4);
    std::vector<std::future<std::thread::id>> futures;
    for (unsigned i = 0; i < pool.WorkerCount(); ++i) {
        futures.push_back(pool.SubmitTo(
            i, [] { return std::this_thread::get_id(); }, "CreateThreadPoolRenderContexts", false));
    }
    std::set<std::thread::id> seen;
    // A set drops repeated ids, so a size equal to the worker count means that no two tasks shared
    // a thread.
    for (auto& f : futures) seen.insert(f.get());
    EXPECT_EQ(seen.size(), pool.WorkerCount());
}

TEST(ThreadPoolLifetime, TasksQueuedBeforeDestructionAllRun) {
    std::atomic<int> ran{0};
    std::vector<std::future<void>> futures;
    {
        // The inner scope ends the pool before the checks; its destructor has to run what is still
        // queued before it joins the workers.
        ThreadPool pool(2);
        for (int i = 0; i < 200; ++i) futures.push_back(pool.Submit([&] { ran.fetch_add(1); }));
        // Pinned tasks can be drained only by their own worker, so each worker gets some: 200 + 2
        // * 10 = 220.
        for (unsigned w = 0; w < pool.WorkerCount(); ++w) {
            for (int i = 0; i < 10; ++i)
                futures.push_back(pool.SubmitTo(
                    w, [&] { ran.fetch_add(1); }, "", false));
        }
    }
    EXPECT_EQ(ran.load(), 220);
    // A wait of zero seconds only asks for the state. A broken promise would be ready too, so it
    // is the count above that proves the tasks ran.
    for (auto& f : futures) EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

TEST(ThreadPoolLifetime, SubmissionDuringTheStopIsDroppedWithABrokenPromise) {
    Gate gate;
    std::latch started(1);
    std::future<void> late;
    auto pool = std::make_unique<ThreadPool>(1);
    // The task and the probe loop need a plain pointer, because another thread resets the
    // unique_ptr. The pool itself lives until its destructor has joined the held worker.
    ThreadPool* raw = pool.get();
    std::future<void> first = raw->Submit([&] {
        started.count_down();
        gate.Wait();
        late = raw->Submit([] {});
    });
    // The only worker must be inside the first task before destruction starts, so that it holds up
    // the join.
    started.wait();
    // The destructor sets the stop flag, then waits in the join for the held
    // worker. Queue() reports false once the flag is set; only then is the
    // worker let go, so its submission meets a stopping pool.
    std::thread destroyer([&] { pool.reset(); });
    for (;;) {
        NamedTask probe;
        // A probe accepted before the stop flag is set will be run, so its body does nothing.
        std::function<void()> body = [] {};
        MakeNamedTask(probe, body, "", 1);
        if (!raw->Queue(0, std::move(probe))) break;
        std::this_thread::yield();
    }
    gate.Open();
    destroyer.join();
    // Joining the destroyer orders the worker's write to late before the read below. The first
    // task itself must end normally although its submission was dropped.
    first.get();
    try {
        late.get();
        ADD_FAILURE() << "a job submitted after the stop ran";
    } catch (const std::future_error& e) {
        // The dropped job is destroyed without being run, and its future reports that instead of
        // waiting forever.
        EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
}

TEST(ThreadPoolSplit, RangesFollowTheWorkerCount) {
    struct Case {
        unsigned workers;
        uint64_t count;
        uint64_t wanted;
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
    };
    const Case cases[] = {
        {4, 10, 4, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {4, 0, 4, {}},
        {4, 3, 4, {{0, 1}, {1, 2}, {2, 3}}},
        {4, 10, 0, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {4, 10, 9, {{0, 3}, {3, 6}, {6, 8}, {8, 10}}},
        {4, 10, 2, {{0, 5}, {5, 10}}},
        {4, 7, 3, {{0, 3}, {3, 5}, {5, 7}}},
        {4, 8, 4, {{0, 2}, {2, 4}, {4, 6}, {6, 8}}},
        {1, 10, 4, {{0, 10}}},
        {4, 1, 1, {{0, 1}}},
    };
    // The number of ranges is the wanted number, cut to the worker count and to the item count; a
    // wanted 0 means one per worker. The remainder goes one item each to the first ranges: 10 over
    // 4 gives 2 with 2 left, so sizes 3, 3, 2, 2.
    for (const Case& c : cases) {
        ThreadPool pool(c.workers);
        TaskRangeList ranges = pool.SplitRange(c.count, c.wanted);
        std::vector<std::pair<uint64_t, uint64_t>> got;
        for (const TaskRange& r : ranges) got.emplace_back(r.first, r.end);
        EXPECT_EQ(got, c.ranges) << c.workers << " workers, count " << c.count << ", wanted " << c.wanted;
    }
}

TEST(ThreadPoolSplit, ParallelSumOverTheRanges) {
    ThreadPool pool(3);
    std::vector<uint64_t> values(10007);
    std::iota(values.begin(), values.end(), 1);
    TaskRangeList ranges = pool.SplitRange(values.size(), 0);
    std::vector<std::future<uint64_t>> parts;
    for (const TaskRange& r : ranges) {
        // The range is captured by value, because the loop's reference changes before the task may
        // run; the vector is only read, so the tasks can share it.
        parts.push_back(pool.Submit([&values, r] {
            uint64_t sum = 0;
            for (uint64_t i = r.first; i < r.end; ++i) sum += values[i];
            return sum;
        }));
    }
    uint64_t total = 0;
    for (auto& p : parts) total += p.get();
    // The values are 1 to 10007, so the total is n(n + 1) / 2. A gap or an overlap between ranges
    // would change it.
    EXPECT_EQ(total, 10007ull * 10008ull / 2);
}

TEST(ThreadPoolTasks, MakeNamedTaskMovesTheBodyAndKeepsTheLowFlagByte) {
    struct Case {
        const char* name;
        int flag;
        uint8_t stealable;
    };
    const Case cases[] = {
        {"PreRender", 1, 1}, {"", 0, 0}, {nullptr, 0x100, 0}, {"DestroyThreadPoolRenderContexts", 0x101, 1}};
    // Only the low byte of the flag counts: 0x100 ends as 0 and 0x101 as 1. A null name becomes an
    // empty one.
    for (const Case& c : cases) {
        int calls = 0;
        std::function<void()> callable = [&calls] { ++calls; };
        NamedTask task;
        MakeNamedTask(task, callable, c.name, c.flag);
        EXPECT_FALSE(callable) << "the source is left empty";
        EXPECT_EQ(std::string(task.name.CStr()), c.name != nullptr ? c.name : "");
        EXPECT_EQ(task.stealable, c.stealable) << "flag " << c.flag;
        task.body();
        EXPECT_EQ(calls, 1);
    }
}

TEST(ThreadPoolTasks, BodyOverAnEmptyPackagedTaskThrowsNoState) {
    NamedTask task;
    // Making the task from an empty pointer succeeds; the error appears only when the body runs.
    MakeNamedTask(task, std::shared_ptr<PackagedTaskBase>(), "", 1);
    try {
        task.body();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::future_error& e) {
        EXPECT_EQ(e.code(), std::future_errc::no_state);
    }
}

TEST(ThreadPoolInstance, OneProcessPoolUntilDestroyed) {
    ThreadPool& pool = ThreadPool::Instance();
    EXPECT_EQ(&ThreadPool::Instance(), &pool);
    unsigned hardware = std::thread::hardware_concurrency();
    EXPECT_EQ(pool.WorkerCount(), hardware == 0 ? 1u : hardware);
    EXPECT_EQ(pool.Submit([] { return 11; }).get(), 11);
    // After this call the reference above is dangling. The next Instance() must start a new,
    // working pool.
    ThreadPool::DestroyInstance();
    EXPECT_EQ(ThreadPool::Instance().Submit([] { return 12; }).get(), 12);
    // Leaves no process pool behind for the tests that follow.
    ThreadPool::DestroyInstance();
}

TEST(ThreadPoolBatch, TasksQueuedWithoutWakeRunOnTheirOwnWorkersAfterOneWakeAll) {
    ThreadPool pool(3);
    std::latch ran(3);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Worker 0 is held first, so that its batch task must wait for it.
    Gate gate;
    auto held = pool.SubmitTo(
        0, [&] { gate.Wait(); }, "held", false);
    std::atomic<bool> gateOpened{false};
    std::atomic<bool> ranBeforeGate{false};
    for (unsigned w = 0; w < 3; ++w) {
        std::function<void()> body = [&, w] {
            // The flag is set just before the gate opens, so worker 0's batch task can find it
            // false only by running while its worker is still held.
            if (w == 0 && !gateOpened.load()) ranBeforeGate = true;
            {
                // All three workers may insert at the same time, unlike in the tests with one
                // worker.
                std::lock_guard<std::mutex> hold(mutex);
                threads.insert(std::this_thread::get_id());
            }
            ran.count_down();
        };
        NamedTask task;
        MakeNamedTask(task, body, "batch", 0);
        // Only queues the task: a sleeping worker is not told, and the single WakeAll below has to
        // reach every one.
        EXPECT_TRUE(pool.QueueWithoutWake(w, std::move(task))) << "worker " << w;
    }
    pool.WakeAll();
    // This must come before the gate opens; the other way round, a correct run could still see
    // false and fail.
    gateOpened = true;
    gate.Open();
    // Each task counts down after its insert, so once this returns the set is complete and can be
    // read without the lock.
    ran.wait();
    held.get();
    EXPECT_FALSE(ranBeforeGate.load()) << "a pinned task left its busy worker";
    EXPECT_EQ(threads.size(), 3u) << "each pinned task runs on its own worker";
}

TEST(ThreadPoolInstance, CurrentAnswersTheProcessPoolWithoutMakingOne) {
    // Another test may have left a pool, so the test begins by removing it; with no pool this call
    // must do nothing.
    ThreadPool::DestroyInstance();
    EXPECT_EQ(ThreadPool::Current(), nullptr);
    EXPECT_EQ(ThreadPool::Current(), nullptr) << "asking made a pool";
    ThreadPool& pool = ThreadPool::Instance();
    EXPECT_EQ(ThreadPool::Current(), &pool);
    ThreadPool::DestroyInstance();
    EXPECT_EQ(ThreadPool::Current(), nullptr);
}

}  // namespace
}  // namespace kel
