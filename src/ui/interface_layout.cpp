// Component layout: position and size modes turned into computed rectangles
// relative to the parent's content area. Fractions have 14 fraction bits.
// A root layout over a tree that nothing changed since the last one (the
// layout change count) is left out: it would store what is already there.
#include <algorithm>
#include <cstdint>

#include "render/canvas/canvas_2d.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/layout_changes.h"

namespace kel {

namespace {

// 32-bit products wrap as the data expects; done unsigned so they are defined.
int32_t Mul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
int32_t Fraction(int32_t extent, int32_t value) {
    return Mul(extent, value) >> 14;
}
int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Inlined: layout runs these for every component of the tree.
[[gnu::always_inline]] inline int32_t Position(uint8_t mode, int32_t value, int32_t extent, int32_t size,
                                               int32_t current) {
    switch (mode) {
        case 0:
            return value;
        case 1:
            return Sub(extent, size) / 2 + value;
        case 2:
            return Sub(Sub(extent, size), value);
        case 3:
            return Fraction(extent, value);
        case 4:
            return Sub(extent, size) / 2 + Fraction(extent, value);
        case 5:
            return Sub(Sub(extent, size), Fraction(extent, value));
        default:
            return current;
    }
}

// a * b / c; a zero divisor (aspect data of 0) keeps the size at 0 instead of
// trapping, and INT_MIN / -1 cannot happen on the wrapped product.
int32_t Scaled(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return 0;
    const int32_t product = Mul(a, b);
    if (c == -1) return Sub(0, product);
    return product / c;
}

// Stores only what changed: a relayout that moves nothing leaves the
// components' cache lines clean.
[[gnu::always_inline]] inline void Store(int32_t& field, int32_t value) {
    if (field != value) field = value;
}

// The canvas-unit insets of the window's safe area; none without a canvas.
void SafeAreaInsets(const Canvas2D* canvas, int32_t insets[4]) {
    insets[0] = insets[1] = insets[2] = insets[3] = 0;
    if (canvas) canvas->viewport.CanvasInsets(canvas->viewport.safeArea, insets);
}

bool AnyInset(const int32_t insets[4]) {
    return (insets[0] | insets[1] | insets[2] | insets[3]) != 0;
}

[[gnu::always_inline]] inline void PlaceComponent(InterfaceComponent& c, int32_t parentWidth,
                                                  int32_t parentHeight, const Canvas2D* canvas) {
    int32_t x = Position(c.xMode, c.xValue, parentWidth, c.computedWidth, c.computedX);
    int32_t y = Position(c.yMode, c.yValue, parentHeight, c.computedHeight, c.computedY);
    if (c.safeArea) [[unlikely]] {
        int32_t insets[4];
        SafeAreaInsets(canvas, insets);
        x = Add(x, insets[0]);
        y = Add(y, insets[1]);
    }
    Store(c.computedX, x);
    Store(c.computedY, y);
}

// The size modes, then the safe area's insets off a flagged component.
[[gnu::always_inline]] inline void SizeComponent(InterfaceComponent& c, int32_t parentWidth,
                                                 int32_t parentHeight, const Canvas2D* canvas) {
    const int32_t oldHeight = c.computedHeight;
    int32_t width = c.computedWidth;
    int32_t height = c.computedHeight;
    switch (c.widthMode) {
        case 0:
            width = c.widthValue;
            break;
        case 1:
            width = Sub(parentWidth, c.widthValue);
            break;
        case 2:
            width = Fraction(parentWidth, c.widthValue);
            break;
        default:
            break;
    }
    const bool heightFromParent = c.heightMode <= 2;
    switch (c.heightMode) {
        case 0:
            height = c.heightValue;
            break;
        case 1:
            height = Sub(parentHeight, c.heightValue);
            break;
        case 2:
            height = Fraction(parentHeight, c.heightValue);
            break;
        default:
            break;
    }
    if (heightFromParent) {
        if (c.widthMode == 4) width = Scaled(height, c.aspectWidth, c.aspectHeight);
    } else {
        if (c.widthMode == 4) width = Scaled(oldHeight, c.aspectWidth, c.aspectHeight);
        if (c.heightMode == 4) height = Scaled(c.aspectHeight, width, c.aspectWidth);
    }
    if (c.safeArea) [[unlikely]] {
        int32_t insets[4];
        SafeAreaInsets(canvas, insets);
        width = Sub(width, Add(insets[0], insets[2]));
        height = Sub(height, Add(insets[1], insets[3]));
    }
    Store(c.computedWidth, width);
    Store(c.computedHeight, height);
}

}  // namespace

void InterfaceManager::CanvasSize(int32_t& width, int32_t& height) const {
    const Canvas2D* canvas = services.canvas;
    if (!canvas) {
        width = canvasWidth < 0 ? 0 : canvasWidth;
        height = canvasHeight < 0 ? 0 : canvasHeight;
        return;
    }
    width = DivideByScaleRounded(canvas->viewport.windowWidth, canvas->viewport.scaleFactor);
    height = DivideByScaleRounded(canvas->viewport.windowHeight, canvas->viewport.scaleFactor);
}

void InterfaceManager::ComputePosition(InterfaceComponent& c, int32_t parentWidth, int32_t parentHeight) {
    PlaceComponent(c, parentWidth, parentHeight, services.canvas);
}

void InterfaceManager::ComputeSize(InterfaceComponent& c, int32_t parentWidth, int32_t parentHeight,
                                   bool announce) {
    const int32_t oldWidth = c.computedWidth;
    const int32_t oldHeight = c.computedHeight;
    SizeComponent(c, parentWidth, parentHeight, services.canvas);
    if (announce && c.hooks) AnnounceResize(c, oldWidth, oldHeight);
}

void InterfaceManager::AnnounceResize(InterfaceComponent& c, int32_t oldWidth, int32_t oldHeight) {
    if (c.hooks->Find(kHookResize) == nullptr) return;
    // Every relayout announces it, changed or not.
    layoutUnsettled_ = true;
    if (!relayout && c.computedWidth == oldWidth && c.computedHeight == oldHeight) return;
    if (services.queueHookEvent) {
        // The event keeps the component alive until it runs; its owner list
        // is what holds it here.
        const ComponentRef& held = FindComponent(
            c.ComponentId(),
            c.dynamicChildSlot == InterfaceComponent::kUnset ? -1 : int32_t{c.dynamicChildSlot});
        services.queueHookEvent(kHookResize, ComponentReference(c), held);
    }
}

// A list laid out against any extent, or one component against its parent's
// size in place of its scroll size, may be left other than the root layout
// leaves it: the next relayout must run.
void InterfaceManager::LayoutComponents(const std::vector<ComponentEntry>& list, int32_t parentWidth,
                                        int32_t parentHeight, bool announce) {
    MarkLayoutChanged();
    LayoutList(list, parentWidth, parentHeight, announce);
}

// The children against the container's own content extent, as the root
// layout lays them.
void InterfaceManager::LayoutChildren(InterfaceComponent& container, bool announce) {
    LayoutContent(container, announce);
}

void InterfaceManager::LayoutRoot(int32_t width, int32_t height) {
    const uint32_t changes = LayoutChangeCount();
    layoutUnsettled_ = false;
    LayoutList(rootGroup->RootList(), width, height, true);
    // A group decoded on the way made components the list may not have met.
    const bool settled = !layoutUnsettled_ && LayoutChangeCount() == changes;
    settledLayout_ = SettledLayout{};
    if (!settled) return;
    settledLayout_ = SettledLayout{rootGroup.get(), cache.get(), services.subInterfaces, changes, {}};
    SafeAreaInsets(services.canvas, settledLayout_.insets);
}

bool InterfaceManager::RootLayoutSettled() const {
    if (settledLayout_.root == nullptr || settledLayout_.root != rootGroup.get() ||
        settledLayout_.cache != cache.get() || settledLayout_.subInterfaces != services.subInterfaces ||
        settledLayout_.changes != LayoutChangeCount())
        return false;
    // The safe area moves the flagged components without a marked change.
    int32_t insets[4];
    SafeAreaInsets(services.canvas, insets);
    return std::equal(insets, insets + 4, settledLayout_.insets);
}

void InterfaceManager::LayoutList(const std::vector<ComponentEntry>& list, int32_t parentWidth,
                                  int32_t parentHeight, bool announce) {
    // A chain deeper than any real interface is left where it is.
    if (layoutDepth_ >= kMaxNesting) {
        layoutUnsettled_ = true;
        return;
    }
    ++layoutDepth_;
    for (const ComponentEntry& entry : list) {
        InterfaceComponent* c = entry.component.get();
        if (c == nullptr) continue;
        // Size first: the centre and far-edge modes read the new size.
        const int32_t oldWidth = c->computedWidth;
        const int32_t oldHeight = c->computedHeight;
        // A width that follows the old height moves again on each layout.
        if (c->widthMode == 4 && c->heightMode > 2) layoutUnsettled_ = true;
        // Insets go on top of a mode that keeps its old value, so a flagged
        // component moves again on each layout while there are any.
        if (c->safeArea) [[unlikely]] {
            int32_t insets[4];
            SafeAreaInsets(services.canvas, insets);
            if (AnyInset(insets)) layoutUnsettled_ = true;
        }
        SizeComponent(*c, parentWidth, parentHeight, services.canvas);
        if (announce && c->hooks) AnnounceResize(*c, oldWidth, oldHeight);
        PlaceComponent(*c, parentWidth, parentHeight, services.canvas);
        if (c->type == 0) LayoutContent(*c, announce);
    }
    --layoutDepth_;
}

void InterfaceManager::LayoutContent(InterfaceComponent& container, bool announce) {
    // The scroll extent is the scrollable class's own; every other class has none.
    ScrollableComponent* scrollable = container.AsScrollable();
    const int32_t scrollWidth = scrollable ? scrollable->scrollWidth : 0;
    const int32_t scrollHeight = scrollable ? scrollable->scrollHeight : 0;
    const int32_t width = scrollWidth != 0 ? scrollWidth : container.computedWidth;
    const int32_t height = scrollHeight != 0 ? scrollHeight : container.computedHeight;
    if (scrollable) {
        // Most containers have no dynamic children: an empty list costs no call.
        if (const auto& statics = scrollable->StaticList(); !statics.empty())
            LayoutList(statics, width, height, announce);
        if (const auto& dynamics = scrollable->DynamicList(); !dynamics.empty())
            LayoutList(dynamics, width, height, announce);
    }
    const AttachedInterface* attached = FindAttachedInterface(container.ComponentId());
    if (!attached) return;
    // A group not ready is left for the next layout.
    if (const std::vector<ComponentEntry>* roots = GroupRootList(attached->interfaceId))
        LayoutList(*roots, width, height, announce);
    else
        layoutUnsettled_ = true;
}

void InterfaceManager::LayoutComponent(InterfaceComponent& component, const InterfaceComponent* parent) {
    int32_t width = 0, height = 0;
    if (parent) {
        width = parent->computedWidth;
        height = parent->computedHeight;
    } else {
        CanvasSize(width, height);
    }
    MarkLayoutChanged();
    ComputeSize(component, width, height, false);
    ComputePosition(component, width, height);
}

}  // namespace kel
