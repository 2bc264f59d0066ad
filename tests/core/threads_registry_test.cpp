// The thread registry: log-line prefixes, starting, reaping and stopping named
// workers, and the main-thread queue (order, handlers that post, handlers that
// throw).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/block_pool.h"
#include "core/memory/shared_block.h"
#include "core/memory/thread_block_pools.h"
#include "core/threads/thread_registry.h"
#include "core/diag/logger.h"
#include "threads_test_support.h"

namespace kel {
namespace {

using testing::ByteMessage;

// Exercises ThreadRegistry from the test's own thread, which plays the main thread. Workers are
// started under a name and post messages into one registry queue; ServiceMainThread hands those
// messages to the workers' handlers and reaps ended threads, while StopAllWorkers stops and joins
// without reaping. Latches and the Finished flag take the place of sleeps, so state written on a
// worker thread is read after a latch wait or after the thread has ended. The fixture at the end
// records start callbacks and jobs in one event list to compare their order.
std::string Prefix() {
    String s;
    LogLinePrefix(s);
    return std::string(s.Begin(), s.End());
}

TEST(ThreadRegistryPrefix, MainThreadIsNamedOthersAreEmpty) {
    EXPECT_EQ(Prefix(), "[MAIN]");
    std::string other;
    // This thread was not started through the registry, so it has no name and its prefix is the
    // bare brackets. The join comes before the read of other, which no lock guards.
    std::thread([&] { other = Prefix(); }).join();
    EXPECT_EQ(other, "[]");
}

TEST(ThreadRegistryPrefix, RegistryInstallsThePrefixIntoTheLogger) {
    // Called for its effect alone: the prefixes expected below depend on the registry being in
    // place before the first log call.
    ThreadRegistry::Instance();
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    Logger::Instance().SetOutput(capture);
    Logger::Instance().Log("loaded %d groups", 3);
    // Joined before the output is switched back, so the worker's line lands in the capture and
    // after the main thread's line.
    std::thread([] { Logger::Instance().Log("from a worker"); }).join();
    // Must come before the fclose below, or the logger would be left with a closed stream.
    Logger::Instance().SetOutput(nullptr);

    // The stream was last written to; C requires a reposition before the same stream may be read.
    std::rewind(capture);
    char text[256] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(text, n), "[MAIN] loaded 3 groups\n[] from a worker\n");
}

// A worker that blocks in its handler until released, and records what the
// main thread hands it.
class EchoWorker : public WorkerJob {
public:
    // The log and its mutex go together: with a log set, the mutex is locked without a null check.
    // With neither, only the worker's own fields record anything.
    explicit EchoWorker(std::vector<int>* log = nullptr, std::mutex* logMutex = nullptr, int32_t priority = 0)
        : WorkerJob(priority), log_(log), logMutex_(logMutex) {}

    // Worker thread: answers each message by posting it back.
    void HandleMessage(ByteBuffer& message) override {
        // The post comes before the count-down, so a test that returns from posted.wait() knows
        // the answer is already in the main-thread queue.
        PostToMainThread(ByteMessage(message.ReadU8()));
        posted.count_down();
    }
    // Main thread.
    void HandleMainThreadMessage(ByteBuffer& message) override {
        int value = message.ReadU8();
        handled.push_back(value);
        if (log_ != nullptr) {
            std::lock_guard<std::mutex> lock(*logMutex_);
            log_->push_back(value);
        }
        // Runs after the value is recorded, so a script that throws still leaves its message in
        // handled.
        if (onMain) onMain(*this, value);
    }
    void OnThreadFinished() override { ++finishedCalls; }
    void Run() override {
        // The latch starts at 1 and must not be counted below zero, so a later entry into Run
        // leaves an open latch alone.
        if (!inLoop.try_wait()) inLoop.count_down();
        WorkerJob::Run();
        if (log_ != nullptr && StopRequested()) {
            // Stopped one at a time: no worker after this one has been asked yet.
            std::lock_guard<std::mutex> lock(*logMutex_);
            // The marker -1 cannot be mistaken for a message, since ReadU8 yields 0 to 255.
            log_->push_back(-1);
        }
    }

    // Good for one message through the inbox: a second HandleMessage call would count the latch
    // below zero.
    std::latch posted{1};
    std::latch inLoop{1};
    std::vector<int> handled;
    // Read by the main-thread handler and not by the worker thread, so a test may set it after the
    // worker has started.
    std::function<void(EchoWorker&, int)> onMain;
    int finishedCalls = 0;

private:
    std::vector<int>* log_;
    std::mutex* logMutex_;
};

// One queue serves both workers. The posts interleave as 1 for A, 2 for B, 3 for A from its own
// thread and 4 for B; each handler gets its own share in that order, A {1, 3} and B {2, 4}.
TEST(ThreadRegistryQueue, MessagesAreHandledInPostingOrder) {
    ThreadRegistry registry;
    SharedRef<EchoWorker> a = MakeShared<EchoWorker>();
    SharedRef<EchoWorker> b = MakeShared<EchoWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "A", a));
    ASSERT_TRUE(StartNamedWorkerThread(registry, "B", b));
    EXPECT_EQ(a->Name().CStr(), std::string("A"));
    EXPECT_EQ(a->Registry(), &registry);
    EXPECT_EQ(registry.RunningWorkerCount(), 2u);

    // Posted from the main thread too: any thread may post.
    a->PostToMainThread(ByteMessage(1));
    b->PostToMainThread(ByteMessage(2));
    a->Enqueue(ByteMessage(3));
    a->posted.wait();  // the worker thread has posted 3
    b->PostToMainThread(ByteMessage(4));
    // Posting runs no handler: all four messages wait until the main thread services the queue.
    EXPECT_EQ(registry.QueuedMainThreadMessages(), 4u);

    registry.ServiceMainThread();
    EXPECT_EQ(a->handled, (std::vector<int>{1, 3}));
    EXPECT_EQ(b->handled, (std::vector<int>{2, 4}));
    EXPECT_EQ(registry.QueuedMainThreadMessages(), 0u);
    registry.StopAllWorkers();
}

// Each call serves what was queued when it began. The first handles 1 and 10, and 1 posts 2; the
// second handles 2, which posts 3; the third handles 3, which posts nothing; the fourth finds an
// empty queue. Without that bound, a handler that keeps posting could hold the main thread in one
// call.
TEST(ThreadRegistryQueue, HandlerThatPostsIsServedOnTheNextCall) {
    ThreadRegistry registry;
    SharedRef<EchoWorker> worker = MakeShared<EchoWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "Echo", worker));
    worker->onMain = [](EchoWorker& w, int value) {
        if (value < 3) w.PostToMainThread(ByteMessage(static_cast<uint8_t>(value + 1)));
    };
    worker->PostToMainThread(ByteMessage(1));
    worker->PostToMainThread(ByteMessage(10));

    registry.ServiceMainThread();
    EXPECT_EQ(worker->handled, (std::vector<int>{1, 10}));
    registry.ServiceMainThread();
    EXPECT_EQ(worker->handled, (std::vector<int>{1, 10, 2}));
    registry.ServiceMainThread();
    EXPECT_EQ(worker->handled, (std::vector<int>{1, 10, 2, 3}));
    registry.ServiceMainThread();
    EXPECT_EQ(worker->handled.size(), 4u);
    registry.StopAllWorkers();
}

TEST(ThreadRegistryQueue, HandlerThatThrowsLosesNoLaterMessage) {
    ThreadRegistry registry;
    SharedRef<EchoWorker> worker = MakeShared<EchoWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "Echo", worker));
    bool thrown = false;
    worker->onMain = [&](EchoWorker&, int value) {
        // Throws once only. If message 2 were delivered again it would pass quietly and show up as
        // a second 2 in handled.
        if (value == 2 && !thrown) {
            thrown = true;
            KEL_THROW("handler failed on %d", value);
        }
    };
    for (uint8_t v = 1; v <= 4; ++v) worker->PostToMainThread(ByteMessage(v));
    // The exception reaches the caller and ends this call at message 2, with 3 and 4 not yet
    // handled.
    EXPECT_THROW(registry.ServiceMainThread(), KelException);
    worker->PostToMainThread(ByteMessage(5));
    registry.ServiceMainThread();
    // 2 failed and is gone; 3 and 4 still come before 5, posted later.
    EXPECT_EQ(worker->handled, (std::vector<int>{1, 2, 3, 4, 5}));
    registry.StopAllWorkers();
}

// Ends its thread after one pass, leaving the run-once flag set.
class OnePassWorker : public EchoWorker {
public:
    // Does not call WorkerJob::Run, which would clear the run-once flag on entry; with the flag
    // still set, the thread ends after this one call.
    void Run() override { ++passes; }
    std::atomic<int> passes{0};
};

// The worker must have been started and must end by itself, as OnePassWorker does; otherwise this
// spins forever.
void WaitUntilFinished(const WorkerJob& worker) {
    // The thread sets the flag as its very last step; nothing to wait on
    // but the flag itself.
    while (!worker.Finished()) std::this_thread::yield();
}

TEST(ThreadRegistryReap, RunOnceWorkerEndsAfterOnePassAndIsReaped) {
    ThreadRegistry registry;
    SharedRef<OnePassWorker> worker = MakeShared<OnePassWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "OnePass", worker));
    WaitUntilFinished(*worker);
    EXPECT_TRUE(worker->Started());
    EXPECT_EQ(worker->passes.load(), 1);
    // The thread has ended but is not yet reaped: the registry keeps it on the finished list, and
    // OnThreadFinished waits for the main thread's next service call.
    EXPECT_EQ(registry.FinishedWorkerCount(), 1u);
    EXPECT_EQ(worker->finishedCalls, 0);

    registry.ServiceMainThread();
    EXPECT_EQ(worker->finishedCalls, 1);
    EXPECT_EQ(registry.FinishedWorkerCount(), 0u);
    EXPECT_EQ(registry.RunningWorkerCount(), 0u);
    EXPECT_EQ(worker.UseCount(), 1) << "the registry keeps no reference after reaping";

    // A message posted for a reaped worker still reaches its handler.
    worker->PostToMainThread(ByteMessage(42));
    registry.ServiceMainThread();
    EXPECT_EQ(worker->handled, std::vector<int>{42});
    // Delivering the late message does not put the worker through reaping a second time.
    EXPECT_EQ(worker->finishedCalls, 1);
}

// A worker asleep in its loop is not finished, so servicing must neither reap it nor call its
// handlers.
TEST(ThreadRegistryReap, ServiceWithNothingToDoChangesNothing) {
    ThreadRegistry registry;
    SharedRef<EchoWorker> worker = MakeShared<EchoWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "Idle", worker));
    registry.ServiceMainThread();
    EXPECT_EQ(registry.RunningWorkerCount(), 1u);
    EXPECT_EQ(worker->finishedCalls, 0);
    EXPECT_TRUE(worker->handled.empty());
    registry.StopAllWorkers();
}

TEST(ThreadRegistryStop, StopsJoinsAndReleasesEveryWorker) {
    ThreadRegistry registry;
    std::vector<int> log;
    std::mutex logMutex;
    SharedRef<EchoWorker> workers[4];
    for (auto& w : workers) {
        // All four workers append to the same log, so they share one mutex as well.
        w = MakeShared<EchoWorker>(&log, &logMutex);
        ASSERT_TRUE(StartNamedWorkerThread(registry, "Stoppable", w));
    }
    // A worker stopped before its loop is entered ends without entering it.
    for (auto& w : workers) w->inLoop.wait();
    registry.StopAllWorkers();
    EXPECT_EQ(registry.RunningWorkerCount(), 0u);
    EXPECT_EQ(registry.FinishedWorkerCount(), 0u);
    for (auto& w : workers) {
        EXPECT_TRUE(w->Finished());
        EXPECT_TRUE(w->StopRequested());
        EXPECT_EQ(w->finishedCalls, 0) << "stopping does not reap";
        EXPECT_EQ(w.UseCount(), 1) << "the registry keeps no reference";
    }
    // Every run loop saw its stop request.
    EXPECT_EQ(log, std::vector<int>(4, -1));
}

// Records, as its loop ends, how many of the other workers were already asked
// to stop: joined one at a time, the k-th in id order sees exactly k asked.
class OrderWorker : public WorkerJob {
public:
    // Keeps plain pointers: the vectors and the mutex belong to the test and must outlive the
    // worker threads.
    OrderWorker(std::vector<SharedRef<OrderWorker>>* all, std::mutex* mutex, std::vector<uint64_t>* ended)
        : all_(all), mutex_(mutex), ended_(ended) {}
    void Run() override {
        if (!inLoop.try_wait()) inLoop.count_down();
        WorkerJob::Run();
        // Records nothing when the loop ended for another reason, such as an exception, so an
        // entry in ended_ means a stop.
        if (!StopRequested()) return;
        int asked = 0;
        // The worker's own request counts too. The first to end therefore sees 1 and the fifth
        // sees 5.
        for (auto& w : *all_) asked += w->StopRequested() ? 1 : 0;
        // The list of ended ids is shared by all the workers, though they are expected to end one
        // by one.
        std::lock_guard<std::mutex> lock(*mutex_);
        askedWhenEnded = asked;
        ended_->push_back(ThreadId());
    }
    int askedWhenEnded = 0;
    std::latch inLoop{1};

private:
    std::vector<SharedRef<OrderWorker>>* all_;
    std::mutex* mutex_;
    std::vector<uint64_t>* ended_;
};

TEST(ThreadRegistryStop, EndsWorkersInAscendingIdOrderEachBeforeTheNext) {
    ThreadRegistry registry;
    std::vector<SharedRef<OrderWorker>> all;
    std::mutex mutex;
    std::vector<uint64_t> ended;
    // The vector is complete before the first thread starts in the next loop, because the workers
    // later walk it without a lock. They hold the address of the vector itself, so its growth here
    // does not matter.
    for (int i = 0; i < 5; ++i) all.push_back(MakeShared<OrderWorker>(&all, &mutex, &ended));
    for (auto& w : all) ASSERT_TRUE(StartNamedWorkerThread(registry, "Ordered", w));
    // A worker stopped before it enters its loop would leave no record, and ended would hold fewer
    // than five ids.
    for (auto& w : all) w->inLoop.wait();
    registry.StopAllWorkers();

    std::vector<uint64_t> sorted = ended;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ended, sorted) << "ended out of thread-id order";
    ASSERT_EQ(ended.size(), all.size());
    std::vector<SharedRef<OrderWorker>> byId = all;
    // Thread ids need not follow the order of starting, so the workers are sorted before their
    // counts are compared with their places: place 0 expects 1, place 4 expects 5.
    std::sort(byId.begin(), byId.end(), [](auto& x, auto& y) { return x->ThreadId() < y->ThreadId(); });
    for (size_t k = 0; k < byId.size(); ++k) {
        EXPECT_EQ(byId[k]->askedWhenEnded, static_cast<int>(k + 1)) << "worker " << k << " in id order";
    }
}

TEST(ThreadRegistryStop, EmptyTableOnlyEmptiesTheFinishedList) {
    ThreadRegistry registry;
    SharedRef<OnePassWorker> worker = MakeShared<OnePassWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "OnePass", worker));
    WaitUntilFinished(*worker);
    // Reap the table entry first, then end another so only the list holds it.
    registry.ServiceMainThread();
    SharedRef<OnePassWorker> second = MakeShared<OnePassWorker>();
    ASSERT_TRUE(StartNamedWorkerThread(registry, "OnePass", second));
    WaitUntilFinished(*second);
    // The second worker has ended but was not reaped. Stopping drops it from the finished list
    // without calling OnThreadFinished, hence the zero calls and the single reference below.
    registry.StopAllWorkers();
    EXPECT_EQ(registry.FinishedWorkerCount(), 0u);
    EXPECT_EQ(registry.RunningWorkerCount(), 0u);
    EXPECT_EQ(second->finishedCalls, 0);
    EXPECT_EQ(second.UseCount(), 1);
}

TEST(ThreadRegistryStart, RealTimePriorityClassRunsEvenWithoutTheRight) {
    ThreadRegistry registry;
    // Priority class 1 asks for real-time scheduling; a refused change leaves
    // the thread at the default policy, running.
    SharedRef<EchoWorker> mixer = MakeShared<EchoWorker>(nullptr, nullptr, 1);
    ASSERT_EQ(mixer->PriorityClass(), 1);
    ASSERT_TRUE(StartNamedWorkerThread(registry, "MixerWorker", mixer));
    // A round trip through the inbox shows that the thread reached its loop, whether or not the
    // scheduling change was granted.
    mixer->Enqueue(ByteMessage(1));
    mixer->posted.wait();
    registry.ServiceMainThread();
    EXPECT_EQ(mixer->handled, std::vector<int>{1});
    registry.StopAllWorkers();
    EXPECT_TRUE(mixer->Finished());
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Ends its thread after one pass, recording where it ran and how many pools
// its thread had by then.
class StartRecordingWorker : public WorkerJob {
public:
    // Replaces the whole run loop, so the thread ends without a stop request. The latch is counted
    // down last, which makes ranOn and poolsAtRun readable for whoever returns from ran.wait().
    void Run() override {
        ranOn = std::this_thread::get_id();
        BlockPoolTable* table = ThreadBlockPools();
        poolsAtRun = table != nullptr ? table->poolCount.load() : 0;
        std::lock_guard<std::mutex> lock(*eventsMutex);
        events->push_back("job");
        ran.count_down();
    }

    // Both pointers must be set before the thread starts, since Run uses them unchecked; the
    // fixture's Start does so.
    std::vector<std::string>* events = nullptr;
    std::mutex* eventsMutex = nullptr;
    std::thread::id ranOn;
    uint32_t poolsAtRun = 0;
    std::latch ran{1};
};

// Callbacks and jobs write into the fixture from worker threads, so each test stops its workers
// before its body ends. One mutex guards both lists.
struct StartCallbackFixture : ::testing::Test {
    SharedRef<StartRecordingWorker> Start(const char* name) {
        // A fresh worker for each start, because the ran latch can open only once.
        SharedRef<StartRecordingWorker> worker = MakeShared<StartRecordingWorker>();
        worker->events = &events;
        worker->eventsMutex = &mutex;
        EXPECT_TRUE(StartNamedWorkerThread(registry, name, worker));
        return worker;
    }
    ThreadRegistry::StartCallback Recorder(std::string tag) {
        // The tag is captured by value, as the parameter is gone when the callback runs. Tag "a"
        // on a thread named MixerWorker records "a:MixerWorker".
        return [this, tag](WorkerJob& job) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(tag + ":" + job.Name().CStr());
            callbackThreads.push_back(std::this_thread::get_id());
        };
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

    ThreadRegistry registry;
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::thread::id> callbackThreads;
};

TEST_F(StartCallbackFixture, RunOnTheNewThreadBeforeItsJobOncePerStartInTheOrderAdded) {
    EXPECT_TRUE(registry.AddStartCallback("MixerWorker", Recorder("a")));
    EXPECT_TRUE(registry.AddStartCallback("AssetWorkerThread", Recorder("other")));
    EXPECT_TRUE(registry.AddStartCallback("MixerWorker", Recorder("b")));
    EXPECT_EQ(registry.StartCallbackCount("MixerWorker"), 2u);
    EXPECT_EQ(registry.StartCallbackCount("AssetWorkerThread"), 1u);
    EXPECT_EQ(registry.StartCallbackCount("VorbisWorker"), 0u);

    SharedRef<StartRecordingWorker> first = Start("MixerWorker");
    // Stopping before the job has begun could keep it from running, so the job is awaited first.
    first->ran.wait();
    registry.StopAllWorkers();
    SharedRef<StartRecordingWorker> second = Start("MixerWorker");
    second->ran.wait();
    registry.StopAllWorkers();

    EXPECT_EQ(Events(), (std::vector<std::string>{"a:MixerWorker", "b:MixerWorker", "job", "a:MixerWorker",
                                                  "b:MixerWorker", "job"}));
    // Two callbacks in each of two starts: entries 0 and 1 belong to the first thread, 2 and 3 to
    // the second. The two threads are not compared with each other, since an id may be reused
    // after a join.
    ASSERT_EQ(callbackThreads.size(), 4u);
    EXPECT_EQ(callbackThreads[0], first->ranOn);
    EXPECT_EQ(callbackThreads[2], second->ranOn);
    EXPECT_NE(first->ranOn, std::this_thread::get_id());
}

// Names must match in full: neither a longer name that begins with the registered one nor a
// shorter one that it begins with sets off the callback.
TEST_F(StartCallbackFixture, ThreadsOfOtherNamesRunNoCallback) {
    registry.AddStartCallback("VorbisWorker", Recorder("v"));
    Start("VorbisWorker2")->ran.wait();
    Start("Vorbis")->ran.wait();
    registry.StopAllWorkers();
    EXPECT_EQ(Events(), (std::vector<std::string>{"job", "job"}));
}

TEST_F(StartCallbackFixture, ACallbackCanGiveTheThreadItsPoolSetBeforeTheDefaultPool) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools take the heap fall-back";
#endif
    registry.AddStartCallback("AssetWorkerThread",
                              [](WorkerJob&) { CreateStartUpBlockPools(BlockPoolSet::kAssetWorker); });
    SharedRef<StartRecordingWorker> asset = Start("AssetWorkerThread");
    // Runs beside the first worker without a callback, to show that the pools created there belong
    // to that one thread.
    SharedRef<StartRecordingWorker> plain = Start("Kx9WorkerThread");
    asset->ran.wait();
    plain->ran.wait();
    registry.StopAllWorkers();
    EXPECT_EQ(asset->poolsAtRun, 5u) << "the 256-byte pool and the four asset-worker pools";
    EXPECT_EQ(plain->poolsAtRun, 1u) << "only the default 256-byte pool";
}

TEST_F(StartCallbackFixture, AFailingCallbackKeepsTheJobFromRunningAndTheThreadIsReaped) {
    registry.AddStartCallback("Kx9WorkerThread", [](WorkerJob&) { throw std::runtime_error("no pools"); });
    FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    Logger::Instance().SetOutput(capture);
    SharedRef<StartRecordingWorker> worker = Start("Kx9WorkerThread");
    // The ran latch is not awaited, because the job never runs and would never open it. Joining
    // the thread instead ensures that the failure line has been written before the output is
    // switched back.
    registry.StopAllWorkers();
    Logger::Instance().SetOutput(nullptr);
    std::rewind(capture);
    char text[256] = {};
    size_t n = std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);

    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(worker->Finished());
    EXPECT_NE(std::string(text, n).find("\"Kx9WorkerThread\" failed: no pools"), std::string::npos)
        << std::string(text, n);
    registry.ServiceMainThread();
    EXPECT_EQ(registry.RunningWorkerCount(), 0u);
}

}  // namespace
}  // namespace kel
