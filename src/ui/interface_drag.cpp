// The pointer gestures of the interface: a component dragged and dropped on
// another (hooks 7 and 8, and the drop packet), a drag that scrolls a
// component step by step with momentum after the release (hooks 44 to 46)
// and the two-pointer pinch (hooks 47 to 49). The scripts of the hooks do
// the moving and scrolling; this file only measures and raises.
#include <cmath>
#include <cstdlib>

#include "ui/component_input.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"

namespace kel {

namespace {

// Hook kinds are looked up with Find on a component's hooks. RaiseGestureHook returns early when
// the kind is missing, so callers need no check before raising.
constexpr int32_t kHookDrag = 7, kHookDrop = 8, kHookScrollY = 44, kHookScrollX = 45, kHookScrollRelease = 46,
                  kHookPinchY = 47, kHookPinchX = 48, kHookPinchEnd = 49;
constexpr uint8_t kDropOpcode = 122;
// Bit 23 of the event mask frees the drag from any bounds; bits 18 to 20 of the same word hold how
// many parents up the bounds lie.
constexpr uint32_t kFreeDragBit = 1u << 23;
constexpr int32_t kMaxPinchSteps = 10;

bool HasHook(const InterfaceComponent& c, int32_t kind) {
    return c.hooks && c.hooks->Find(kind);
}

// Packed ids go out in the byte order the server reads them: bits 8..15,
// 0..7, 24..31, 16..23.
void PutPackedId(std::vector<uint8_t>& out, const InterfaceComponent& c) {
    const uint32_t id =
        c.componentIndex == InterfaceComponent::kUnset ? 0xFFFFFFFFu : static_cast<uint32_t>(c.ComponentId());
    // Id 0x12345678 goes out as 56 78 12 34.
    out.push_back(static_cast<uint8_t>(id >> 8));
    out.push_back(static_cast<uint8_t>(id));
    out.push_back(static_cast<uint8_t>(id >> 24));
    out.push_back(static_cast<uint8_t>(id >> 16));
}

}  // namespace

bool InterfaceManager::MenuOpen() const {
    return services.menu && services.menu->isOpen;
}

// The script is dispatched from inside this call and may change the gesture state. ApplyDragScroll
// and RaiseDirectionHooks therefore lock their weak component reference again before they go on.
void InterfaceManager::RaiseGestureHook(const ComponentRef& component, int32_t kind, int32_t x, int32_t y,
                                        const ComponentRef* second) {
    if (!component || !component->hooks || !services.input) return;
    const ComponentHook* hook = component->hooks->Find(kind);
    if (hook == nullptr) return;
    ScriptEvent event;
    ComponentEventQueues::InitPointer(event, *hook, PackedComponentId(*component), component, x, y, 1);
    // A null pointer and an empty reference are treated alike: the event then names no second
    // component, as for a drop on nothing.
    if (second && *second) ComponentEventQueues::SetSecondComponent(event, *second);
    services.input->Queues().DispatchNow(event);
}

// Goes one level up. A component with a parent index yields that parent; one without yields the
// component that hosts its interface as a sub-interface, so a walk can cross from one interface
// into another. The result is empty at the top.
ComponentRef InterfaceManager::FindParent(const InterfaceComponent& component,
                                          const InterfaceGroupRef& group) {
    if (!cache) return {};
    LoadStatus status = LoadStatus::kNotYet;
    if (component.parentIndex != InterfaceComponent::kUnset) {
        // The group handed in comes first; the cache is asked when there is no group or the index
        // lies outside it.
        if (group && component.parentIndex < group->components.size())
            return group->components[component.parentIndex].component;
        // The interface id fills the upper 16 bits and the component index the lower: interface 5,
        // parent 3 gives 0x00050003.
        return cache->GetComponent(
            status, static_cast<int32_t>(uint32_t{component.interfaceId} << 16 | component.parentIndex));
    }
    if ((group && group == rootGroup) || !services.subInterfaces) return {};
    for (const auto& [hostId, open] : services.subInterfaces->Entries())
        if (open && open->interfaceId == component.interfaceId && hostId != 0xFFFFFFFFu)
            return cache->GetComponent(status, static_cast<int32_t>(hostId));
    return {};
}

// Records a press that may become a drag. `started` stays 0 until UpdateComponentDrag sees the
// dead time and the dead zone passed, so a short press can still end as a click. A drag still
// held, or an open menu, makes the call do nothing.
void InterfaceManager::StartComponentDrag(const ComponentRef& component, int32_t grabX, int32_t grabY,
                                          const InterfaceGroupRef& group) {
    if (!component || !componentDrag.dragged.expired() || MenuOpen()) return;
    const uint32_t mask = services.input ? services.input->EventMaskWord(*component) : component->eventMask;
    // Neither a bounds depth nor a free drag: only a drag layer makes it draggable.
    if ((mask >> 18 & 7) == 0 && (mask & kFreeDragBit) == 0 && component->dragLayer.expired()) return;
    // The component and its group must be stored before FindDragBounds runs, because it reads both
    // from componentDrag.
    componentDrag.dragged = component;
    componentDrag.group = group;
    componentDrag.free = 0;
    bool free = false;
    ComponentRef bounds = FindDragBounds(free);
    // The drag layer is the last choice, reached when the mask gives neither a depth nor the free
    // bit.
    if (!bounds && !free) bounds = component->dragLayer.lock();
    if (free) {
        bounds.reset();
        componentDrag.free = 1;
    }
    componentDrag.bounds = bounds;
    componentDrag.ticks = 0;
    componentDrag.started = 0;
    // The grab point is relative to the component's corner: DragPosition subtracts it from the
    // pointer to place the component.
    componentDrag.grabX = static_cast<float>(grabX);
    componentDrag.grabY = static_cast<float>(grabY);
}

// There are three outcomes: a bounding component, a free drag (empty result, `free` true), or
// neither (empty result, `free` false). Going free also writes componentDrag, so this is more than
// a query.
ComponentRef InterfaceManager::FindDragBounds(bool& free) {
    free = false;
    const ComponentRef dragged = componentDrag.dragged.lock();
    if (!dragged) return {};
    const uint32_t mask = services.input ? services.input->EventMaskWord(*dragged) : dragged->eventMask;
    auto goFree = [&] {
        componentDrag.bounds.reset();
        componentDrag.free = 1;
        free = true;
        return ComponentRef{};
    };
    if (mask & kFreeDragBit) return goFree();
    // A mask of 0x00080000 has bit 19 set; shifted by 18 that is 2, so the bounds are sought two
    // parents up.
    const int32_t depth = static_cast<int32_t>(mask >> 18 & 7);
    if (depth == 0) return {};
    const InterfaceGroupRef group = componentDrag.group.lock();
    ComponentRef at = dragged;
    for (int32_t step = 0; step < depth; ++step) {
        // Only through components of the dragged one's own level.
        if (step > 0 && at->parentIndex != InterfaceComponent::kUnset &&
            at->parentIndex != dragged->parentIndex)
            return goFree();
        at = FindParent(*at, group);
        // Running out of parents before the depth is used up frees the drag instead of cancelling
        // it.
        if (!at) return goFree();
    }
    return at;
}

// Sixteen bytes whose fields differ in byte order: the dragged child slot and both object ids go
// low byte first, the target child slot high byte first. Slot 0x0102 is 02 01 for the dragged
// component but 01 02 for the target.
void InterfaceManager::SendDropPacket(const InterfaceComponent& dragged, const InterfaceComponent& target) {
    if (!services.queuePacket) return;
    std::vector<uint8_t> p;
    p.reserve(16);
    const uint16_t draggedChild = dragged.dynamicChildSlot;
    const uint16_t targetChild = target.dynamicChildSlot;
    const uint16_t targetObject = static_cast<uint16_t>(target.GetObjectId());
    const uint16_t draggedObject = static_cast<uint16_t>(dragged.GetObjectId());
    p.push_back(static_cast<uint8_t>(draggedChild));
    p.push_back(static_cast<uint8_t>(draggedChild >> 8));
    p.push_back(static_cast<uint8_t>(targetObject));
    p.push_back(static_cast<uint8_t>(targetObject >> 8));
    p.push_back(static_cast<uint8_t>(draggedObject));
    p.push_back(static_cast<uint8_t>(draggedObject >> 8));
    PutPackedId(p, dragged);
    PutPackedId(p, target);
    p.push_back(static_cast<uint8_t>(targetChild >> 8));
    p.push_back(static_cast<uint8_t>(targetChild));
    services.queuePacket(kDropOpcode, p);
}

// Runs once per tick while a component is held. It first drops a component that was not met, then
// yields to other gestures, then handles the release, and last checks the dead zone and raises the
// drag hook.
void InterfaceManager::UpdateComponentDrag() {
    const ComponentRef dragged = componentDrag.dragged.lock();
    if (!dragged) return;
    TargetRefs& d = componentDrag;
    d.ticks += 1;
    if (!d.met || !d.boundsMet) {
        // One tick of grace: the walk may not have met it yet.
        if (d.ticks < 2) return;
        d.dragged.reset();
        d.group.reset();
        d.bounds.reset();
        d.free = 0;
        d.started = 0;
        return;
    }
    // One gesture at a time: an active scroll or pinch cancels the drag without a drop or a click.
    if (dragScroll.IsActive() || pinch.Active()) {
        d.Reset();
        return;
    }
    float px = -1.0f, py = -1.0f;
    if (services.pointer) services.pointer(px, py);
    float x = px, y = py;
    if (!d.free) {
        if (const ComponentRef bounds = d.bounds.lock()) {
            // Inside bounds the script gets content coordinates. With the pointer at 250, the
            // bounds' left edge at 200 and a scroll of 30, x is 80. A free drag passes the raw
            // pointer position.
            x = static_cast<float>(bounds->GetScrollX()) + (px - static_cast<float>(d.boundsRect[0]));
            y = static_cast<float>(bounds->GetScrollY()) + (py - static_cast<float>(d.boundsRect[1]));
        } else {
            x = y = 0.0f;
        }
    }
    const int32_t buttons = MouseButtons();
    // Only the left button drags; any other counts as letting go.
    const bool released = buttons == 0 || buttons > 1;
    const int32_t dragX = static_cast<int32_t>(x), dragY = static_cast<int32_t>(y);
    if (released && !d.started) {
        // The press was a click.
        if (services.menu) services.menu->RunPendingPress(d.grabX + d.positionX, d.grabY + d.positionY);
        d.Reset();
        return;
    }
    if (released) {
        if (targetMode.active && services.input) services.input->RaiseTargetHook();
        // Copied before the drop hook runs, so the packet below names the same target whatever the
        // script does to the drag state.
        const ComponentRef target = d.dropTarget;
        if (HasHook(*dragged, kHookDrop)) {
            bool free = false;
            const ComponentRef bounds = FindDragBounds(free);
            ComponentRef kept = target;
            if (target && bounds && !free) {
                // A target outside the bounds is not named to the script: the
                // target and its parents are compared up to, not including,
                // the first one without a parent.
                bool within = false;
                LoadStatus status = LoadStatus::kNotYet;
                ComponentRef at = target;
                while (at && at->parentIndex != InterfaceComponent::kUnset) {
                    if (at->ComponentId() == bounds->ComponentId()) {
                        within = true;
                        break;
                    }
                    if (!cache) break;
                    at = cache->GetComponent(
                        status, static_cast<int32_t>(uint32_t{at->interfaceId} << 16 | at->parentIndex));
                }
                if (!within) kept.reset();
            }
            // The hook is raised even when `kept` is empty; the script then sees a drop without a
            // target.
            RaiseGestureHook(dragged, kHookDrop, dragX, dragY, &kept);
        }
        if (target) {
            bool free = false;
            const ComponentRef bounds = FindDragBounds(free);
            // The bounds are sought again after the script ran. A component draggable through its
            // drag layer alone has neither bounds nor a free drag here, so its drop reaches the
            // script but sends no packet.
            if (bounds || free) SendDropPacket(*dragged, *target);
        }
        componentDrag.Reset();
        return;
    }
    // With a dead time of 5 the sixth tick is the first that can start the drag.
    if (!d.started && !pressBlock && d.ticks > dragged->dragDeadTime) {
        // Measured from the component's own place, not from the press.
        const int32_t mx = static_cast<int32_t>(px - d.positionX),
                      my = static_cast<int32_t>(py - d.positionY);
        if (std::abs(mx) > dragged->dragDeadZone || std::abs(my) > dragged->dragDeadZone) d.started = 1;
    }
    if (d.started) RaiseGestureHook(dragged, kHookDrag, dragX, dragY);
}

// Three phases share this state: following the held pointer, the single release tick that works
// out a velocity, and coasting with that velocity until it falls below stopSpeed. Velocities are
// in pixels per nanosecond, matching elapsedNs.
void InterfaceManager::UpdateDragScroll(int64_t elapsedNs) {
    DragState& s = dragScroll;
    const ComponentRef component = s.component.lock();
    if (!component) return;
    if (componentDrag.IsStarted() || pinch.Active()) {
        s.Reset();
        return;
    }
    const bool released = MouseButtons() == 0;
    if (released && s.momentum) {
        // The decay applies per call, not per unit of time: 0.1 leaves 90 percent of the velocity
        // each time.
        const float keep = 1.0f - s.decay;
        s.velocityX *= keep;
        s.velocityY *= keep;
        // Both axes must be slow before coasting ends; one fast axis keeps it alive.
        if (std::fabs(s.velocityX) < s.stopSpeed && std::fabs(s.velocityY) < s.stopSpeed) {
            s.Reset();
            return;
        }
        // Hooks take whole pixels, so the fraction is carried over. A carry of 0.6 plus 0.7 gives
        // a step of 1 and leaves 0.3; without it slow coasting would never move.
        s.carryX += s.velocityX * static_cast<float>(elapsedNs);
        s.carryY += s.velocityY * static_cast<float>(elapsedNs);
        int32_t stepX = 0, stepY = 0;
        if (std::fabs(s.carryX) > 1.0f) {
            stepX = static_cast<int32_t>(s.carryX);
            s.carryX -= static_cast<float>(stepX);
        }
        if (std::fabs(s.carryY) > 1.0f) {
            stepY = static_cast<int32_t>(s.carryY);
            s.carryY -= static_cast<float>(stepY);
        }
        if (stepX != 0 || stepY != 0) ApplyDragScroll(stepX, stepY);
        return;
    }
    if (released && !s.IsActive()) {
        // The press was a click.
        const float x = static_cast<float>(s.pressX), y = static_cast<float>(s.pressY);
        s.Reset();
        if (services.menu) services.menu->RunPendingPress(x, y);
        return;
    }
    if (released) {
        s.elapsedNs += elapsedNs;
        // A decay this close to 1 would leave no speed after one call, so the scroll ends at the
        // release.
        if (s.decay < 0.9999f) {
            int64_t ns = 0;
            int64_t sumX = 0, sumY = 0;
            // Averages the samples kept in the ring, oldest read position first and wrapping at
            // its end. Thirty pixels over 60,000,000 ns give 0.0000005 per ns, or 10 pixels in a
            // tick of 20,000,000 ns before decay.
            for (int32_t k = 0, at = s.ringRead; k < s.ringCount; ++k, at = (at + 1) % DragState::kRing) {
                ns += s.ring[at].elapsedNs;
                sumX += s.ring[at].dx;
                sumY += s.ring[at].dy;
            }
            const float scale = ns >= 1 ? 1.0f / static_cast<float>(ns) : 1.0f;
            s.velocityX = static_cast<float>(sumX) * scale;
            s.velocityY = static_cast<float>(sumY) * scale;
            s.momentum = 1;
        }
        s.EmptyRing();
        RaiseGestureHook(component, kHookScrollRelease, 0, 0);
        // With momentum the state must survive, since the next calls coast from it.
        if (!s.momentum) s.Reset();
        return;
    }
    s.elapsedNs += elapsedNs;
    float px = -1.0f, py = -1.0f;
    if (services.pointer) services.pointer(px, py);
    int32_t dx = static_cast<int32_t>(px) - s.lastX, dy = static_cast<int32_t>(py) - s.lastY;
    s.lastX = static_cast<int32_t>(px);
    s.lastY = static_cast<int32_t>(py);
    const uint8_t directions = component->scrollDirections;
    // An axis moved against its allowed directions starts over.
    auto allow = [](int32_t& d, int32_t& accumulated, int32_t& total, uint8_t& started, bool positive,
                    bool negative) {
        if (d == 0) return;
        if ((d > 0 && !positive) || (d < 0 && !negative)) {
            accumulated = total = 0;
            started = 0;
            d = 0;
            return;
        }
        accumulated += d;
    };
    // Direction bits: 1 allows positive x, 2 negative x, 4 positive y and 8 negative y.
    allow(dx, s.accumulatedX, s.totalX, s.horizontalStarted, directions & 1, directions & 2);
    allow(dy, s.accumulatedY, s.totalY, s.verticalStarted, directions & 4, directions & 8);
    if (!s.verticalStarted && ((s.accumulatedY > s.startDistanceY && (directions & 4)) ||
                               (s.accumulatedY < -s.startDistanceY && (directions & 8)))) {
        s.verticalStarted = 1;
        // The start distance is spent once. If a disallowed move later stops this axis, one pixel
        // in an allowed direction starts it again.
        s.startDistanceY = 0;
    }
    if (!s.horizontalStarted && ((s.accumulatedX > s.startDistanceX && (directions & 1)) ||
                                 (s.accumulatedX < -s.startDistanceX && (directions & 2)))) {
        s.horizontalStarted = 1;
        s.startDistanceX = 0;
    }
    // Movement before the start is counted but not scrolled. With a start distance of 10 and moves
    // of 6 then 7, the sum 13 starts the axis and 7 is scrolled.
    if (!s.horizontalStarted) dx = 0;
    if (!s.verticalStarted) dy = 0;
    s.totalX += dx;
    s.totalY += dy;
    // Ticks without movement are sampled too, so holding still before the release lowers the
    // velocity.
    s.AddSample(elapsedNs, dx, dy);
    if (dx != 0 || dy != 0) ApplyDragScroll(dx, dy);
}

// Serves both the held pointer and coasting. The X hook comes before the Y hook, and each receives
// both deltas.
void InterfaceManager::ApplyDragScroll(int32_t dx, int32_t dy) {
    ComponentRef component = dragScroll.component.lock();
    if (!component || !component->hooks) return;
    if (dx != 0) {
        dragScroll.horizontalStarted = 1;
        RaiseGestureHook(component, kHookScrollX, dx, dy);
    }
    // The script may have removed it.
    component = dragScroll.component.lock();
    if (component && dy != 0) {
        dragScroll.verticalStarted = 1;
        RaiseGestureHook(component, kHookScrollY, dx, dy);
    }
}

void InterfaceManager::UpdatePinchPointers(const PointerPair& pointers) {
    if (pointers.id[0] == -1 || pointers.id[1] == -1) {
        // The end hook must come before the reset, which it needs the component for.
        if (pinch.Active()) RaiseGestureHook(pinch.component.lock(), kHookPinchEnd, 0, 0);
        pinch.Reset();
        return;
    }
    // Once a component is attached and both starting fingers are known, just the current positions
    // move. Until then each call starts over below, so the pinch is measured from the latest
    // positions before attachment.
    if (!pinch.component.expired() && pinch.start.id[0] != -1 && pinch.start.id[1] != -1) {
        pinch.current = pointers;
        return;
    }
    pinch.component.reset();
    pinch.start = pinch.current = pinch.anchor = pointers;
    pinch.verticalPinch = pinch.horizontalPinch = 0;
}

void InterfaceManager::HandlePinch(const PinchEvent& event) {
    PointerPair pair;
    const PinchFinger* fingers[2] = {&event.finger1, &event.finger2};
    for (int k = 0; k < 2; ++k) {
        // The current sample holds the finger's offset from where it started.
        pair.id[k] = fingers[k]->start.id;
        pair.x[k] = static_cast<int32_t>(fingers[k]->start.x + fingers[k]->current.x);
        pair.y[k] = static_cast<int32_t>(fingers[k]->start.y + fingers[k]->current.y);
    }
    UpdatePinchPointers(pair);
}

void InterfaceManager::RaiseDirectionHooks() {
    ComponentRef component = pinch.component.lock();
    if (!component) return;
    if (dragScroll.IsActive() || componentDrag.IsStarted()) {
        pinch.Reset();
        return;
    }
    if (!HasHook(*component, kHookPinchX) && !HasHook(*component, kHookPinchY)) return;
    const float step = component->pinchStep;
    const uint8_t flags = component->pinchFlags;
    // One event per `step` pixels the distance changed, at most ten a tick.
    auto axis = [&](bool horizontal, uint8_t& active, int32_t hook) {
        for (int32_t k = 0; k < kMaxPinchSteps; ++k) {
            const int32_t* c = horizontal ? pinch.current.x : pinch.current.y;
            int32_t* a = horizontal ? pinch.anchor.x : pinch.anchor.y;
            // How far the gap between the fingers on this axis has grown (positive) or shrunk
            // (negative) since the anchor.
            const float d = static_cast<float>(std::abs(c[0] - c[1]) - std::abs(a[0] - a[1]));
            if (!(d < -step) && !(d > step)) break;
            active = 1;
            // The anchor moves towards the fingers by one step's share. Anchors 100 and 200,
            // fingers 80 and 230 and a step of 20 give a change of 50; the anchors become 92 and
            // 212, leaving 30, enough for a second event. A remainder within one step waits for
            // later ticks.
            for (int p = 0; p < 2; ++p)
                a[p] = static_cast<int32_t>(static_cast<float>(c[p] - a[p]) * (step / std::fabs(d)) +
                                            static_cast<float>(a[p]));
            const int32_t sign = d < 0 ? -1 : 1;
            RaiseGestureHook(component, hook, horizontal ? sign : 0, horizontal ? 0 : sign);
            component = pinch.component.lock();
            if (!component) return;
        }
    };
    if (HasHook(*component, kHookPinchX) && (flags & 1)) axis(true, pinch.horizontalPinch, kHookPinchX);
    // The X scripts may have ended the pinch, so the component is fetched again before the Y axis.
    component = pinch.component.lock();
    if (component && (flags & 2) && HasHook(*component, kHookPinchY))
        axis(false, pinch.verticalPinch, kHookPinchY);
}

}  // namespace kel
