// The debug overlay column: small widgets (frame rate, memory and the like)
// stacked top to bottom, right-aligned on one x, each growing while the
// pointer is over it and shrinking back when it leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/pipeline/viewport.h"

namespace kel {

// Main thread only.
class DebugOverlay {
public:
    virtual ~DebugOverlay() = default;
    virtual bool Visible(double) const { return true; }
    virtual void SetLineHeight(int32_t height) { lineHeight = height; }
    // Draws with the right edge at x; sets `width`.
    virtual void DrawAt(int32_t x, int32_t y) = 0;
    // A widget that places itself; false takes the column's own layout.
    virtual bool CustomLayout(double, int32_t, int32_t) { return false; }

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
};

// Main thread only.
class DebugOverlaySet {
public:
    // Lays the visible widgets out and draws them; (mx, my) is the pointer in
    // canvas units, `now` the frame time in ms, `lineHeight` the font's.
    void DrawColumn(double now, int32_t mx, int32_t my, int32_t lineHeight);

    uint8_t visible = 0;
    uint8_t hoverExpand = 1;
    uint8_t graphMode = 0;
    int32_t columnX = 0;
    int32_t columnY = 0;
    int32_t lineHeight = 0;
    uint8_t initialised = 0;
    std::vector<std::unique_ptr<DebugOverlay>> widgets;
};

}  // namespace kel
