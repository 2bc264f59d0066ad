// The rectangle and line blocks and their draws.
#include "ui/shape_components.h"

#include "ui/component_canvas.h"
#include "ui/component_host.h"

namespace kel {

// The reads must keep this order, as each one moves the buffer on.
void RectangleData::DecodeTypeBlock(ByteBuffer& buffer, int32_t) {
    colour = buffer.ReadU32();
    filled = buffer.ReadU8() == 1;
    // The record holds transparency: 0 becomes opacity 255 and 255 becomes 0.
    opacity = static_cast<uint8_t>(255 - buffer.ReadU8());
}

void RectangleComponent::Draw(int32_t x, int32_t y) {
    ComponentCanvas* canvas = host_->Canvas();
    if (!canvas) return;
    const uint32_t rgba = ComponentRgba(*this);
    const uint8_t isOpaque = opacity == 255;
    if (filled)
        canvas->FillRectAlpha(x, y, computedWidth, computedHeight, rgba, isOpaque);
    else
        canvas->DrawRectOutline(x, y, computedWidth, computedHeight, 1, rgba, isOpaque);
}

// Here the width comes before the colour, and no opacity is read, so the component's opacity is
// left as it was.
void LineData::DecodeTypeBlock(ByteBuffer& buffer, int32_t) {
    lineWidth = buffer.ReadU8();
    colour = buffer.ReadU32();
    mirrored = buffer.ReadU8() == 1;
}

void LineComponent::Draw(int32_t x, int32_t y) {
    ComponentCanvas* canvas = host_->Canvas();
    if (!canvas) return;
    const float x0 = static_cast<float>(x);
    // Uses computedWidth, not GetWidth: from x 10 with width 20 the line ends at 30, the last
    // pixel of the 21 that GetWidth reports.
    const float x1 = static_cast<float>(x + computedWidth);
    const float top = static_cast<float>(y);
    const float bottom = static_cast<float>(y + computedHeight);
    const uint32_t rgba = ComponentRgba(*this);
    const uint8_t isOpaque = opacity == 255;
    // Mirrored runs from bottom left to top right, otherwise from top left to bottom right.
    if (mirrored)
        canvas->DrawLine(rgba, isOpaque, 0, x0, bottom, x1, top, static_cast<float>(lineWidth));
    else
        canvas->DrawLine(rgba, isOpaque, 0, x0, top, x1, bottom, static_cast<float>(lineWidth));
}

}  // namespace kel
