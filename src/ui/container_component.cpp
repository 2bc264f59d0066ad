// The container block, the scroll clamps and the container's draw.
#include "ui/container_component.h"

#include <algorithm>

#include "ui/component_host.h"

namespace kel {

ScrollableComponent::~ScrollableComponent() {
    // Children go in the reverse order of their lists' declaration.
    dynamicDrawOrder.clear();
    dynamicChildren.clear();
    staticDrawOrder.clear();
    staticChildren.clear();
}

namespace {

void EmptyEntry(ComponentEntry& entry) {
    entry.hidden = 1;
    entry.component.reset();
}

}  // namespace

void ScrollableComponent::DecodeTypeBlock(ByteBuffer& buffer, int32_t version) {
    scrollWidth = buffer.ReadU16();
    scrollHeight = buffer.ReadU16();
    // The oldest records carry the opaque flag here instead of in the flags.
    if (version == -1) opaque = buffer.ReadU8() == 1;
}

void ScrollableComponent::RemoveDynamicChild(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= dynamicChildren.size() || !dynamicChildren[slot].component) return;
    for (ComponentEntry& entry : dynamicDrawOrder) {
        if (entry.component && entry.component->dynamicChildSlot == slot) {
            EmptyEntry(entry);
            break;
        }
    }
    EmptyEntry(dynamicChildren[slot]);
}

void ContainerComponent::Draw(int32_t x, int32_t y) {
    const int32_t originX = x - GetScrollX();
    const int32_t originY = y - GetScrollY();
    const std::vector<ComponentEntry>& statics = StaticList();
    if (!statics.empty()) host_->DrawComponentList(statics, originX, originY, x, y, computedWidth, computedHeight);
    const std::vector<ComponentEntry>& dynamics = DynamicList();
    if (!dynamics.empty()) host_->DrawComponentList(dynamics, originX, originY, x, y, computedWidth, computedHeight);
    const AttachedInterface* attached = host_->FindAttachedInterface(ComponentId());
    if (!attached || attached->flag != 0) return;
    // A group still loading is left out this frame.
    const std::vector<ComponentEntry>* roots = host_->GroupRootList(attached->interfaceId);
    if (roots && !roots->empty()) host_->DrawComponentList(*roots, originX, originY, x, y, computedWidth, computedHeight);
}

}  // namespace kel
