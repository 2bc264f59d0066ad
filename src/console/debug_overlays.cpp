// What each overlay samples and the lines it draws. Colours written into
// markup get bit 24 set so that they always print as eight digits.
#include "console/debug_overlays.h"
#include "console/option_widgets.h"

#include <malloc.h>

#include <cstdio>

#include "cache/disk/disk_cache.h"
#include "core/math/colour_palette.h"
#include "core/text/inline_string.h"

namespace kel {

namespace {

// Colours here are packed with red in the top byte and alpha in the lowest.
constexpr uint32_t kGreen = 0x40FF40FFu;
constexpr uint32_t kYellow = 0xFFFF00FFu;
constexpr uint32_t kRed = 0xFF0000FFu;

// Returns a string of its own, as the local buffer ends with the call. Callers use c_str() within
// the same statement, while the temporary still lives.
std::string ByteSize(uint64_t bytes) {
    InlineString<32> text;
    return text.FormatByteSize(bytes);
}

// The shift drops the alpha byte, leaving red, green and blue. Bit 24 then keeps leading zeros
// from being lost in %X: 0x0000FF00 becomes 0x0100FF00 and prints as 100FF00, not as FF00.
uint32_t MarkupColour(int32_t value, int32_t low, int32_t high) {
    return (RampColour(value, low, high, 0) >> 8) | 0x01000000u;
}

}  // namespace

// Takes the colour from bytes 3 to 1 of the ramp and puts the caller's alpha in place of byte 0.
// Some callers pass low above high, such as 2596864 and 0, so the two must not be sorted or
// rejected here.
uint32_t RampColour(int32_t value, int32_t low, int32_t high, uint32_t alpha) {
    uint8_t rgba[4];
    ColourRamp::GreenToRed(rgba, value, low, high);
    return uint32_t(rgba[3]) << 24 | uint32_t(rgba[2]) << 16 | uint32_t(rgba[1]) << 8 | (alpha & 0xFF);
}

// The callback must be set, since both Visible and DrawAt call it without a test.
FrameRateOverlay::FrameRateOverlay(std::function<FrameFigures()> figures) : figures_(std::move(figures)) {
    kind = kFrameRate;
    history.invertRamp = true;
}

// Also does the sampling: a call with a nonzero time adds a sample to the graph, so an extra call
// in a frame adds an extra sample. The cast is needed because the method is const while the
// history changes.
bool FrameRateOverlay::Visible(double now) const {
    auto* self = const_cast<FrameRateOverlay*>(this);
    if (now != 0.0) self->history.AddSample(uint64_t(now), static_cast<int32_t>(figures_().fps));
    self->history.scale = 80;
    return true;
}

void FrameRateOverlay::DrawAt(int32_t x, int32_t y) {
    const FrameFigures f = figures_();
    // The countdown is in nanoseconds and loses one frame's time per draw, so the figures stay
    // readable between refreshes. With a delay of 500000000 and frames of 16 ms they change on
    // every 32nd draw; a delay of 0 refreshes them at each draw.
    countdown -= f.lastFrameNs;
    if (countdown < 1) {
        shownFps = f.fps;
        // Guards the division when no rate has been measured yet; 50 FPS gives 20 ms.
        shownMs = f.fps > 0.0f ? 1000.0f / f.fps : 0.0f;
        shownWorkMs = f.workMs;
        countdown = updateDelay;
    }
    char line[256];
    const uint32_t fpsColour = MarkupColour(static_cast<int32_t>(shownFps), 0, 60);
    // Mean, best and worst come straight from this frame's figures, while the rate before them is
    // the held one. A mean of 0 selects the short form without statistics.
    if (f.meanFps != 0)
        std::snprintf(line, sizeof line,
                      "FPS : <colour=%X>%.1f (%.2fms)</colour> [Mean:<colour=%X>%u</colour>, "
                      "Best:<colour=%X>%u</colour>, Worst:<colour=%X>%u</colour>]",
                      fpsColour, double(shownFps), double(shownMs), MarkupColour(int32_t(f.meanFps), 0, 60), f.meanFps,
                      MarkupColour(int32_t(f.bestFps), 0, 60), f.bestFps, MarkupColour(int32_t(f.worstFps), 0, 60),
                      f.worstFps);
    else
        std::snprintf(line, sizeof line, "FPS : <colour=%X>%.1f (%.2fms)", fpsColour, double(shownFps),
                      double(shownMs));
    DrawTextRow(line, x, y, kGreen, 255);
    // The extra rows have their own alpha and are skipped at 0. The row offsets are multiples of
    // collapsedHeight, so a skipped row does not shift the others.
    const int32_t a1 = LineAlpha(1);
    if (a1 > 0) {
        std::snprintf(line, sizeof line, "Lowest FPS: %d", history.minimum);
        DrawTextRow(line, x, y - collapsedHeight, RampColour(history.minimum, 0, 60, uint32_t(a1)), a1);
    }
    const int32_t a2 = LineAlpha(2);
    if (a2 > 0) {
        std::snprintf(line, sizeof line, "Peak FPS: %d", history.peak);
        DrawTextRow(line, x, y - 2 * collapsedHeight, RampColour(history.peak, 0, 60, uint32_t(a2)), a2);
    }
}

MemoryOverlay::MemoryOverlay(std::function<void(int64_t&, int64_t&)> reader) : reader_(std::move(reader)) {
    kind = kMemory;
}

// Refreshes the figures that DrawAt prints, so it has to run before the draw. A reader passed to
// the constructor takes precedence over the C library's own counts.
bool MemoryOverlay::Visible(double now) const {
    if (reader_) {
        reader_(currentBytes, peakBytes);
    } else {
        const struct mallinfo2 m = mallinfo2();
        currentBytes = static_cast<int64_t>(m.uordblks);
        peakBytes = static_cast<int64_t>(m.usmblks);
    }
    auto* self = const_cast<MemoryOverlay*>(this);
    // Samples are in KiB to fit 32 bits: 3 GiB is 3145728 here but would overflow as bytes. The
    // scale and the ramp limits in DrawAt are in KiB too.
    if (now != 0.0) self->history.AddSample(uint64_t(now), static_cast<int32_t>(currentBytes / 1024));
    self->history.scale = 2596864;
    return true;
}

void MemoryOverlay::DrawAt(int32_t x, int32_t y) {
    char line[128];
    std::snprintf(line, sizeof line, "Memory: %s", ByteSize(uint64_t(currentBytes)).c_str());
    DrawTextRow(line, x, y, RampColour(static_cast<int32_t>(currentBytes / 1024), 2596864, 0, 255), 255);
    const int32_t a1 = LineAlpha(1);
    if (a1 > 0) {
        std::snprintf(line, sizeof line, "Peak Memory: %s", ByteSize(uint64_t(peakBytes)).c_str());
        DrawTextRow(line, x, y - collapsedHeight,
                    RampColour(static_cast<int32_t>(peakBytes / 1024), 2596864, 0, uint32_t(a1)), a1);
    }
}

DiskCacheOverlay::DiskCacheOverlay(std::function<DiskCache*()> cache) : cache_(std::move(cache)) {
    kind = kDiskCache;
}

void DiskCacheOverlay::Tick(uint64_t now) {
    const uint32_t count = tickCount + 1;
    DiskCache* cache = cache_ ? cache_() : nullptr;
    // Sampling happens on every tenth tick. Without a cache the count keeps growing, so the first
    // tick that finds one again may sample at once.
    if (cache == nullptr || count <= 9) {
        tickCount = count;
        return;
    }
    tickCount = 0;
    // Reads and clears in one atomic step, so activity counted by another thread in between is not
    // lost.
    const int32_t n = cache->activityCount.exchange(0);
    if (now != 0) history.AddSample(now, n);
    history.scale = 1000;
    // The count covers ten ticks, so 37 operations show as 3.7 per tick.
    activityPerTick = float(n) * 0.1f;
}

// The queue length keeps its last value while there is no cache; DrawAt then prints the "not
// available" row instead.
bool DiskCacheOverlay::Visible(double) const {
    if (DiskCache* cache = cache_ ? cache_() : nullptr) queueLength = uint32_t(cache->PendingCount());
    return true;
}

void DiskCacheOverlay::DrawAt(int32_t x, int32_t y) {
    DiskCache* cache = cache_ ? cache_() : nullptr;
    if (cache == nullptr) {
        DrawTextRow("Disk Cache Not Available", x, y, kRed, 255);
        return;
    }
    // Loaded once so that the text and its colour describe the same size, even if the cache
    // changes meanwhile.
    const uint64_t size = cache->totalBytes.load();
    char line[128];
    std::snprintf(line, sizeof line, "Disk Cache : %s", ByteSize(size).c_str());
    // The shift turns bytes into MiB, so 3 GiB is rated as 3072 on a ramp ending at 5120.
    DrawTextRow(line, x, y, RampColour(static_cast<int32_t>(size >> 20), 0, 5120, 255), 255);
    const int32_t a1 = LineAlpha(1);
    if (a1 > 0) {
        std::snprintf(line, sizeof line, "Queue : %u", queueLength);
        DrawTextRow(line, x, y - collapsedHeight, RampColour(int32_t(queueLength), 1000, 0, uint32_t(a1)), a1);
    }
    const int32_t a2 = LineAlpha(2);
    if (a2 > 0) {
        std::snprintf(line, sizeof line, "Activity/Tick : %.3f", double(activityPerTick));
        DrawTextRow(line, x, y - 2 * collapsedHeight, RampColour(int32_t(activityPerTick), 1000, 0, uint32_t(a2)),
                    a2);
    }
}

// As with the frame rate, the callback must be set because it is called untested. This overlay
// starts switched off.
ConnectionStatusOverlay::ConnectionStatusOverlay(std::function<ConnectionFigures()> figures)
    : figures_(std::move(figures)) {
    kind = kConnection;
    enabled = 0;
}

void ConnectionStatusOverlay::Tick(uint64_t now) {
    ++tickCount;
    // The figures are fetched on every tenth tick only. The rate below uses every fiftieth, which
    // must remain a multiple of ten to get past this test.
    if (tickCount % 10 != 0) return;
    const ConnectionFigures f = figures_();
    if (!f.dataConnected) return;
    if (now != 0) history.AddSample(now, static_cast<int32_t>(uint32_t(f.waitingBytes)));
    history.scale = 4194304;
    if (tickCount % 50 == 0) {
        // The difference over 50 ticks is taken as one second's traffic, which holds at 50 ticks a
        // second. Unsigned 32-bit arithmetic keeps it right when the total wraps: from 4294967290
        // to 10 gives 16.
        receivedPerSecond = uint32_t(f.receivedTotal) - lastReceivedTotal;
        lastReceivedTotal = uint32_t(f.receivedTotal);
    }
}

void ConnectionStatusOverlay::DrawAt(int32_t x, int32_t y) {
    const ConnectionFigures f = figures_();
    char line[256];
    bool first = true;
    // Rows after the first grow the overlay by a line and sit below the
    // last one, ending 2 pixels left of the column's edge.
    auto row = [&](const char* text, uint32_t colour) {
        if (first) {
            DrawTextRow(text, x, y, colour, 255);
            first = false;
            return;
        }
        // This only adds, so the height needs to be back at one line before each draw.
        height += collapsedHeight;
        DrawTextRow(text, x + graphWidth, y, colour, 255);
    };
    if (f.dataConnected)
        std::snprintf(line, sizeof line, "Data : Sent: %s Rec: %s (%s/s)", ByteSize(f.sentTotal).c_str(),
                      ByteSize(f.receivedTotal).c_str(), ByteSize(receivedPerSecond).c_str());
    else
        std::snprintf(line, sizeof line, "Data : Disconnected");
    row(line, f.dataReady ? kGreen : kYellow);
    if (!f.waitingArchive.empty()) {
        std::snprintf(line, sizeof line, "WAITING: %s", f.waitingArchive.c_str());
        row(line, kRed);
    }
    auto link = [&](const char* name, const LinkFigures& l, bool game) {
        if (l.connected) {
            // The casts to 32 bits come first so that a negative 32-bit count is not
            // sign-extended: -1 is shown as 4294967295 bytes, not as a huge 64-bit number.
            int n = std::snprintf(line, sizeof line, "%s : Sent: %s Rec: %s", name,
                                  ByteSize(uint64_t(uint32_t(l.sent))).c_str(),
                                  ByteSize(uint64_t(uint32_t(l.received))).c_str());
            // A ping of -1 means there is none to show. snprintf returns the length it wanted, so
            // the size test stops a cut-off line from being appended to past the buffer.
            if (l.pingMs != -1 && n > 0 && size_t(n) < sizeof line)
                std::snprintf(line + n, sizeof line - size_t(n), " Ping: <colour=%X>%dms",
                              MarkupColour(l.pingMs, 1000, 0), l.pingMs);
            row(line, game ? kGreen : kYellow);
        } else {
            std::snprintf(line, sizeof line, "%s : %s", name, l.connecting ? "Connecting" : "Disconnected");
            row(line, kYellow);
        }
    };
    link("Game", f.game, true);
    // The lobby link matters only until the game link is up, so its row goes away then.
    if (!f.game.connected) link("Lobby", f.lobby, false);
}

namespace {

// A checkbox over one of the overlay's byte flags.
void AddFlagBox(WidgetGroup& group, const char* name, uint8_t* flag) {
    auto box = std::make_shared<WidgetCheckbox>(name);
    // Set directly, before the callback is installed, so that building the box does not count as a
    // change by the user.
    box->ticked = box->remembered = *flag != 0;
    group.AddChild(box);
    // The callback keeps a plain pointer to the flag, so the overlay must outlive the box. A
    // refresh copies the flag to the box and a change copies the box to the flag.
    box->callback = [flag](const WidgetEvent& e) {
        if (e.type == widget_event::kRefresh) e.sender->SetChecked(*flag != 0);
        if (e.type == widget_event::kChanged) *flag = e.sender->IsChecked() ? 1 : 0;
    };
}

}  // namespace

// The callbacks capture this, so the overlay must outlive the widgets added here.
void FrameRateOverlay::AddOptions(WidgetGroup& parent) {
    auto group = std::make_shared<WidgetGroup>("FPS");
    parent.AddChild(group);
    AddFlagBox(*group, "Display FPS Counter", &enabled);
    AddFlagBox(*group, "Keep FPS counter expanded", &keepExpanded);
    // The slider needs both functions, one to read the count and one to set it; without either it
    // is left out.
    if (sampleCount && resizeSamples) {
        group->AddSlider(
            "FPS Sample Count",
            [this](const WidgetEvent& e) {
                auto& slider = static_cast<WidgetSlider&>(*e.sender);
                if (e.type == widget_event::kRefresh) slider.SetValueAndNotify(float(sampleCount()));
                if (e.type == widget_event::kChanged) resizeSamples(static_cast<int32_t>(slider.value));
            },
            1, 100, 1);
    }
    group->AddSlider(
        "FPS Update Delay (s)",
        [this](const WidgetEvent& e) {
            auto& slider = static_cast<WidgetSlider&>(*e.sender);
            if (e.type == widget_event::kRefresh) slider.SetValueAndNotify(float(double(updateDelay) * 1e-9));
            // The running countdown is replaced too, so a shorter delay takes effect at once
            // instead of after the old one: 0.25 sets both to 250000000 ns.
            if (e.type == widget_event::kChanged) updateDelay = countdown = int64_t(1e9 * double(slider.value));
        },
        0, 1, 0.01f);
    if (resetStatistics) {
        auto reset = std::make_shared<WidgetButton>("Reset FPS Counter");
        group->AddChild(reset);
        reset->callback = [this](const WidgetEvent& e) {
            if (e.type != widget_event::kClick) return;
            resetStatistics();
            // The graph is cleared along with the statistics, so that the lowest and peak rows
            // start again as well.
            history.Clear();
        };
    }
}

void AddOverlayOptions(DebugOverlaySet& overlays, WidgetGroup& group) {
    for (auto& overlay : overlays.widgets) {
        switch (overlay->kind) {
            case DebugOverlay::kFrameRate:
                // The cast guards against an overlay that carries this kind but is of another
                // type; it gets no options. The frame rate adds a group of its own, while the
                // kinds below add a single box, and kinds not listed add nothing.
                if (auto* frameRate = dynamic_cast<FrameRateOverlay*>(overlay.get())) frameRate->AddOptions(group);
                break;
            case DebugOverlay::kMemory: AddFlagBox(group, "Display Memory Usage", &overlay->enabled); break;
            case DebugOverlay::kDiskCache: AddFlagBox(group, "Display Disk Cache", &overlay->enabled); break;
            case DebugOverlay::kConnection:
                AddFlagBox(group, "Display Game Connection Status", &overlay->enabled);
                break;
            default: break;
        }
    }
}

}  // namespace kel
