// Components that hold other components: the scrollable base with its child
// lists and scroll extent (the container block of the record), and the
// ordinary container, which draws its children and its attached interface.
#pragma once

#include <algorithm>
#include <vector>

#include "ui/interface_component.h"

namespace kel {

// Main thread only.
class ScrollableComponent : public InterfaceComponent {
public:
    using InterfaceComponent::InterfaceComponent;
    ~ScrollableComponent() override;

    // The scroll position clamped to [0, max(extent, size) - size]; the stored
    // value stays.
    ScrollableComponent* AsScrollable() override { return this; }
    // Final, so that the walk reads them of a container without a call.
    int32_t GetScrollX() const final { return ClampScroll(scrollX, scrollWidth, computedWidth); }
    int32_t GetScrollY() const final { return ClampScroll(scrollY, scrollHeight, computedHeight); }
    int32_t GetScrollWidth() const override { return scrollWidth; }
    int32_t GetScrollHeight() const override { return scrollHeight; }
    void DecodeTypeBlock(ByteBuffer& buffer, int32_t version) override;

    // Empties the dynamic child of `slot` and its draw-order entry; a slot
    // past the table or already free changes nothing.
    void RemoveDynamicChild(int32_t slot);

    // The list drawn and walked: the draw-order list when it is not empty.
    const std::vector<ComponentEntry>& StaticList() const {
        return staticDrawOrder.empty() ? staticChildren : staticDrawOrder;
    }
    const std::vector<ComponentEntry>& DynamicList() const {
        return dynamicDrawOrder.empty() ? dynamicChildren : dynamicDrawOrder;
    }

    std::vector<ComponentEntry> staticChildren;
    std::vector<ComponentEntry> staticDrawOrder;
    std::vector<ComponentEntry> dynamicChildren;  // by slot; empty entry = free
    std::vector<ComponentEntry> dynamicDrawOrder;
    int32_t scrollX = 0, scrollY = 0;
    int32_t scrollWidth = 0, scrollHeight = 0;

private:
    static int32_t ClampScroll(int32_t position, int32_t extent, int32_t size) {
        return std::max(0, std::min(position, std::max(extent, size) - size));
    }
};

class ContainerComponent final : public ScrollableComponent {
public:
    ContainerComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : ScrollableComponent(owner, type, contentType), host_(host) {}

    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    // Static children, then dynamic children over them, then the attached
    // interface, all offset by the scroll position and clipped to the box.
    void Draw(int32_t x, int32_t y) override;

private:
    ComponentHost* host_;
};

}  // namespace kel
