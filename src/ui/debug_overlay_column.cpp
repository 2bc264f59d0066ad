// The debug column's layout and its hover tweens (on the frame clock's
// whole milliseconds).
#include "ui/debug_overlay_column.h"

namespace kel {

void DebugOverlaySet::DrawColumn(double now, int32_t mx, int32_t my, int32_t fontLineHeight) {
    if (!initialised) {
        lineHeight = fontLineHeight;
        for (auto& widget : widgets) widget->SetLineHeight(lineHeight);
        initialised = 1;
    }
    const int32_t x = columnX;
    int32_t y = columnY;
    for (auto& widget : widgets) {
        DebugOverlay& w = *widget;
        if (!w.Visible(now)) continue;
        w.width = 0;
        if (!w.enabled) continue;
        if (!w.CustomLayout(now, x, y) && now != 0.0) {
            w.height = static_cast<int32_t>(w.heightTween.ValueAt(uint64_t(now)));
            w.alpha = static_cast<int32_t>(w.alphaTween.ValueAt(uint64_t(now)));
            // The history graphs belong to the widgets; only their room is kept.
            w.graphWidth = graphMode ? 5 * w.height : 0;
            w.DrawAt(x, y);
            w.lastDrawTime = now;
            w.rect[0] = x - w.width;
            w.rect[1] = y;
            w.rect[2] = w.width;
            w.rect[3] = w.height - 1;
        }
        y += w.height;
        const bool hovered = (hoverExpand && mx >= w.rect[0] && mx <= w.rect[0] + w.rect[2] && my >= w.rect[1] &&
                              my <= w.rect[1] + w.height - 1) ||
                             w.keepExpanded;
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
