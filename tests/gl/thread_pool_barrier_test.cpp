// The shutdown barrier: every registered resource lets go of its GL objects
// first, then the call returns only once each pool worker has run what was
// queued on it before; without a pool it returns at once.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/threads/thread_pool.h"
#include "gl/device/gl_device.h"
#include "gl/resources/gl_resource.h"
#include "gl/thread_pool_barrier.h"

namespace kel {
namespace {

// Ordered record of what happened, written from several threads.
class Log {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> hold(mutex_);
        entries_.push_back(what);
    }
    std::vector<std::string> Entries() {
        std::lock_guard<std::mutex> hold(mutex_);
        return entries_;
    }
    std::string Joined() {
        std::string all;
        for (const std::string& e : Entries()) all += e + " ";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

class LoggingResource : public GlResource {
public:
    LoggingResource(GlResourceCategory category, std::string name, Log& log)
        : GlResource(category), name_(std::move(name)), log_(log) {}
    void ReleaseGlObjects() override {
        log_.Add("release " + name_);
        if (onRelease) onRelease();
    }
    std::function<void()> onRelease;

private:
    std::string name_;
    Log& log_;
};

TEST(ThreadPoolBarrier, WithoutAPoolReleasesEveryResourceInCategoryOrderAndReturns) {
    GlDevice device;
    Log log;
    LoggingResource c3(3, "c3", log), c0(0, "c0", log), c1a(1, "c1a", log), c1b(1, "c1b", log);
    DestroyThreadPoolRenderContexts(device, nullptr);
    EXPECT_EQ(log.Joined(), "release c0 release c1a release c1b release c3 ");
}

TEST(ThreadPoolBarrier, WaitsForTheTasksQueuedOnEveryWorker) {
    GlDevice device;
    Log log;
    ThreadPool pool(2);
    std::latch go(1);
    // One pinned task ahead of the barrier on each worker, held until the
    // barrier call is under way.
    std::vector<std::future<void>> busy;
    for (unsigned w = 0; w < pool.WorkerCount(); ++w)
        busy.push_back(pool.SubmitTo(
            w,
            [&, w] {
                go.wait();
                log.Add("task " + std::to_string(w) + " done");
            },
            "busy", false));
    LoggingResource resource(1, "resource", log);
    std::latch releasing(1);
    resource.onRelease = [&] { releasing.count_down(); };

    std::thread caller([&] {
        DestroyThreadPoolRenderContexts(device, &pool);
        log.Add("returned");
    });
    releasing.wait();
    go.count_down();
    caller.join();

    const std::vector<std::string> entries = log.Entries();
    ASSERT_EQ(entries.size(), 4u) << log.Joined();
    EXPECT_EQ(entries.front(), "release resource") << log.Joined();
    EXPECT_EQ(entries.back(), "returned")
        << "the barrier returned before a worker's earlier task: " << log.Joined();
    for (std::future<void>& f : busy) f.get();
}

TEST(ThreadPoolBarrier, OneWorkerLongTaskHoldsTheCallerBack) {
    GlDevice device;
    ThreadPool pool(1);
    std::latch go(1);
    std::atomic<bool> longTaskDone{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> returnedBeforeTaskEnded{false};
    auto task = pool.SubmitTo(
        0,
        [&] {
            go.wait();
            // The caller is blocked on us; it must not have come back yet.
            if (returned.load()) returnedBeforeTaskEnded = true;
            longTaskDone = true;
        },
        "long", true);
    Log log;
    LoggingResource resource(0, "r", log);
    std::latch releasing(1);
    resource.onRelease = [&] { releasing.count_down(); };
    std::thread caller([&] {
        DestroyThreadPoolRenderContexts(device, &pool);
        returned = true;
        EXPECT_TRUE(longTaskDone.load()) << "returned while the long task was still running";
    });
    releasing.wait();
    go.count_down();
    caller.join();
    task.get();
    EXPECT_FALSE(returnedBeforeTaskEnded.load());
}

}  // namespace
}  // namespace kel
