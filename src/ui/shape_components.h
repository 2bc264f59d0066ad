// The plain shapes: a rectangle (filled or a one-pixel outline) and a line
// across its box, each in the component's colour and opacity. Each has a data
// class that reads its block of the record and a concrete class that draws.
#pragma once

#include "ui/interface_component.h"

namespace kel {

// Main thread only (all four classes).
class RectangleData : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;

    uint8_t filled = 0;
};

class RectangleComponent final : public RectangleData {
public:
    RectangleComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : RectangleData(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;

private:
    ComponentHost* host_;
};

class LineData : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;
    // One more than the laid-out size, so a line to its far corner lies inside.
    int32_t GetWidth() const override { return computedWidth + 1; }
    int32_t GetHeight() const override { return computedHeight + 1; }

    int32_t lineWidth = 1;
    uint8_t mirrored = 0;
};

class LineComponent final : public LineData {
public:
    LineComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : LineData(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;

private:
    ComponentHost* host_;
};

// colour << 8 | opacity: red in the top byte, opacity in the lowest.
inline uint32_t ComponentRgba(const InterfaceComponent& component) {
    return component.colour << 8 | component.opacity;
}

}  // namespace kel
