// The frame driver and the process-wide frame clock.
#include "gl/frame_step.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace kel {

namespace {

// Drives the main loop one pass at a time: queued calls first, then the ticks that are due, then
// drawing, presenting and the per-frame objects. Time comes through a FrameClockSource; due ticks
// are counted from a fixed origin, while frames are paced by the focus-dependent limit. Each drawn
// frame updates the shared FrameClock and feeds FrameStats, which averages over rings of recent
// samples. In tick-only mode a pass ends after the ticks. The queue is guarded by a mutex, so
// other threads can post to it.
class SteadyFrameClock final : public FrameClockSource {
public:
    uint64_t NowNs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    // Splits the time because nanosleep wants less than a full second in its second field:
    // 2500000000 becomes 2 s and 500000000 ns. A signal may cut the sleep short, and it then goes
    // on with the remainder.
    void SleepNs(uint64_t ns) override {
        timespec want{static_cast<time_t>(ns / 1000000000u), static_cast<long>(ns % 1000000000u)};
        timespec rest{};
        while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
    }
};

}  // namespace

FrameClockSource& FrameClockSource::Steady() {
    static SteadyFrameClock clock;
    return clock;
}

FrameClock& FrameClock::Instance() {
    static FrameClock clock;
    return clock;
}

void FrameClock::Update(uint64_t nowNs) {
    if (currentMs != 0 && nowNs >= lastUpdateNs) {
        // Two updates at the same instant give a microsecond rather than zero, so the delta stays
        // positive.
        frameDelta = nowNs == lastUpdateNs ? 1e-6 : static_cast<double>(nowNs - lastUpdateNs) * 1e-9;
        lastUpdateNs = nowNs;
        currentMs = nowNs / 1000000u;
        elapsed = static_cast<float>(static_cast<double>(nowNs - startNs) * 1e-9);
        return;
    }
    // First call, or the clock went backwards: start again.
    lastUpdateNs = startNs = nowNs;
    currentMs = nowNs / 1000000u;
    frameDelta = 1e-6;
    elapsed = 0.0f;
}

void MainThreadQueue::Post(std::function<void()> callable) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(callable));
}

void MainThreadQueue::DropAll() {
    // Declared outside the locked block so that the callables are destroyed after the mutex is
    // released. One whose destructor posts again would otherwise lock the same mutex twice.
    std::list<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queue_);
    }
}

void MainThreadQueue::RunAll(const std::function<void(const std::exception&)>& onError) {
    // Taken out before running: a callable may post again, and one that
    // throws must not stay linked to run again next frame.
    std::list<std::function<void()>> taken;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken.swap(queue_);
    }
    // Calls posted meanwhile go to `queue_` and wait for the next RunAll. Each callable has its
    // own try, so one failure does not stop the rest; `onError` itself must not throw, or the
    // calls still in `taken` are lost.
    while (!taken.empty()) {
        std::function<void()> callable = std::move(taken.front());
        taken.pop_front();
        try {
            if (callable) callable();
        } catch (const std::exception& e) {
            if (onError) onError(e);
        } catch (...) {
            if (onError)
                onError(std::runtime_error("queued main-thread call threw a non-standard exception"));
        }
    }
}

size_t MainThreadQueue::Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

FrameStepper::FrameStepper(FrameClockSource& clock, FrameTarget& target) : clock_(clock), target_(target) {
    RestartTickClock();
}

void FrameStepper::RestartTickClock() {
    // One tick length in the past with one tick done: nothing is due yet.
    clockOriginMs = static_cast<int64_t>(clock_.NowNs() / 1000000u) - tickLength;
    // With 50 ms ticks restarted at 1000 ms the origin is 950: at 1000 the sum is 50 / 50 - 1 = 0
    // ticks, at 1050 it is 100 / 50 - 1 = 1.
    ticksDone = 1;
}

// Counts from the origin rather than from the last frame, so leftover milliseconds add up instead
// of being lost. RunTicks advances `ticksDone`; a clock behind the schedule gives 0.
uint32_t FrameStepper::TicksDue(uint64_t nowNs) {
    assert(tickLength != 0);
    int64_t sinceOrigin = static_cast<int64_t>(nowNs / 1000000u) - clockOriginMs;
    int64_t due = sinceOrigin / static_cast<int64_t>(tickLength) - static_cast<int64_t>(ticksDone);
    if (due <= 0) return 0;
    if (due > kMaxTicksPerFrame) {
        // The backlog beyond the cap is dropped, not carried to later frames.
        ticksDone += static_cast<uint32_t>(due - kMaxTicksPerFrame);
        due = kMaxTicksPerFrame;
    }
    return static_cast<uint32_t>(due);
}

void FrameStepper::RunTicks(uint32_t due, bool stopWhenModeLeft) {
    for (uint32_t i = 0; i < due; ++i) {
        // Asked before every tick but the first. Ticks skipped here or below are not added to
        // `ticksDone`, so they are due again next frame.
        if (i != 0 && betweenTicks && !betweenTicks()) break;
        target_.TickClient(tickCount, frameCount, i + 1 == due);
        ++tickCount;
        ++ticksDone;
        ++ticksThisFrame;
        if (stopWhenModeLeft && !tickOnly) break;
    }
}

void FrameStepper::RunFrame(float seconds) {
    if (!firstFrameDone) {
        target_.OnFirstFrame();
        target_.SyncWindowSize();
        firstFrameDone = true;
    }
    ++loopCount;
    queue_.RunAll(onQueuedError);

    if (tickOnly) {
        uint32_t due = TicksDue(clock_.NowNs());
        if (due == 0) {
            // Nothing is due, so a millisecond's sleep keeps the loop from spinning.
            clock_.SleepNs(1000000);
            return;
        }
        RunTicks(due, true);
        return;
    }

    uint32_t limit = target_.WindowHasFocus() ? foregroundLimit : backgroundLimit;
    uint64_t now = clock_.NowNs();
    uint64_t frameStart = now;
    // A limit of 0 means no pacing. A limit of 60 gives a period of 16666666 ns.
    if (limit != 0) {
        uint64_t period = 1000000000u / limit;
        if (lastFrameNs != 0 && now - lastFrameNs < period) {
            clock_.SleepNs(lastFrameNs + period - now);
            // The planned start is kept, not the wake-up time, so oversleeping does not add up.
            // With a 10 ms period, a last start at 1000 ms and now at 1004 ms, it sleeps 6 ms and
            // records 1010 even when it wakes at 1011.
            frameStart = lastFrameNs + period;
        }
    }
    lastFrameNs = frameStart;

    // The ticks see the window's size as it is now.
    target_.SyncWindowSize();
    RunTicks(TicksDue(frameStart), false);

    if (target_.CanDraw()) {
        FrameClock& frameClock = FrameClock::Instance();
        frameClock.Update(clock_.NowNs());
        stats.previousFrameStart = stats.frameStart;
        stats.frameStart = frameClock.lastUpdateNs;
        stats.frameInterval = stats.frameStart - stats.previousFrameStart;
        target_.DrawFrame(seconds);
        stats.frameEnd = clock_.NowNs();
        stats.frameWork = stats.frameEnd - stats.frameStart;
        // Ticks of frames that were not drawn count with the next drawn one.
        stats.Update(ticksThisFrame);
        ticksThisFrame = 0;
    }
    target_.Present();
    // Counted whether or not the frame was drawn or shown.
    ++frameCount;
    target_.RunPerFrameObjects();
}

void FrameStats::Update(uint32_t ticks) {
    intervalRing[intervalIndex] = frameInterval;
    workRing[intervalIndex] = frameWork;
    intervalIndex = (intervalIndex + 1) % sampleCount;
    uint64_t intervalSum = 0;
    uint64_t workSum = 0;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        intervalSum += intervalRing[i];
        workSum += workRing[i];
    }
    const float averageInterval = static_cast<float>(intervalSum / sampleCount);
    averageWorkMs = static_cast<float>(workSum / sampleCount) * 0.000001f;
    if (averageInterval >= 1.0f) {
        framesPerSecond = 1e9f / averageInterval;
        if (framesPerSecond > static_cast<float>(bestRate)) bestRate = static_cast<uint32_t>(framesPerSecond);
        if (static_cast<float>(worstRate) > framesPerSecond)
            worstRate = static_cast<uint32_t>(framesPerSecond);
    } else if (worstRate > bestRate) {
        bestRate = worstRate = static_cast<uint32_t>(framesPerSecond);
    }
    // Whole milliseconds: the mean is what the overlay shows, not a timer.
    const float intervalMs = static_cast<float>(frameInterval / 1000000u);
    // A running mean without stored samples: a mean of 10 over 3 frames and a new 14 give (14 +
    // 30) / 4 = 11.
    runningMeanMs = (intervalMs + runningMeanMs * static_cast<float>(runningCount)) /
                    static_cast<float>(runningCount + 1);
    ++runningCount;
    // Integer division: a mean of 16.7 ms gives 1000 / 16 = 62. The check also keeps the divisor
    // from being 0.
    if (runningMeanMs >= 1.0f) meanRate = 1000 / static_cast<int32_t>(runningMeanMs);

    ticksRing[ticksIndex] = ticks;
    ticksIndex = (ticksIndex + 1) % sampleCount;
    uint64_t tickSum = 0;
    for (uint32_t t : ticksRing) tickSum += t;
    // No tick in the whole ring: the interval per tick is unbounded.
    if (tickSum == 0) {
        if (intervalSum != 0) tickRate = 0.0f;
        return;
    }
    const float perTick = static_cast<float>(intervalSum) / static_cast<float>(tickSum);
    if (perTick >= 1.0f) tickRate = 1e9f / perTick;
}

void FrameStats::ResizeSamples(uint32_t n) {
    // At least one sample, since the sums are divided by the count and the indices wrap by it.
    n = std::max<uint32_t>(n, 1);
    const uint64_t interval = framesPerSecond > 0.0f ? static_cast<uint64_t>(1e9f / framesPerSecond) : 0;
    const auto work = static_cast<uint64_t>(1e6f * averageWorkMs);
    uint64_t tickSum = 0;
    // The old tick mean has to be taken before the ring is overwritten and `sampleCount` changes.
    for (uint32_t t : ticksRing) tickSum += t;
    const float meanTicks = static_cast<float>(tickSum) / static_cast<float>(sampleCount);
    intervalRing.assign(n, interval);
    workRing.assign(n, work);
    // Carry the fractions so that the new ring keeps the old tick mean.
    ticksRing.assign(n, 0);
    float carried = 0.0f;
    for (uint32_t& entry : ticksRing) {
        // A mean of 0.5 over four entries gives 0, 1, 0, 1, whose sum is again 2.
        carried += meanTicks;
        entry = static_cast<uint32_t>(carried);
        carried -= static_cast<float>(entry);
    }
    intervalIndex = 0;
    ticksIndex = 0;
    sampleCount = n;
}

void FrameStats::ResetRates() {
    meanRate = 0;
    // Starts at the top, with the best at 0, so that the first measured rate replaces both.
    worstRate = 2147483647u;
    bestRate = 0;
    runningMeanMs = 0.0f;
    runningCount = 0;
}

}  // namespace kel
