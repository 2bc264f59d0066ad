// Decode tasks on the thread pool: their future answers what the decode
// returned, failed when it threw, and failed, without an exception, when the
// pool dropped the task on its way down.
#include "asset/decode_task.h"

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>

#include "asset/asset_test_support.h"
#include "core/threads/thread_pool.h"
#include "core/threads_test_support.h"

namespace kel {
namespace {

TEST(DecodeTask, AnswersWhatTheDecodeReturnedOrFailedWhenItThrew) {
    testing::RecordingErrorReporter reporter;
    ThreadPool pool(2);
    auto ready = SubmitDecodeTask(pool, [] { return LoadStatus::kReady; });
    auto notYet = SubmitDecodeTask(pool, [] { return LoadStatus::kNotYet; });
    auto threw = SubmitDecodeTask(pool, []() -> LoadStatus { throw std::runtime_error("bad png"); });
    EXPECT_EQ(ready.get(), LoadStatus::kReady);
    EXPECT_EQ(notYet.get(), LoadStatus::kNotYet);
    EXPECT_EQ(threw.get(), LoadStatus::kFailed);
    ASSERT_EQ(reporter.Std().size(), 1u);
    EXPECT_EQ(reporter.Std()[0], "bad png");
}

TEST(DecodeTask, ATaskDroppedByAStoppingPoolStillAnswers) {
    testing::Gate gate;
    std::latch started(1);
    std::future<LoadStatus> late;
    std::atomic<bool> ran{false};
    auto pool = std::make_unique<ThreadPool>(1);
    ThreadPool* raw = pool.get();
    auto first = SubmitDecodeTask(*raw, [&] {
        started.count_down();
        gate.Wait();
        late = SubmitDecodeTask(*raw, [&] {
            ran = true;
            return LoadStatus::kReady;
        });
        return LoadStatus::kReady;
    });
    started.wait();
    // The pool's destructor sets its stop flag and then joins the held
    // worker; once Queue refuses, the worker's submission meets the stop.
    std::thread destroyer([&] { pool.reset(); });
    for (;;) {
        NamedTask probe;
        std::function<void()> body = [] {};
        MakeNamedTask(probe, body, "", 1);
        if (!raw->Queue(0, std::move(probe))) break;
        std::this_thread::yield();
    }
    gate.Open();
    destroyer.join();
    EXPECT_EQ(first.get(), LoadStatus::kReady);
    ASSERT_TRUE(late.valid());
    ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "nothing may wait for ever";
    EXPECT_EQ(late.get(), LoadStatus::kFailed);
    EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace kel
