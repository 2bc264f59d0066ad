// The debug overlay column: small widgets (frame rate, memory and the like)
// stacked top to bottom, right-aligned on one x, each growing while the
// pointer is over it and shrinking back when it leaves, each with a history
// graph to the left of its text while the graphs are shown.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/viewport.h"
#include "ui/overlay_history.h"

namespace kel {

class Canvas2D;
class Font;

// Main thread only.
class DebugOverlay {
public:
    // Kinds the console's overlay switches look for.
    static constexpr int32_t kFrameRate = 1;
    static constexpr int32_t kMemory = 8;
    static constexpr int32_t kDiskCache = 10;
    static constexpr int32_t kConnection = 18;

    virtual ~DebugOverlay() = default;
    // Samples the overlay's figures; false hides it for this frame.
    virtual bool Visible(double) const { return true; }
    // Once a client tick, enabled or not.
    virtual void Tick(uint64_t) {}
    virtual void SetLineHeight(int32_t height) { lineHeight = height; }
    // The text overlays' sizes: compact one line (lh + 2), expanded three.
    void SizeForLineHeight(int32_t height) {
        lineHeight = height;
        collapsedHeight = height + 2;
        expandedHeight = 3 * height + 8;
        heightTween = FloatTween::Holding(float(collapsedHeight));
    }
    // Draws with the right edge at x; sets `width`.
    virtual void DrawAt(int32_t x, int32_t y) = 0;
    // A widget that places itself; false takes the column's own layout.
    virtual bool CustomLayout(double, int32_t, int32_t) { return false; }

    // One text row ending left of the graph at right x, its top at y plus
    // the overlay's height less one line; returns the width the row uses.
    int32_t DrawTextRow(const char* text, int32_t rightX, int32_t y, uint32_t colour, int32_t shadowAlpha);
    // How visible line `line` is at the current height: 0..255.
    int32_t LineAlpha(int32_t line) const;

    int32_t kind = 0;
    int32_t state = 0;  // 0 collapsed, 1 expanded
    int32_t alpha = 128;
    FloatTween alphaTween = FloatTween::Holding(128.0f);
    int32_t height = 0;
    FloatTween heightTween;
    uint8_t enabled = 1;
    uint8_t keepExpanded = 0;
    int32_t collapsedHeight = 0;
    int32_t expandedHeight = 0;
    int32_t width = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    double lastDrawTime = 0.0;
    int32_t graphWidth = 0;
    int32_t lineHeight = 0;
    // Set by the column before it draws the overlay.
    Canvas2D* canvas = nullptr;
    Font* font = nullptr;
    OverlayHistory history;
};

// Main thread only.
class DebugOverlaySet {
public:
    // Lays the visible widgets out and draws them; (mx, my) is the pointer in
    // canvas units, `now` the frame time in ms, `lineHeight` the font's.
    void DrawColumn(double now, int32_t mx, int32_t my, int32_t lineHeight);
    // The client tick's step: every overlay, enabled or not.
    void Tick(uint64_t now);

    uint8_t visible = 0;
    uint8_t hoverExpand = 1;
    // The history graphs: shown from the start until a switch turns them off.
    uint8_t graphMode = 1;
    int32_t columnX = 0;
    int32_t columnY = 0;
    int32_t lineHeight = 0;
    uint8_t initialised = 0;
    // What the overlays draw with; without a font nothing is drawn.
    Canvas2D* canvas = nullptr;
    Font* font = nullptr;
    std::vector<std::unique_ptr<DebugOverlay>> widgets;
};

}  // namespace kel
