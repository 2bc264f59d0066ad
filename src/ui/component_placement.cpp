// Placing components by their modes.
#include "ui/component_placement.h"

#include "ui/container_component.h"
#include "ui/interface_group.h"

namespace kel {

namespace {

// Turns size and position modes into parent-relative pixels, walking from a group's roots down
// through each container's children. For each component the size is settled first, then the
// position that depends on it, then the children, which read the finished size back through the
// group. Scaled values are 14-bit fractions: 8192 of a parent 800 wide gives 400.
void ComputeSize(InterfaceComponent& c, int32_t parentWidth, int32_t parentHeight) {
    auto axis = [](uint8_t mode, int32_t value, int32_t parent, int32_t current) {
        switch (mode) {
            case 0: return value;
            case 1: return parent - value;
            case 2: return static_cast<int32_t>(static_cast<int64_t>(parent) * value >> 14);
            default: return current;
        }
    };
    c.computedWidth = axis(c.widthMode, c.widthValue, parentWidth, c.computedWidth);
    c.computedHeight = axis(c.heightMode, c.heightValue, parentHeight, c.computedHeight);
    // Aspect modes take the other axis; a zero ratio part leaves the size.
    if (c.widthMode == 4 && c.aspectHeight != 0) c.computedWidth = c.computedHeight * c.aspectWidth / c.aspectHeight;
    // Runs after the width, so it sees an aspect-derived one: width 400 at 16 to 9 gives height
    // 225.
    if (c.heightMode == 4 && c.aspectWidth != 0)
        c.computedHeight = c.computedWidth * c.aspectHeight / c.aspectWidth;
}

int32_t Place(uint8_t mode, int32_t v, int32_t parent, int32_t size) {
    // Widened to 64 bits because the product can pass 32 bits before the shift.
    const int32_t scaled = static_cast<int32_t>(static_cast<int64_t>(parent) * v >> 14);
    switch (mode) {
        // Centred plus an offset: parent 800, size 200 and v 10 give 310. A child larger than its
        // parent gets a negative start.
        case 1: return (parent - size) / 2 + v;
        case 2: return parent - size - v;
        case 3: return scaled;
        case 4: return (parent - size) / 2 + scaled;
        case 5: return parent - size - scaled;
        default: return v;
    }
}

}  // namespace

void PlaceComponent(InterfaceComponent& component, InterfaceGroup* group, int32_t canvasWidth,
                    int32_t canvasHeight) {
    int32_t width = canvasWidth, height = canvasHeight;
    // Without a group, or with a parent index outside it or on an empty entry, the canvas size
    // stands.
    if (group && component.parentIndex < group->components.size())
        if (const InterfaceComponent* parent = group->components[component.parentIndex].component.get()) {
            width = parent->computedWidth;
            height = parent->computedHeight;
        }
    ComputeSize(component, width, height);
    component.computedX = Place(component.xMode, component.xValue, width, component.computedWidth);
    component.computedY = Place(component.yMode, component.yValue, height, component.computedHeight);
    // Children come last because they measure against the size just computed. The draw-order lists
    // are not visited.
    if (auto* scrollable = component.type == 0 ? dynamic_cast<ScrollableComponent*>(&component) : nullptr)
        for (const auto* list : {&scrollable->staticChildren, &scrollable->dynamicChildren})
            for (const ComponentEntry& entry : *list)
                if (entry.component) PlaceComponent(*entry.component, group, canvasWidth, canvasHeight);
}

void PlaceGroup(InterfaceGroup& group, int32_t canvasWidth, int32_t canvasHeight) {
    for (const ComponentEntry& entry : group.RootList())
        if (entry.component) PlaceComponent(*entry.component, &group, canvasWidth, canvasHeight);
}

}  // namespace kel
