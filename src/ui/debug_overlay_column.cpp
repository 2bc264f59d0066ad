// The debug column's layout, its history graphs and its hover tweens (on the
// frame clock's whole milliseconds), and the overlays' text rows.
#include "ui/debug_overlay_column.h"

#include <algorithm>

#include "ui/text/font.h"
#include "ui/text/text_layout.h"

namespace kel {

// Draws a stack of debug widgets down one right-aligned column and animates each between a
// collapsed and an expanded height. A frame reads the tweens, draws the widget, records its
// rectangle and then tests the pointer against it, so a hover change shows from the next frame.
// Text rows report their width back through the widget, which sets that rectangle.
int32_t DebugOverlay::DrawTextRow(const char* text, int32_t rightX, int32_t y, uint32_t colour,
                                  int32_t shadowAlpha) {
    int32_t used = graphWidth + 2;
    if (text != nullptr && *text != '\0' && canvas != nullptr && font != nullptr) {
        TextDrawer drawer(*canvas);
        const int32_t shadow = std::clamp(shadowAlpha, 0, 255);
        const int32_t length = static_cast<int32_t>(std::char_traits<char>::length(text));
        used += DrawTextAligned(drawer, text, length, rightX - graphWidth - 2, y + height - collapsedHeight,
                                *font, 0, kAlignRight, colour, &shadow, 0);
    }
    // While expanded the widest row wins, counting from the zero the column sets before drawing;
    // while collapsed the last row drawn decides.
    if (state != 1 || used > width) width = used;
    return used;
}

int32_t DebugOverlay::LineAlpha(int32_t line) const {
    if (collapsedHeight <= 0) return 0;
    const float f = float(height - line * collapsedHeight) / float(collapsedHeight);
    return static_cast<int32_t>(std::clamp(f, 0.0f, 1.0f) * 255.0f);
}

void DebugOverlaySet::Tick(uint64_t now) {
    for (auto& widget : widgets) widget->Tick(now);
}

void DebugOverlaySet::DrawColumn(double now, int32_t mx, int32_t my, int32_t fontLineHeight) {
    // Runs once: a later change of font height is ignored while the flag stays set.
    if (!initialised) {
        lineHeight = fontLineHeight;
        for (auto& widget : widgets) widget->SetLineHeight(lineHeight);
        initialised = 1;
    }
    const int32_t x = columnX;
    int32_t y = columnY;
    for (auto& widget : widgets) {
        DebugOverlay& w = *widget;
        w.canvas = canvas;
        w.font = font;
        // Asked before the enabled test, so a disabled overlay still samples its figures. Either
        // skip takes no room in the column.
        if (!w.Visible(now)) continue;
        w.width = 0;
        if (!w.enabled) continue;
        if (!w.CustomLayout(now, x, y) && now != 0.0) {
            w.height = static_cast<int32_t>(w.heightTween.ValueAt(uint64_t(now)));
            w.alpha = static_cast<int32_t>(w.alphaTween.ValueAt(uint64_t(now)));
            // Set before drawing, since text rows shift left by it; a height of 14 gives a graph
            // 70 wide.
            w.graphWidth = graphMode ? 5 * w.height : 0;
            if (graphMode && canvas != nullptr)
                w.history.Draw(*canvas, x - w.graphWidth, y, w.graphWidth, w.height - 2, uint64_t(now), 15,
                               w.alpha);
            w.DrawAt(x, y);
            w.lastDrawTime = now;
            // The width is known only after the draw, and it includes the graph.
            w.rect[0] = x - w.width;
            w.rect[1] = y;
            w.rect[2] = w.width;
            w.rect[3] = w.height - 1;
        }
        y += w.height;
        // Keep expanded stands in for the pointer, so it too needs hover
        // expand: with that off every widget collapses.
        const bool inside = mx >= w.rect[0] && mx <= w.rect[0] + w.rect[2] && my >= w.rect[1] &&
                            my <= w.rect[1] + w.height - 1;
        const bool hovered = hoverExpand && (inside || w.keepExpanded);
        // The state test starts the tweens once per change instead of restarting them every frame.
        // Widgets with equal heights never expand.
        if (hovered && w.state == 0 && w.collapsedHeight != w.expandedHeight) {
            w.heightTween.SetTarget(float(w.expandedHeight), 500, uint64_t(now));
            w.alphaTween.SetTarget(255.0f, 500, uint64_t(now));
            w.state = 1;
        } else if (!hovered && w.state == 1) {
            w.heightTween.SetTarget(float(w.collapsedHeight), 500, uint64_t(now));
            w.alphaTween.SetTarget(128.0f, 500, uint64_t(now));
            w.state = 0;
        }
    }
}

}  // namespace kel
