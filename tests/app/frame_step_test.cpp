// The frame driver against a manual clock: due ticks, the 100-tick cap, the
// frame-rate limits, tick-only mode, the main-thread queue, the order of the
// window-size and per-frame hooks, and the frame statistics.
#include "gl/frame_step.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kel {
namespace {

// Nanoseconds in a millisecond. The clock counts in nanoseconds, while RunFrame takes seconds as a
// float.
constexpr uint64_t kMs = 1000000;

// Time moves only when a test adds to now or the driver sleeps. A sleep lasts exactly what was
// asked, so the tests can compare gaps and sleep lengths for equality.
class ManualClock final : public FrameClockSource {
public:
    uint64_t NowNs() override { return now; }
    void SleepNs(uint64_t ns) override {
        sleeps.push_back(ns);
        now += ns;
    }
    // The start is not zero, and the statistics depend on it: they measure their first interval
    // from 0, so the first drawn frame counts as 1000 ms.
    uint64_t now = 1000 * kMs;
    std::vector<uint64_t> sleeps;
};

// Records ticks, draws and swaps. The first-frame, window-size and per-frame hooks keep their base
// versions, so order holds just 'd' and 'p' here.
class RecordingTarget final : public FrameTarget {
public:
    bool WindowHasFocus() override { return focus; }
    void TickClient(uint32_t tick, uint32_t, bool last) override {
        // Recorded before onTick runs, so a tick that throws still appears in the list.
        ticks.push_back(tick);
        if (last) lastFlags.push_back(tick);
        if (onTick) onTick(tick);
    }
    void Present() override {
        ++presents;
        order += 'p';
    }
    bool CanDraw() override { return canDraw; }
    void DrawFrame(float) override {
        ++draws;
        order += 'd';
    }

    bool focus = true;
    std::vector<uint32_t> ticks;
    std::vector<uint32_t> lastFlags;
    std::function<void(uint32_t)> onTick;
    int presents = 0;
    int draws = 0;
    bool canDraw = true;
    std::string order;
};

class FrameStepTest : public ::testing::Test {
protected:
    // A stepper starts in tick-only mode, which would leave the drawing tests with no draws or
    // swaps.
    FrameStepTest() { stepper.tickOnly = false; }
    // The clock and target must stay declared above the stepper: members are built in this order,
    // and the stepper is constructed from both.
    ManualClock clock;
    RecordingTarget target;
    FrameStepper stepper{clock, target};
};

TEST_F(FrameStepTest, RunsTheTicksThatAreDueAndFlagsTheLast) {
    stepper.RunFrame(0.0f);
    EXPECT_TRUE(target.ticks.empty()) << "no tick is due right after the clock starts";
    // A tick is due every 20 ms, so 60 ms makes ticks 1, 2 and 3 due. Only the third carries the
    // last flag.
    clock.now += 60 * kMs;
    stepper.RunFrame(0.06f);
    EXPECT_EQ(target.ticks, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(target.lastFlags, (std::vector<uint32_t>{3}));
    EXPECT_EQ(target.presents, 2);
    EXPECT_EQ(target.draws, 2);
}

TEST_F(FrameStepTest, AFrameIsShownAfterItIsDrawnAndCountedEvenWhenNotDrawn) {
    stepper.RunFrame(0.0f);
    EXPECT_EQ(target.order, "dp") << "the swap must show this frame, not the one before";
    target.canDraw = false;
    // Taken after one drawn frame, so the check below isolates what the undrawn frame adds.
    uint32_t frames = stepper.frameCount;
    stepper.RunFrame(0.0f);
    EXPECT_EQ(target.order, "dpp");
    EXPECT_EQ(stepper.frameCount, frames + 1);
}

TEST_F(FrameStepTest, AThreeSecondStallRunsOneHundredTicksAndDropsTheRest) {
    // Ticks are counted from the stepper's construction, not from its first frame, so this stall
    // is already owed: 3000 / 20 = 150 ticks, of which 100 run.
    clock.now += 3000 * kMs;
    stepper.RunFrame(3.0f);
    EXPECT_EQ(target.ticks.size(), 100u);
    stepper.RunFrame(0.0f);
    EXPECT_EQ(target.ticks.size(), 100u) << "the other 50 ticks are dropped";
    // One more period gives exactly one more tick. A backlog that was merely postponed would show
    // up here as further ticks.
    clock.now += 20 * kMs;
    stepper.RunFrame(0.02f);
    EXPECT_EQ(target.ticks.size(), 101u);
}

TEST_F(FrameStepTest, TheBetweenTicksCheckEndsTheFrameEarly) {
    // The check is asked after a tick has run, so even a constant false lets one of the five due
    // ticks through. Unlike the 100-tick cap, stopping this way keeps the other four owed, and
    // they run below without the clock moving.
    stepper.betweenTicks = [] { return false; };
    clock.now += 100 * kMs;
    stepper.RunFrame(0.1f);
    EXPECT_EQ(target.ticks.size(), 1u);
    stepper.betweenTicks = nullptr;
    stepper.RunFrame(0.0f);
    EXPECT_EQ(target.ticks.size(), 5u) << "the ticks left over run in the next frame";
}

TEST_F(FrameStepTest, ATickThatThrowsLeavesItsSuccessorsForTheNextFrame) {
    target.onTick = [](uint32_t tick) {
        if (tick == 2) throw std::runtime_error("tick 2");
    };
    clock.now += 100 * kMs;
    // The exception leaves RunFrame and reaches the caller, unlike one from a queued callable,
    // which goes to onQueuedError.
    EXPECT_THROW(stepper.RunFrame(0.1f), std::runtime_error);
    EXPECT_EQ(target.ticks, (std::vector<uint32_t>{1, 2}));
    target.onTick = nullptr;
    stepper.RunFrame(0.0f);
    // The failed tick was not counted: it is due again, then the rest.
    EXPECT_EQ(target.ticks, (std::vector<uint32_t>{1, 2, 2, 3, 4, 5}));
}

// Focus selects which of the two limits applies. A limit is in frames a second, and 0 turns it
// off.
struct LimitCase {
    bool focus;
    uint32_t foreground, background;
    uint64_t expectedGap;  // ns between frame starts, 0: none enforced
};

class FrameLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FrameLimitTest, FramesStartAtLeastOnePeriodApart) {
    const LimitCase& c = GetParam();
    ManualClock clock;
    RecordingTarget target;
    FrameStepper stepper(clock, target);
    stepper.tickOnly = false;
    target.focus = c.focus;
    stepper.foregroundLimit = c.foreground;
    stepper.backgroundLimit = c.background;
    stepper.RunFrame(0.0f);
    // lastFrameNs is stamped after the limiter's wait, so the difference of two stamps is the
    // enforced period and includes the sleep.
    uint64_t first = stepper.lastFrameNs;
    clock.now += 1 * kMs;
    stepper.RunFrame(0.0f);
    uint64_t gap = stepper.lastFrameNs - first;
    if (c.expectedGap == 0) {
        EXPECT_EQ(gap, 1 * kMs);
        EXPECT_TRUE(clock.sleeps.empty());
    } else {
        EXPECT_EQ(gap, c.expectedGap);
        ASSERT_EQ(clock.sleeps.size(), 1u);
        // The sleep covers just the rest of the period: at 60 frames a second, 16666666 - 1000000
        // = 15666666 ns. The single entry also shows that the first frame did not wait.
        EXPECT_EQ(clock.sleeps[0], c.expectedGap - 1 * kMs);
    }
}

// Periods are whole nanoseconds, rounded down: 1000000000 / 60 = 16666666. The last two cases set
// the limit not in use to a nonzero value, so applying the wrong one would cause a sleep.
INSTANTIATE_TEST_SUITE_P(FrameStep, FrameLimitTest,
                         ::testing::Values(LimitCase{true, 60, 10, 16666666},
                                           LimitCase{false, 60, 10, 100000000}, LimitCase{true, 0, 10, 0},
                                           LimitCase{false, 60, 0, 0}));

TEST_F(FrameStepTest, AFrameLateForItsPeriodDoesNotSleep) {
    stepper.foregroundLimit = 60;
    stepper.RunFrame(0.0f);
    // 20 ms is already longer than the 16.67 ms period, so nothing is left to wait for.
    clock.now += 20 * kMs;
    stepper.RunFrame(0.02f);
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(FrameStepTest, TickOnlyModeNeitherDrawsNorLimitsAndSleepsOneMsWhenIdle) {
    stepper.tickOnly = true;
    // A limit of 1 would ask for a full second between frames; the 1 ms sleep below shows it is
    // ignored.
    stepper.foregroundLimit = 1;
    stepper.RunFrame(0.0f);
    EXPECT_EQ(clock.sleeps, (std::vector<uint64_t>{1 * kMs}));
    // With the idle sleep, 41 ms have now passed, so two ticks are due. A frame that ran ticks
    // does not take the idle sleep.
    clock.now += 40 * kMs;
    clock.sleeps.clear();
    stepper.RunFrame(0.04f);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(target.presents, 0);
    EXPECT_EQ(target.draws, 0);
}

TEST_F(FrameStepTest, TickOnlyModeStopsAtTheTickThatLeavesIt) {
    stepper.tickOnly = true;
    // The mode is looked at again between ticks: 150 are due and the cap would allow 100, but the
    // frame ends after tick 2. It also stays undrawn, although the flag is already off by then.
    target.onTick = [&](uint32_t tick) {
        if (tick == 2) stepper.tickOnly = false;
    };
    clock.now += 3000 * kMs;
    stepper.RunFrame(3.0f);
    EXPECT_EQ(target.ticks.size(), 2u);
    EXPECT_EQ(target.draws, 0);
    stepper.RunFrame(0.0f);
    EXPECT_EQ(target.draws, 1) << "drawing starts with the next frame";
}

TEST(FrameStepQueue, AThrowingCallableRunsOnceAndIsReportedOnce) {
    ManualClock clock;
    RecordingTarget target;
    FrameStepper stepper(clock, target);
    std::vector<std::string> reports;
    stepper.onQueuedError = [&](const std::exception& e) { reports.push_back(e.what()); };
    int throwing = 0, plain = 0;
    // The throwing callable goes first to show that its failure does not keep the next one from
    // running. It leaves the queue despite the throw, so the second frame does not repeat it. The
    // stepper is still in tick-only mode, where the queue runs too.
    stepper.Queue().Post([&] {
        ++throwing;
        throw std::runtime_error("queued failure");
    });
    stepper.Queue().Post([&] { ++plain; });
    stepper.RunFrame(0.0f);
    stepper.RunFrame(0.0f);
    EXPECT_EQ(throwing, 1);
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(reports, (std::vector<std::string>{"queued failure"}));
    EXPECT_EQ(stepper.Queue().Size(), 0u);
}

TEST(FrameStepQueue, ACallablePostedWhileRunningRunsNextFrame) {
    ManualClock clock;
    RecordingTarget target;
    FrameStepper stepper(clock, target);
    int inner = 0;
    // A frame runs only what was queued when it began on the queue. Otherwise a callable that
    // posts itself again could keep one frame from ending.
    stepper.Queue().Post([&] { stepper.Queue().Post([&] { ++inner; }); });
    stepper.RunFrame(0.0f);
    EXPECT_EQ(inner, 0);
    stepper.RunFrame(0.0f);
    EXPECT_EQ(inner, 1);
}

TEST(FrameStepClock, StartsAndRestartsWithTheSmallestDelta) {
    FrameClock clock;
    clock.Update(5000 * kMs);
    EXPECT_DOUBLE_EQ(clock.frameDelta, 1e-6);
    EXPECT_FLOAT_EQ(clock.elapsed, 0.0f);
    EXPECT_EQ(clock.currentMs, 5000u);
    // The same time again would give a delta of zero; the clock reports its minimum of 1e-6 s
    // instead.
    clock.Update(5000 * kMs);
    EXPECT_DOUBLE_EQ(clock.frameDelta, 1e-6);
    clock.Update(5250 * kMs);
    EXPECT_DOUBLE_EQ(clock.frameDelta, 0.25);
    EXPECT_FLOAT_EQ(clock.elapsed, 0.25f);
    clock.Update(4000 * kMs);  // backwards: start again
    EXPECT_DOUBLE_EQ(clock.frameDelta, 1e-6);
    EXPECT_FLOAT_EQ(clock.elapsed, 0.0f);
    EXPECT_EQ(clock.startNs, 4000 * kMs);
}

TEST_F(FrameStepTest, SixteenFramesTwentyMsApartGiveFiftyFramesAndTicksASecond) {
    for (int i = 0; i < 16; ++i) {
        // The first frame runs at the clock's starting time, so the sixteen frames make one
        // interval of 1000 ms and fifteen of 20 ms.
        if (i > 0) clock.now += 20 * kMs;
        stepper.RunFrame(0.02f);
    }
    const FrameStats& stats = stepper.stats;
    // The first interval ran from 0 and has left the ring of 15.
    EXPECT_FLOAT_EQ(stats.framesPerSecond, 50.0f);
    // The first frame ran no tick and has left the ring as well: 15 ticks in 300 ms are 50 a
    // second.
    EXPECT_FLOAT_EQ(stats.tickRate, 50.0f);
    EXPECT_EQ(stats.bestRate, 50u);
    EXPECT_EQ(stats.worstRate, 0u) << "the worst rate waits for the overlay's reset";
    EXPECT_EQ(stats.runningCount, 16u);
    // (1000 + 15 x 20) / 16 ms = 81.25 ms; the first interval is the clock's own time.
    EXPECT_NEAR(stats.runningMeanMs, 81.25f, 0.01f);
    // The mean is cut to whole milliseconds before an integer division, which gives 12.
    EXPECT_EQ(stats.meanRate, 1000 / 81);
    // Sixteen writes into fifteen slots: the last one overwrote slot 0, so slot 1 is next.
    EXPECT_EQ(stats.intervalIndex, 1u);
    EXPECT_EQ(stats.frameInterval, 20 * kMs);

    // frameCount still rises for such a frame, but these statistics cover drawn frames only.
    target.canDraw = false;
    clock.now += 20 * kMs;
    stepper.RunFrame(0.02f);
    EXPECT_EQ(stats.runningCount, 16u) << "a frame not drawn is not counted";
}

// The overlay's sample window: a new size starts filled with the current
// figures, so the rate shown does not jump, and later frames wrap at it.
TEST_F(FrameStepTest, ResizingTheSampleWindowKeepsTheRateAndTheTickMean) {
    for (int i = 0; i < 16; ++i) {
        if (i > 0) clock.now += 20 * kMs;
        stepper.RunFrame(0.02f);
    }
    FrameStats& stats = stepper.stats;
    ASSERT_FLOAT_EQ(stats.framesPerSecond, 50.0f);
    stats.averageWorkMs = 4.0f;
    stats.ResizeSamples(4);
    // Four values to match the window just set. Their mean of 1.5 is no whole number, so the
    // refill must alternate 1 and 2: six slots then sum to 9, where repeating one rounded value
    // would give 6 or 12.
    stats.ticksRing = {1, 2, 1, 2};  // 1.5 a frame
    stats.ResizeSamples(6);
    EXPECT_EQ(stats.sampleCount, 6u);
    EXPECT_EQ(stats.intervalRing, std::vector<uint64_t>(6, 20 * kMs));
    EXPECT_EQ(stats.workRing, std::vector<uint64_t>(6, 4 * kMs));
    EXPECT_EQ(stats.ticksRing, (std::vector<uint32_t>{1, 2, 1, 2, 1, 2})) << "the fractions are carried";
    EXPECT_EQ(stats.intervalIndex, 0u);
    EXPECT_EQ(stats.ticksIndex, 0u);
    // The sixth frame replaces the last prefilled slot and the seventh returns to slot 0, leaving
    // 6 frames in 240 ms, or 25 a second.
    for (int i = 0; i < 7; ++i) {
        clock.now += 40 * kMs;
        stepper.RunFrame(0.04f);
    }
    EXPECT_EQ(stats.intervalIndex, 1u) << "seven frames wrap a window of six";
    EXPECT_FLOAT_EQ(stats.framesPerSecond, 25.0f) << "the whole window is the new frames";
    stats.ResizeSamples(0);
    EXPECT_EQ(stats.sampleCount, 1u) << "never an empty window";

    stats.ResetRates();
    // The worst rate restarts at the largest 32-bit signed value, so any real rate is lower and
    // replaces it. From its initial 0 no frame could lower it.
    EXPECT_EQ(stats.worstRate, 2147483647u);
    EXPECT_EQ(stats.bestRate, 0u);
    EXPECT_EQ(stats.meanRate, 0);
    EXPECT_EQ(stats.runningCount, 0u);
    clock.now += 40 * kMs;
    stepper.RunFrame(0.04f);
    EXPECT_EQ(stats.worstRate, 25u) << "the next frame lowers the worst";
}

// Records the order of every hook the frame driver calls.
class HookTarget final : public FrameTarget {
public:
    bool WindowHasFocus() override { return true; }
    void TickClient(uint32_t, uint32_t, bool) override { order += 't'; }
    void Present() override { order += 'p'; }
    void DrawFrame(float) override { order += 'd'; }
    void OnFirstFrame() override { order += 'f'; }
    void SyncWindowSize() override { order += 's'; }
    void RunPerFrameObjects() override { order += 'o'; }
    std::string order;
};

TEST(FrameStepHooks, TheWindowSizeIsTakenBeforeTheTicksAndPerFrameObjectsRunAfterTheSwap) {
    ManualClock clock;
    HookTarget target;
    FrameStepper stepper{clock, target};
    // Posted before the first frame to place the queue after the window-size hook.
    stepper.Queue().Post([&] { target.order += 'q'; });
    stepper.RunFrame(0.0f);  // tick-only: the first-frame work and the queue
    EXPECT_EQ(target.order, "fsq");
    stepper.tickOnly = false;
    target.order.clear();
    // One period, so a single 't'. The 'f' and 'q' do not return: the first-frame work is done and
    // the queue is empty.
    clock.now += 20 * kMs;
    stepper.RunFrame(0.02f);
    EXPECT_EQ(target.order, "stdpo");
}

}  // namespace
}  // namespace kel
