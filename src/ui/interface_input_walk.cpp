// The input walk over a component tree.
#include "ui/interface_input_walk.h"

#include <algorithm>

#include "ui/container_component.h"

namespace kel {

// Walks the tree depth first, handing each visible component its absolute position and whether the
// pointer and the tick's press fall inside it. Origins and clips are passed down by value, so
// siblings don't affect each other. A component is handled before its children, and its clip can
// only shrink on the way down.
void InterfaceInputWalk::Walk(const std::vector<ComponentEntry>& list, int32_t x, int32_t y, int32_t width,
                              int32_t height) {
    WalkList(list, x, y, {x, y, x + width, y + height});
}

void InterfaceInputWalk::WalkList(const std::vector<ComponentEntry>& list, int32_t originX, int32_t originY,
                                  Clip clip) {
    const InterfaceInputSnapshot& input = input_.Snapshot();
    // A copy: a component's hooks may change the list once the queues drain,
    // and the references keep its components alive until then.
    const std::vector<ComponentEntry> entries = list;
    for (const ComponentEntry& entry : entries) {
        // Skipping a hidden container skips its whole subtree, whose hover and held states stay as
        // they were.
        if (entry.hidden != 0 || !entry.component) continue;
        const ComponentRef& component = entry.component;
        const int32_t x = originX + component->computedX;
        const int32_t y = originY + component->computedY;
        // With a clip ending at 100, a component at x 80 and 50 wide gets a right edge of 100, not
        // 130.
        const Clip own = {std::max(clip.left, x), std::max(clip.top, y),
                          std::min(clip.right, x + component->computedWidth),
                          std::min(clip.bottom, y + component->computedHeight)};
        auto within = [&own](int32_t px, int32_t py) {
            // Right and bottom edges are exclusive: x 10 with width 20 covers 10 to 29, so
            // touching neighbours never both match.
            return px >= own.left && px < own.right && py >= own.top && py < own.bottom;
        };
        const bool inside = within(input.pointerX, input.pointerY);
        // Tested at the point of the press, which the pointer may have left since.
        const bool pressed =
            input.pressEvent && within(static_cast<int32_t>(input.pressX), static_cast<int32_t>(input.pressY));
        const bool heldInside = inside && input.buttonDown;
        if (component->hooks) {
            input_.ProcessComponentInput(component, x, y, pressed, heldInside, inside);
        } else {
            component->hoverState = inside;
            component->heldState = pressed;
        }
        if (auto* scrollable = dynamic_cast<ScrollableComponent*>(component.get())) {
            // An empty clip contains no point, so no descendant could be hit.
            if (own.right <= own.left || own.bottom <= own.top) continue;
            // Scrolling shifts children backwards: a container at x 100 scrolled by 30 puts a
            // child with computedX 40 at 110.
            const int32_t childX = x - scrollable->GetScrollX();
            const int32_t childY = y - scrollable->GetScrollY();
            WalkList(scrollable->StaticList(), childX, childY, own);
            WalkList(scrollable->DynamicList(), childX, childY, own);
        }
    }
}

}  // namespace kel
