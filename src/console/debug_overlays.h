// The four overlays of the debug column: frame rate, memory, disk cache and
// connection status. Each reads its figures through a callable the
// application gives, so the column shows the running client's own numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/debug_overlay_column.h"

namespace kel {

class DiskCache;
class WidgetGroup;

// The application's frame statistics.
struct FrameFigures {
    float fps = 0.0f;          // current frame rate
    float workMs = 0.0f;       // mean frame work time
    uint32_t meanFps = 0;      // since the last reset; 0 before any
    uint32_t bestFps = 0;
    uint32_t worstFps = 2147483647u;
    int64_t lastFrameNs = 0;  // duration of the last frame
};

struct LinkFigures {
    bool connected = false;
    bool connecting = false;  // a socket still in its connect
    int32_t sent = 0;
    int32_t received = 0;
    int32_t pingMs = -1;
};

struct ConnectionFigures {
    bool dataConnected = false;
    bool dataReady = false;
    uint64_t sentTotal = 0;
    uint64_t receivedTotal = 0;
    uint64_t waitingBytes = 0;
    std::string waitingArchive;  // the first waited-for archive with a name
    LinkFigures game;
    LinkFigures lobby;
};

// Main thread only, like the column.
class FrameRateOverlay final : public DebugOverlay {
public:
    explicit FrameRateOverlay(std::function<FrameFigures()> figures);
    void SetLineHeight(int32_t h) override { SizeForLineHeight(h); }
    bool Visible(double now) const override;
    void DrawAt(int32_t x, int32_t y) override;

    // The "FPS" options group: the counter's switches, its update delay and,
    // where the application gave them, its sample count and reset.
    void AddOptions(WidgetGroup& group);

    // The application's frame-sample window and statistics; empty leaves
    // their option out.
    std::function<int32_t()> sampleCount;
    std::function<void(int32_t)> resizeSamples;
    std::function<void()> resetStatistics;

    int64_t countdown = 0;
    int64_t updateDelay = 250000000;
    float shownFps = 0.0f;
    float shownMs = 0.0f;
    float shownWorkMs = 0.0f;

private:
    std::function<FrameFigures()> figures_;
};

class MemoryOverlay final : public DebugOverlay {
public:
    // Without a reader the C library's allocator statistics are read.
    explicit MemoryOverlay(std::function<void(int64_t& current, int64_t& peak)> reader = nullptr);
    void SetLineHeight(int32_t h) override { SizeForLineHeight(h); }
    bool Visible(double now) const override;
    void DrawAt(int32_t x, int32_t y) override;

    mutable int64_t currentBytes = 0;
    mutable int64_t peakBytes = 0;

private:
    std::function<void(int64_t&, int64_t&)> reader_;
};

class DiskCacheOverlay final : public DebugOverlay {
public:
    explicit DiskCacheOverlay(std::function<DiskCache*()> cache);
    void SetLineHeight(int32_t h) override { SizeForLineHeight(h); }
    void Tick(uint64_t now) override;
    bool Visible(double now) const override;
    void DrawAt(int32_t x, int32_t y) override;

    uint32_t tickCount = 0;
    mutable uint32_t queueLength = 0;
    float activityPerTick = 0.0f;

private:
    std::function<DiskCache*()> cache_;
};

class ConnectionStatusOverlay final : public DebugOverlay {
public:
    explicit ConnectionStatusOverlay(std::function<ConnectionFigures()> figures);
    void SetLineHeight(int32_t h) override { SizeForLineHeight(h); }
    void Tick(uint64_t now) override;
    void DrawAt(int32_t x, int32_t y) override;

    uint32_t tickCount = 0;
    uint32_t receivedPerSecond = 0;
    uint32_t lastReceivedTotal = 0;

private:
    std::function<ConnectionFigures()> figures_;
};

// Each overlay's option widgets in `group`, in the column's order: nothing in
// the client opens a panel for them; a tool that wants one calls this.
void AddOverlayOptions(DebugOverlaySet& overlays, WidgetGroup& group);

// The ramp colour of a value as 0xRRGGBBAA with the given alpha.
uint32_t RampColour(int32_t value, int32_t low, int32_t high, uint32_t alpha);

}  // namespace kel
