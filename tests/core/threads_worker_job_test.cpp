// Worker jobs: the inbox, the tick schedule (on a hand-driven clock, so no
// test sleeps), the handling of exceptions and of stop requests.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/memory/weak_ref.h"
#include "core/threads/thread_registry.h"
#include "core/threads/worker_job.h"
#include "threads_test_support.h"

namespace kel {
namespace {

using testing::ByteMessage;
using testing::RecordingErrorReporter;

// Runs the WorkerJob loop directly on the test's thread with a ManualClock, so tick times and wait
// deadlines can be compared exactly; the last tests use real threads for the inbox and for pooled
// buffers. A ScriptedWorker records each tick and message and then calls the test's script, which
// may enqueue, set the tick period, throw or request a stop. Run returns to the test after a stop
// request or an exception, so each script has to bring about one of them. Times are in
// nanoseconds.
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kStart = 1000000000000ull;  // 1,000 s after the clock's epoch

// Time moves only when the run loop waits with a deadline (to that deadline)
// or yields (by yieldStep). A wait without a deadline has nothing that could
// wake it in a one-thread test, so it fails the run.
class ManualClock final : public WorkerClock {
public:
    uint64_t NowNs() override { return now; }
    void Wait(std::condition_variable&, std::unique_lock<std::mutex>&) override {
        throw std::runtime_error("waited with nothing to wake the worker");
    }
    // Returns at once with the lock still held. A deadline already past is recorded but leaves the
    // time as it is, so the clock never runs backwards.
    void WaitUntil(std::condition_variable&, std::unique_lock<std::mutex>&, uint64_t deadlineNs) override {
        deadlines.push_back(deadlineNs);
        if (deadlineNs > now) now = deadlineNs;
    }
    void Yield() override {
        ++yields;
        now += yieldStep;
    }

    uint64_t now = kStart;
    // At 0 a yield is counted but time stands still.
    uint64_t yieldStep = 0;
    int yields = 0;
    std::vector<uint64_t> deadlines;
};

struct Event {
    char kind;  // 't' tick, 'm' message
    uint64_t at;
    float seconds;
    int value;
    // Leaves seconds out, so the expected lists can put 0 there; tests that care about the elapsed
    // time compare it separately with a float tolerance.
    bool operator==(const Event& o) const { return kind == o.kind && at == o.at && value == o.value; }
};

// Lets gtest print a mismatch readably, as an offset from kStart: a tick with value 1 at kStart +
// 5 * kMs prints as t@5ms(1).
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << "@" << (e.at - kStart) / kMs << "ms(" << e.value << ")";
}

// Records every tick and message, and runs the test's script on each.
class ScriptedWorker : public WorkerJob {
public:
    // The clock is not owned and must outlive the worker, so the tests declare it first. With a
    // null clock the worker keeps its default one and messages are stamped 0.
    explicit ScriptedWorker(ManualClock* clock) : clock_(clock) {
        if (clock != nullptr) SetClock(clock);
    }
    void Tick(uint64_t nowNs, float seconds) override {
        // Scripts see the ticks numbered from 0. The event is stored before the script runs, so a
        // tick or message whose script throws is still on record.
        int n = ticks++;
        events.push_back({'t', nowNs, seconds, n});
        if (onTick) onTick(*this, n);
    }
    void HandleMessage(ByteBuffer& message) override {
        int value = message.ReadU8();
        events.push_back({'m', clock_ != nullptr ? clock_->now : 0, 0.0f, value});
        if (onMessage) onMessage(*this, value);
    }

    std::vector<Event> events;
    int ticks = 0;
    std::function<void(ScriptedWorker&, int)> onTick;
    std::function<void(ScriptedWorker&, int)> onMessage;

private:
    ManualClock* clock_;
};

// The first tick comes without a wait, then one wait leads to each later tick: deadlines at 5 and
// 10 ms for ticks 1 and 2, and none after the stop.
TEST(WorkerJobTicks, PeriodFiveTicksAtOnceThenEveryFiveMilliseconds) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.SetTickPeriod(5);
    worker.onTick = [](ScriptedWorker& w, int n) {
        if (n == 2) w.RequestStop();
    };
    worker.Run();
    const std::vector<Event> expected = {
        {'t', kStart, 0, 0}, {'t', kStart + 5 * kMs, 0, 1}, {'t', kStart + 10 * kMs, 0, 2}};
    EXPECT_EQ(worker.events, expected);
    // The first tick counts from the clock's epoch: the last tick time starts at 0.
    EXPECT_FLOAT_EQ(worker.events[0].seconds, 1000.0f);
    EXPECT_FLOAT_EQ(worker.events[1].seconds, 0.005f);
    EXPECT_FLOAT_EQ(worker.events[2].seconds, 0.005f);
    EXPECT_EQ(clock.deadlines, (std::vector<uint64_t>{kStart + 5 * kMs, kStart + 10 * kMs}));
}

// Both messages are handled at kStart, before the clock moves. The single deadline shows that the
// loop waited only once the inbox was empty.
TEST(WorkerJobTicks, MessagesBetweenTicksDoNotWaitForTheTick) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.SetTickPeriod(5);
    worker.onTick = [](ScriptedWorker& w, int n) {
        if (n == 0) {
            w.Enqueue(ByteMessage(1));
            w.Enqueue(ByteMessage(2));
        } else {
            w.RequestStop();
        }
    };
    worker.Run();
    const std::vector<Event> expected = {
        {'t', kStart, 0, 0}, {'m', kStart, 0, 1}, {'m', kStart, 0, 2}, {'t', kStart + 5 * kMs, 0, 1}};
    EXPECT_EQ(worker.events, expected);
    EXPECT_EQ(clock.deadlines, (std::vector<uint64_t>{kStart + 5 * kMs}));
}

TEST(WorkerJobTicks, HandlerThatSetsAPeriodStartsTicking) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    // Queued before Run because no period is set yet: with an empty inbox the loop would wait
    // without a deadline, which ManualClock answers with an exception.
    worker.Enqueue(ByteMessage(7));
    worker.onMessage = [](ScriptedWorker& w, int) { w.SetTickPeriod(2); };
    worker.onTick = [](ScriptedWorker& w, int n) {
        if (n == 1) w.RequestStop();
    };
    worker.Run();
    const std::vector<Event> expected = {
        {'m', kStart, 0, 7}, {'t', kStart, 0, 0}, {'t', kStart + 2 * kMs, 0, 1}};
    EXPECT_EQ(worker.events, expected);
}

// Each pass yields before it ticks. With a yield worth 1 ms, the ticks fall at 1, 2 and 3 ms after
// kStart, with three yields and no timed wait.
TEST(WorkerJobTicks, PeriodZeroTicksEveryPassAndYields) {
    ManualClock clock;
    clock.yieldStep = kMs;
    ScriptedWorker worker(&clock);
    worker.SetTickPeriod(0);
    worker.onTick = [](ScriptedWorker& w, int n) {
        if (n == 2) w.RequestStop();
    };
    worker.Run();
    const std::vector<Event> expected = {
        {'t', kStart + kMs, 0, 0}, {'t', kStart + 2 * kMs, 0, 1}, {'t', kStart + 3 * kMs, 0, 2}};
    EXPECT_EQ(worker.events, expected);
    EXPECT_FLOAT_EQ(worker.events[1].seconds, 0.001f);
    EXPECT_EQ(clock.yields, 3);
    EXPECT_TRUE(clock.deadlines.empty());
}

TEST(WorkerJobInbox, MessagesBeforeTheStartAreHandledInOrderWithoutTicks) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    for (int v = 1; v <= 3; ++v) worker.Enqueue(ByteMessage(static_cast<uint8_t>(v)));
    EXPECT_EQ(worker.InboxSize(), 3u);
    worker.onMessage = [](ScriptedWorker& w, int v) {
        // Stops on the last message; otherwise the loop would go on to wait with no deadline.
        if (v == 3) w.RequestStop();
    };
    worker.Run();
    const std::vector<Event> expected = {{'m', kStart, 0, 1}, {'m', kStart, 0, 2}, {'m', kStart, 0, 3}};
    EXPECT_EQ(worker.events, expected);
    EXPECT_EQ(worker.InboxSize(), 0u);
}

// The null entry leaves the inbox without a call to HandleMessage, so 9 is the only event and the
// stop comes from it.
TEST(WorkerJobInbox, NullBufferIsTakenAndDropped) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.Enqueue(SharedRef<ByteBuffer>());
    worker.Enqueue(ByteMessage(9));
    worker.onMessage = [](ScriptedWorker& w, int) { w.RequestStop(); };
    worker.Run();
    const std::vector<Event> expected = {{'m', kStart, 0, 9}};
    EXPECT_EQ(worker.events, expected);
    EXPECT_EQ(worker.InboxSize(), 0u);
}

TEST(WorkerJobInbox, HandlerSeesTheBufferFromPositionZero) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    SharedRef<ByteBuffer> message = ByteMessage(5);
    // Puts the position past the only byte, so the handler can read 5 only if the loop rewinds the
    // buffer first.
    message->SetPosition(1);
    worker.Enqueue(message);
    worker.onMessage = [](ScriptedWorker& w, int) { w.RequestStop(); };
    worker.Run();
    ASSERT_EQ(worker.events.size(), 1u);
    EXPECT_EQ(worker.events[0].value, 5);
}

TEST(WorkerJobInbox, StopWhileMessagesWaitLeavesThemUnhandledForTheDestructor) {
    ManualClock clock;
    SharedRef<ByteBuffer> second = ByteMessage(2);
    {
        ScriptedWorker worker(&clock);
        worker.Enqueue(ByteMessage(1));
        worker.Enqueue(second);
        worker.Enqueue(ByteMessage(3));
        worker.onMessage = [](ScriptedWorker& w, int) { w.RequestStop(); };
        worker.Run();
        EXPECT_EQ(worker.events.size(), 1u);
        EXPECT_EQ(worker.InboxSize(), 2u);
        // One reference is the test's own, the other belongs to the message still waiting in the
        // inbox.
        EXPECT_EQ(second.UseCount(), 2);
    }
    EXPECT_EQ(second.UseCount(), 1) << "the destructor releases the waiting messages";
}

// The stop request is checked before a message is taken, so the queued message never reaches the
// handler.
TEST(WorkerJobInbox, RunWithStopAlreadySetReturnsAtOnce) {
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.Enqueue(ByteMessage(1));
    worker.RequestStop();
    worker.Run();
    EXPECT_TRUE(worker.events.empty());
    EXPECT_FALSE(worker.RunOnce()) << "Run clears the run-once flag on entry";
}

// An exception ends the current Run after it is reported, so three messages need three calls. The
// failed message has already left the inbox and is not tried again. A KelException and a standard
// exception reach different methods of the reporter.
TEST(WorkerJobErrors, ThrowingHandlerIsReportedAndTheNextRunGoesOn) {
    RecordingErrorReporter reporter;
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.onMessage = [](ScriptedWorker& w, int v) {
        if (v == 1) KEL_THROW("bad message %d", v);
        if (v == 2) throw std::runtime_error("bad message 2");
        w.RequestStop();
    };
    for (int v = 1; v <= 3; ++v) worker.Enqueue(ByteMessage(static_cast<uint8_t>(v)));
    worker.Run();  // ends after the report of message 1
    EXPECT_EQ(worker.events.size(), 1u);
    worker.Run();
    worker.Run();
    EXPECT_EQ(worker.events.size(), 3u);
    EXPECT_EQ(reporter.Kel(), std::vector<std::string>{"bad message 1"});
    EXPECT_EQ(reporter.Std(), std::vector<std::string>{"bad message 2"});
    EXPECT_EQ(worker.InboxSize(), 0u);
}

TEST(WorkerJobErrors, WithoutAReporterTheExceptionIsDropped) {
    // Holds only if no earlier test left a reporter installed; RecordingErrorReporter removes
    // itself in its destructor.
    ASSERT_EQ(CurrentErrorReporter(), nullptr);
    ManualClock clock;
    ScriptedWorker worker(&clock);
    worker.SetTickPeriod(1);
    worker.onTick = [](ScriptedWorker&, int) { KEL_THROW("tick failed"); };
    worker.Run();
    EXPECT_EQ(worker.ticks, 1);
    // Run came back because of the exception, not a stop, so a caller can tell the two apart and
    // run the job again.
    EXPECT_FALSE(worker.StopRequested());
}

// On real threads: producers enqueue while the worker sleeps on its condition
// variable; no message and no wake-up may be lost, and each producer's
// messages arrive in the order it sent them.
class CountingWorker : public WorkerJob {
public:
    // Must equal the number of messages sent, since each one counts the latch down once.
    explicit CountingWorker(int expected) : done(expected) {}
    void HandleMessage(ByteBuffer& message) override {
        int producer = message.ReadU8();
        int sequence = message.ReadU8();
        // The first byte is used as an index unchecked, so producers must be numbered 0 to 3. Only
        // the worker thread appends; the test reads after that thread has been joined.
        received[producer].push_back(sequence);
        done.count_down();
    }
    std::vector<int> received[4];
    std::latch done;
};

TEST(WorkerJobThreads, ConcurrentProducersKeepEachOnesOrder) {
    constexpr int kPerProducer = 200;
    ThreadRegistry registry;
    SharedRef<CountingWorker> worker = MakeShared<CountingWorker>(4 * kPerProducer);
    ASSERT_TRUE(StartNamedWorkerThread(registry, "CountingWorker", worker));
    std::thread producers[4];
    for (int p = 0; p < 4; ++p) {
        producers[p] = std::thread([&, p] {
            for (int s = 0; s < kPerProducer; ++s) {
                uint8_t bytes[2] = {static_cast<uint8_t>(p), static_cast<uint8_t>(s)};
                worker->Enqueue(MakeSharedBytes(bytes, 2));
            }
        });
    }
    for (auto& t : producers) t.join();
    // All 800 messages must be handled before the stop, because a stop leaves waiting messages
    // unhandled.
    worker->done.wait();
    registry.StopAllWorkers();
    for (int p = 0; p < 4; ++p) {
        ASSERT_EQ(worker->received[p].size(), static_cast<size_t>(kPerProducer)) << "producer " << p;
        for (int s = 0; s < kPerProducer; ++s) {
            // The sequence number travels as one byte, hence the remainder; with 200 messages per
            // producer it never wraps.
            ASSERT_EQ(worker->received[p][s], s % 256) << "producer " << p << " message " << s;
        }
    }
    EXPECT_TRUE(worker->Finished());
}

// Answers every message by posting the same buffer back to the main thread.
class ReturningWorker : public WorkerJob {
public:
    void HandleMessage(ByteBuffer& message) override {
        // Leaves the position past the one byte, so the main-thread handler gets the value only if
        // the buffer is rewound again before delivery.
        message.SetPosition(1);
        // HandleMessage gets a plain reference, while posting needs a shared one, so Hold must
        // have been called with this same buffer before it was enqueued.
        PostToMainThread(current_);
        handled.count_down();
    }
    void HandleMainThreadMessage(ByteBuffer& message) override { returned.push_back(message.ReadU8()); }
    // The message handles travel as shared references; the test keeps them here
    // until the worker has seen them.
    void Hold(SharedRef<ByteBuffer> message) { current_ = std::move(message); }

    std::latch handled{1};
    std::vector<int> returned;

private:
    SharedRef<ByteBuffer> current_;
};

// An empty type that gives this test a pool of its own, so its count is not moved by other users
// of ByteBuffer pools.
struct MessagePoolTag {};
using MessagePool = SharedObjectPool<ByteBuffer, 8, MessagePoolTag>;

TEST(WorkerJobThreads, PooledMessagesGoBackToTheirPool) {
    int32_t inUseBefore;
    {
        std::lock_guard<std::mutex> lock(MessagePool::Mutex());
        inUseBefore = MessagePool::Instance().Count();
    }
    WeakRef<ByteBuffer> seen;
    {
        // The inner scope ends the registry and the worker, and with them any reference they hold,
        // before the weak reference is checked.
        ThreadRegistry registry;
        SharedRef<ReturningWorker> worker = MakeShared<ReturningWorker>();
        ASSERT_TRUE(StartNamedWorkerThread(registry, "Kx9WorkerThread", worker));
        SharedRef<ByteBuffer> message = MakePooledShared<MessagePool>(uint64_t{1});
        ASSERT_TRUE(message);
        message->Data()[0] = 77;
        seen = message;
        // Comes before Enqueue, since the worker thread may read the held reference as soon as the
        // message is in its inbox.
        worker->Hold(message);
        worker->Enqueue(message);
        message.Reset();
        worker->handled.wait();
        // Allowed only after the wait: by then the worker has posted its copy and no longer reads
        // the held reference. Left in place, it would keep the buffer alive as long as the worker.
        worker->Hold(SharedRef<ByteBuffer>());
        registry.ServiceMainThread();
        EXPECT_EQ(worker->returned, std::vector<int>{77}) << "read from position 0 again";
        registry.StopAllWorkers();
    }
    EXPECT_TRUE(seen.Expired()) << "a message reference was kept";
    seen = WeakRef<ByteBuffer>();  // the slot is the control block: the weak count holds it
    std::lock_guard<std::mutex> lock(MessagePool::Mutex());
    EXPECT_EQ(MessagePool::Instance().Count(), inUseBefore);
}

}  // namespace
}  // namespace kel
