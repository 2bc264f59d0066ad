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
};

// Main thread only; its fields are those the rest of the program sets.
class FrameStepper {
public:
    static constexpr uint32_t kMaxTicksPerFrame = 100;

    FrameStepper(FrameClockSource& clock, FrameTarget& target);

    // Restarts the tick clock so that no tick is due yet.
    void RestartTickClock();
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
    bool tickOnly = true;
    uint32_t foregroundLimit = 0;  // frames a second, 0: no limit
    uint32_t backgroundLimit = 0;
    std::function<bool()> betweenTicks;
    std::function<void(const std::exception&)> onQueuedError;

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
