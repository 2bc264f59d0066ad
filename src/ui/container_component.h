// Components that hold other components: the scrollable base with its child
// lists and scroll extent (the container block of the record), and the
// ordinary container, which draws its children and its attached interface.
#pragma once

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
    int32_t GetScrollX() const override;
    int32_t GetScrollY() const override;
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
