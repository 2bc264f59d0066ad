// The frame driver: one call per main-loop pass runs the callables queued for
// the main thread, waits out the frame-rate limit, runs the fixed 20 ms ticks
// that are due (at most 100), draws one frame and shows it. The clock and
// the frame's work come through interfaces so that a stall can be replayed.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

namespace kel {

// Steady-clock time and sleeping, replaced by a manual clock in tests.
class FrameClockSource {
public:
    virtual ~FrameClockSource() = default;
    virtual uint64_t NowNs() = 0;
    virtual void SleepNs(uint64_t ns) = 0;
    // The real steady clock and nanosleep.
    static FrameClockSource& Steady();
};

// The process-wide frame clock. Main thread only, written without locks.
class FrameClock {
public:
    static FrameClock& Instance();
    void Update(uint64_t nowNs);

    uint64_t lastUpdateNs = 0;
    uint64_t startNs = 0;
    double frameDelta = 0.0;
    uint64_t currentMs = 0;  // 0: not started
    float elapsed = 0.0f;
};

// Callables other threads hand to the main thread.
// Threads: Post from any thread; RunAll on the main thread only.
class MainThreadQueue {
public:
    void Post(std::function<void()> callable);
    // Runs every queued callable once, in posting order. A callable that
    // throws is dropped like the others and its exception goes to `onError`
    // once; the rest still run.
    void RunAll(const std::function<void(const std::exception&)>& onError);
    // Drops every queued callable without running it.
    void DropAll();
    size_t Size();

private:
    std::mutex mutex_;
    std::list<std::function<void()>> queue_;
};

// The work one frame drives. Main thread only.
class FrameTarget {
public:
    virtual ~FrameTarget() = default;
    virtual bool WindowHasFocus() = 0;
    virtual void TickClient(uint32_t tick, uint32_t frame, bool lastTickOfFrame) = 0;
    virtual void Present() = 0;
    virtual bool CanDraw() { return true; }
    virtual void DrawFrame(float seconds) = 0;
    // Once, before the first frame's queued calls.
    virtual void OnFirstFrame() {}
    // Gives the main context the window's current size when it changed.
    virtual void SyncWindowSize() {}
    // After the frame is shown: the objects that want a call every frame.
    virtual void RunPerFrameObjects() {}
};

// The timings of the last drawn frames, for the frame-rate overlay and the
// ping report. Main thread only.
struct FrameStats {
    static constexpr uint32_t kDefaultSamples = 15;

    // Counts one drawn frame whose interval and work are already stored,
    // with the ticks run since the previous drawn frame.
    void Update(uint32_t ticks);
    // A sample window of n frames (at least 1), filled with the current rate
    // and work so that the shown figures do not jump; ticks keep their mean.
    void ResizeSamples(uint32_t n);
    // The rates since the last reset start again (the overlay's reset).
    void ResetRates();

    uint32_t sampleCount = kDefaultSamples;
    std::vector<uint64_t> intervalRing = std::vector<uint64_t>(kDefaultSamples);  // ns between frame starts
    std::vector<uint64_t> workRing = std::vector<uint64_t>(kDefaultSamples);      // ns of update and draw
    std::vector<uint32_t> ticksRing = std::vector<uint32_t>(kDefaultSamples);
    uint32_t intervalIndex = 0;
    uint32_t ticksIndex = 0;
    uint64_t frameStart = 0;
    uint64_t previousFrameStart = 0;
    uint64_t frameInterval = 0;
    uint64_t frameEnd = 0;
    uint64_t frameWork = 0;
    float framesPerSecond = 0.0f;
    float tickRate = 0.0f;
    int32_t meanRate = 0;
    uint32_t bestRate = 0;
    uint32_t worstRate = 0;
    float runningMeanMs = 0.0f;
    uint32_t runningCount = 0;
    float averageWorkMs = 0.0f;
};

// Main thread only; its fields are those the rest of the program sets.
class FrameStepper {
public:
    static constexpr uint32_t kMaxTicksPerFrame = 100;

    FrameStepper(FrameClockSource& clock, FrameTarget& target);

    // Restarts the tick clock so that no tick is due yet.
    void RestartTickClock();
    // The time of the clock the frames run on.
    uint64_t ClockNowNs() { return clock_.NowNs(); }
    // One frame; exceptions of the ticks and the drawing leave it, the ticks
    // not yet run stay due for the next frame.
    void RunFrame(float seconds);

    MainThreadQueue& Queue() { return queue_; }

    uint32_t tickLength = 20;
    uint32_t tickCount = 1;
    uint32_t ticksDone = 1;
    uint32_t frameCount = 1;
    int64_t clockOriginMs = 0;
    uint64_t lastFrameNs = 0;
    uint64_t loopCount = 0;
    uint32_t ticksThisFrame = 0;
    bool firstFrameDone = false;
    bool tickOnly = true;
    uint32_t foregroundLimit = 0;  // frames a second, 0: no limit
    uint32_t backgroundLimit = 0;
    std::function<bool()> betweenTicks;
    std::function<void(const std::exception&)> onQueuedError;
    FrameStats stats;

private:
    uint32_t TicksDue(uint64_t nowNs);
    // Runs `due` ticks; stops early when the between-ticks check says so, or,
    // in tick-only mode, when a tick leaves that mode.
    void RunTicks(uint32_t due, bool stopWhenModeLeft);

    FrameClockSource& clock_;
    FrameTarget& target_;
    MainThreadQueue queue_;
};

}  // namespace kel
