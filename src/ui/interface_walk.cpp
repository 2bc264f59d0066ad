// The tick's walk over the component tree: absolute and clipped rectangles,
// the pointer test, the cursor, each component's input step, and the descent
// into containers and the interfaces attached to them. Later components are
// drawn over earlier ones, so what they set wins: the cursor, and for an
// opaque one the pointer events queued for what lies beneath.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "defs/registry/definition_registry.h"
#include "defs/types/param_definition.h"
#include "ui/component_input.h"
#include "ui/container_component.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/sub_interfaces.h"

namespace kel {

namespace {

// Keeps the nesting count right on every way out of a list.
struct DepthHold {
    explicit DepthHold(int32_t& depth) : depth_(depth) { ++depth_; }
    ~DepthHold() { --depth_; }
    DepthHold(const DepthHold&) = delete;
    DepthHold& operator=(const DepthHold&) = delete;
    int32_t& depth_;
};

// What a run of quiet components is tested against: the list's origin and
// clip, the pointer and the tick's press.
struct QuietRun {
    int32_t parentX, parentY;
    int32_t clipX0, clipY0, clipX1, clipY1;
    float pointerX, pointerY;
    float pressX, pressY;
    bool pressEvent;
    bool hotspotsShown;
    // Every box of the list lies in its clip, so a pointer and a press outside
    // the clip meet none of them; then a component whose states are already
    // clear has nothing left to do and its box is not worked out.
    bool untouched;
    const ComponentInput* input;
};

bool InClip(float x, float y, int32_t clipX0, int32_t clipY0, int32_t clipX1, int32_t clipY1) {
    return x >= float(clipX0) && x < float(clipX1) && y >= float(clipY0) && y < float(clipY1);
}

// A component's place under its parent and its box cut to the clip.
struct ClippedBox {
    int32_t x, y, x1, y1;
    int32_t cx0, cy0, cx1, cy1;
    bool Visible() const { return cx0 < cx1 && cy0 < cy1; }
};

inline ClippedBox ClipBox(const InterfaceComponent& c, int32_t parentX, int32_t parentY, int32_t clipX0,
                          int32_t clipY0, int32_t clipX1, int32_t clipY1) {
    const int32_t x = parentX + c.computedX;
    const int32_t y = parentY + c.computedY;
    int32_t x1 = x + c.computedWidth;
    int32_t y1 = y + c.computedHeight;
    // A line covers its far end point.
    if (c.type == 9) {
        ++x1;
        ++y1;
    }
    return {
        x, y, x1, y1, std::max(x, clipX0), std::max(y, clipY0), std::min(x1, clipX1), std::min(y1, clipY1)};
}

// The walk's short path, for a list walked with no drag under way: from `at`,
// every component that has no hooks, key bindings or input step, is no
// container and that neither the pointer nor the press meets only has its
// states cleared. Returns the first entry that needs more than that (or
// `end`), for the full step. It calls nothing, so it keeps the list's values
// in registers and nothing it passes over can change under it.
[[gnu::noinline]] const ComponentEntry* WalkQuietRun(const QuietRun& run, const ComponentEntry* at,
                                                     const ComponentEntry* end, uint32_t& walked) {
    const int32_t parentX = run.parentX, parentY = run.parentY;
    const int32_t clipX0 = run.clipX0, clipY0 = run.clipY0, clipX1 = run.clipX1, clipY1 = run.clipY1;
    const float pointerX = run.pointerX, pointerY = run.pointerY;
    const float pressX = run.pressX, pressY = run.pressY;
    const bool pressEvent = run.pressEvent;
    const bool hotspotsShown = run.hotspotsShown;
    const bool masksPlain = run.input == nullptr || run.input->MasksPlain();
    const bool untouched = run.untouched;
    uint32_t count = 0;
    for (; at != end; ++at) {
        if (at->hidden) continue;
        InterfaceComponent* const c = at->component.get();
        if (c == nullptr) continue;
        if (c->contentType == InterfaceManager::kContentHotspot && !hotspotsShown) continue;
        // A mask of 0 leaves it to the class (a call), an overridden one to the
        // override table: both for the full step.
        if (c->type == 0 || c->hooks || c->keyTable || c->inputStep || !masksPlain || c->eventMask == 0)
            break;
        ++count;
        if (untouched && c->hoverState == 0 && c->heldState == 0) continue;
        const ClippedBox box = ClipBox(*c, parentX, parentY, clipX0, clipY0, clipX1, clipY1);
        if (!box.Visible()) continue;
        const int32_t cx0 = box.cx0, cy0 = box.cy0, cx1 = box.cx1, cy1 = box.cy1;
        const bool inside = InClip(pointerX, pointerY, cx0, cy0, cx1, cy1);
        const bool press = pressEvent && InClip(pressX, pressY, cx0, cy0, cx1, cy1);
        if (inside || press) {
            // Counted again by the full step.
            --count;
            break;
        }
        if (c->hoverState != 0) c->hoverState = 0;
        if (c->heldState != 0) c->heldState = 0;
    }
    walked += count;
    return at;
}

}  // namespace

void InterfaceManager::WalkComponents(const InterfaceGroupRef& owner, const std::vector<ComponentEntry>& list,
                                      int32_t parentX, int32_t parentY, int32_t clipX0, int32_t clipY0,
                                      int32_t clipX1, int32_t clipY1, float pointerX, float pointerY,
                                      bool lastTick) {
    if (walkDepth_ >= kMaxNesting) return;
    const DepthHold hold(walkDepth_);
    WalkList walk;
    walk.input = services.input;
    walk.snapshot = walk.input ? &walk.input->Snapshot() : nullptr;
    // Presses come from the tick's pointer events, so a click that is down
    // and up again between two ticks still lands.
    walk.pressEvent = walk.snapshot && walk.snapshot->pressEvent;
    walk.pressX = walk.pressEvent ? walk.snapshot->pressX : 0.0f;
    walk.pressY = walk.pressEvent ? walk.snapshot->pressY : 0.0f;
    walk.lastTick = lastTick;
    // Nothing the walk calls shows or hides the debug column.
    const bool hotspotsShown = overlays.visible != 0;
    // Counted here and added once: the byte stores below may alias it.
    uint32_t walked = 0;
    // Held for the whole list: a hook may drop the last other reference.
    walk.bounds = componentDrag.bounds.lock();
    walk.dragged = componentDrag.dragged.lock();
    // Plain copies for the loop: the byte stores below may alias anything the
    // step can reach, and would make the loop read the list's values again.
    ComponentInput* const input = walk.input;
    const bool pressEvent = walk.pressEvent;
    const float pressX = walk.pressX, pressY = walk.pressY;
    const InterfaceComponent* const bounds = walk.bounds.get();
    const InterfaceComponent* const dragged = walk.dragged.get();
    // Without a drag under way, a component the pointer and the press miss
    // and that has no hooks, key bindings or input step of its own only has
    // its states cleared: runs of them go through WalkQuietRun, the rest
    // through the loop below and StepComponent.
    const bool gesture = bounds || dragged;
    const bool untouched = !InClip(pointerX, pointerY, clipX0, clipY0, clipX1, clipY1) &&
                           !(pressEvent && InClip(pressX, pressY, clipX0, clipY0, clipX1, clipY1));
    const QuietRun run{parentX,  parentY, clipX0, clipY0,     clipX1,        clipY1,    pointerX,
                       pointerY, pressX,  pressY, pressEvent, hotspotsShown, untouched, input};
    const ComponentEntry* at = list.data();
    const ComponentEntry* const end = at + list.size();
    while (at != end) {
        // A container goes to the full step at once: it has children to walk.
        const InterfaceComponent* const next = at->component.get();
        if (!gesture && (at->hidden || next == nullptr || next->type != 0)) {
            at = WalkQuietRun(run, at, end, walked);
            if (at == end) break;
        }
        const ComponentEntry& entry = *at++;
        if (entry.hidden || !entry.component) continue;
        // Input steps only queue hook events, so the list's own hold is enough.
        const ComponentRef& component = entry.component;
        InterfaceComponent& c = *component;
        if (c.contentType == kContentHotspot && !hotspotsShown) continue;
        // Key bindings alone do not make a shape take part.
        if (c.type != 0 && !c.hooks && &c != bounds && (input ? input->EventMaskWord(c) : c.eventMask) == 0 &&
            !c.WantsInput())
            continue;
        ++walked;

        const ClippedBox box = ClipBox(c, parentX, parentY, clipX0, clipY0, clipX1, clipY1);
        const int32_t x = box.x, y = box.y, x1 = box.x1, y1 = box.y1;
        const int32_t cx0 = box.cx0, cy0 = box.cy0, cx1 = box.cx1, cy1 = box.cy1;
        const bool visible = box.Visible();
        if (dragged && &c == dragged) {
            componentDrag.met = 1;
            componentDrag.positionX = static_cast<float>(x);
            componentDrag.positionY = static_cast<float>(y);
        }
        // Key bindings fire even for components clipped away.
        if (!visible && !c.keyTable) continue;

        const bool inside = visible && InClip(pointerX, pointerY, cx0, cy0, cx1, cy1);
        const bool press = visible && pressEvent && InClip(pressX, pressY, cx0, cy0, cx1, cy1);
        if (inside || press || gesture || c.keyTable || c.inputStep || c.hooks) {
            StepComponent(walk, owner, component, WalkRect{x, y, x1, y1, cx0, cy0, cx1, cy1, inside, press});
        } else {
            // Unchanged bytes are not written back: most of a tree sits still.
            if (c.hoverState != 0) c.hoverState = 0;
            if (c.heldState != 0) c.heldState = 0;
        }

        if (c.type != 0) continue;
        // Only the scrollable class scrolls; its scroll reads are final.
        ScrollableComponent* const scrollable = c.AsScrollable();
        const int32_t childX = x - (scrollable ? scrollable->GetScrollX() : 0);
        const int32_t childY = y - (scrollable ? scrollable->GetScrollY() : 0);
        if (scrollable) {
            // Most containers have no dynamic children: an empty list costs no call.
            if (const auto& statics = scrollable->StaticList(); !statics.empty())
                WalkComponents(owner, statics, childX, childY, cx0, cy0, cx1, cy1, pointerX, pointerY,
                               lastTick);
            if (const auto& dynamics = scrollable->DynamicList(); !dynamics.empty())
                WalkComponents(owner, dynamics, childX, childY, cx0, cy0, cx1, cy1, pointerX, pointerY,
                               lastTick);
        }
        if (!services.subInterfaces || !cache || c.ComponentId() == -1) continue;
        // A copy: closing it below drops the table's hold.
        const SubInterfaceRef open = services.subInterfaces->Find(static_cast<uint32_t>(c.ComponentId()));
        if (!open || open->state != SubInterface::kOpen) continue;
        LoadStatus status = LoadStatus::kNotYet;
        // A copy: the walk below may evict the group from the cache.
        const InterfaceGroupRef group = cache->GetGroup(status, open->interfaceId, 0);
        if (!group) continue;
        if (!open->IsValid()) {
            services.subInterfaces->Close(open, true, false);
            continue;
        }
        WalkComponents(group, group->RootList(), childX, childY, cx0, cy0, cx1, cy1, pointerX, pointerY,
                       lastTick);
    }
    walkedCount += walked;
}

void InterfaceManager::StepComponent(const WalkList& walk, const InterfaceGroupRef& owner,
                                     const ComponentRef& component, const WalkRect& r) {
    InterfaceComponent& c = *component;
    ComponentInput* const input = walk.input;
    const ComponentRef& bounds = walk.bounds;
    const ComponentRef& dragged = walk.dragged;
    bool hover = false, held = false, inside = false;
    if (r.inside) {
        // What lies beneath an opaque component gets no pointer events.
        if (c.opaque) {
            if (input) input->Queues().CancelMouseEvents(ComponentEventQueues::kFirst);
            // A drag or scroll under it that has not moved yet is dropped.
            if (dragged && componentDrag.ticks == 0) {
                componentDrag.dragged.reset();
                componentDrag.group.reset();
                componentDrag.bounds.reset();
                componentDrag.free = 0;
            }
            if (!dragScroll.component.expired() && dragScroll.totalX == 0 && dragScroll.totalY == 0)
                dragScroll.Reset();
            if (services.clearWorldHover) services.clearWorldHover();
            // Nor are its entries offered: the menu starts again from it.
            if (services.menu && (!services.menu->isOpen || services.menu->scriptDrawn))
                services.menu->Reset(false);
        }
        if (!targetMode.active) {
            if (c.hoverCursor != InterfaceComponent::kUnset)
                cursor = c.hoverCursor;
            else if (c.opaque)
                cursor = -1;
        }
        // A group a script loaded by naming one of its components offers none.
        if (services.menu && (!services.menu->isOpen || services.menu->scriptDrawn) && owner &&
            owner->flag == 0)
            OfferMenuEntries(c);
        hover = true;
        // Asked for only under the pointer: a call through the services.
        held = (walk.snapshot && walk.snapshot->buttonDown) || MouseButtons() > 0;
        inside = true;
        hovered_ = component;
        hoveredRect_[0] = r.cx0;
        hoveredRect_[1] = r.cy0;
        hoveredRect_[2] = r.cx1;
        hoveredRect_[3] = r.cy1;
    }
    const bool press = r.press;

    // A new press starts the gestures, unless one is under way.
    if (press && !pressBlock && !pinch.Active() && !dragScroll.IsActive() && !componentDrag.IsStarted())
        StartPressGestures(owner, component, r.x, r.y, walk.pressX, walk.pressY);
    if (hover && dragged && component != dragged) {
        // The topmost component that takes drops wins.
        if (c.opaque) componentDrag.dropTarget.reset();
        if ((input ? input->EventMaskWord(c) : c.eventMask) & 0x200000u) componentDrag.dropTarget = component;
    }
    if (bounds && component == bounds) {
        componentDrag.boundsRect[0] = r.x;
        componentDrag.boundsRect[1] = r.y;
        componentDrag.boundsRect[2] = r.x1 - r.x;
        componentDrag.boundsRect[3] = r.y1 - r.y;
        componentDrag.boundsMet = 1;
    }

    if (c.keyTable && input) input->FireOpKeys(component);
    if (c.inputStep) c.HandleInput(r.x, r.y, press, held, inside, walk.lastTick);
    if (c.hooks) {
        if (input) input->ProcessComponentInput(component, r.x, r.y, press, held, inside);
    } else {
        // Unchanged bytes are not written back: most of a tree sits still.
        if (c.hoverState != hover) c.hoverState = hover;
        if (c.heldState != press) c.heldState = press;
    }
}

bool InterfaceManager::HoldsTargetParameterDefault(const InterfaceComponent& c) const {
    const int32_t id = targetMode.parameter;
    if (id == -1) return false;
    // While the registry is not ready the empty definition stands in: 0, "".
    const ParamDefinition* definition = nullptr;
    if (services.registry && services.registry->IsReady()) {
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* handle = services.registry->GetParamDefinition(id, &status);
        definition = handle ? DefinitionAs<ParamDefinition>(*handle) : nullptr;
    }
    const AnyValue* own = c.params ? c.params->Find(id) : nullptr;
    if (definition && definition->IsString()) {
        if (own == nullptr || own->TypeNumber() != AnyValueTypeIdString()) return true;
        const PooledString& text = own->AsString();
        return std::string_view(text.CStr(), text.Length()) ==
               std::string_view(definition->defaultString.Begin(), definition->defaultString.Length());
    }
    const int32_t byDefault = definition ? definition->defaultInt : 0;
    if (own == nullptr) return true;
    int32_t value = byDefault;
    if (own->TypeNumber() == AnyValueTypeIdInt())
        value = own->AsInt();
    else if (own->TypeNumber() == AnyValueTypeId())
        value = static_cast<int32_t>(own->AsLong());
    return value == byDefault;
}

void InterfaceManager::OfferMenuEntries(const InterfaceComponent& c) {
    MiniMenu& menu = *services.menu;
    const ComponentInput* input = services.input;
    const uint32_t mask = input ? input->EventMaskWord(c) : c.eventMask;
    const int32_t objectId = c.GetObjectId();
    const int32_t child = c.dynamicChildSlot == InterfaceComponent::kUnset ? -1 : c.dynamicChildSlot;
    const int32_t id = c.ComponentId();
    const int32_t key = id + 5 * child;
    const char* name = c.menuName.c_str();
    // Item definitions carry no menu icons in this client, so the list stays empty.
    const std::vector<int32_t> icons;
    if (targetMode.active && (mask & 0x400000u) && (targetMode.flags & 0x20) &&
        !HoldsTargetParameterDefault(c)) {
        const std::string text = targetMode.name + " -> " + c.menuName;
        menu.AddTargetEntry(targetMode.verb.c_str(), text.c_str(), targetMode.cursor,
                            FindMenuAction(menu_action::kUseOnComponent), objectId, 0, child, id, key, false,
                            false);
    }
    const auto ops = [&](int32_t first, int32_t last, int32_t action) {
        for (int32_t slot = first; slot >= last; --slot) {
            const std::string& text = menu.GetOpText(c, slot);
            if (text.empty()) continue;
            menu.AddEntry(text.c_str(), name, input ? input->GetOpCursor(c, slot) : -1,
                          FindMenuAction(action), objectId, slot + 1, child, id, key, false, false, &icons,
                          false);
        }
    };
    ops(9, 5, menu_action::kComponentOpLow);
    if (input) {
        const std::string verb = input->GetTargetVerb(c);
        if (!verb.empty())
            menu.AddEntry(verb.c_str(), name,
                          c.opBaseCursor == InterfaceComponent::kUnset ? -1 : c.opBaseCursor,
                          FindMenuAction(menu_action::kSelectComponent), objectId, 0, child, id, key, false,
                          false, &icons, false);
    }
    ops(4, 0, menu_action::kComponentOp);
    if (mask & 0x1u) {
        const std::string& text = c.buttonText.empty() ? menu.continueText : c.buttonText;
        menu.AddEntry(text.c_str(), "", -1, FindMenuAction(menu_action::kContinueComponent), objectId, 0,
                      child, id, key, false, false, &icons, false);
    }
}

void InterfaceManager::StartPressGestures(const InterfaceGroupRef& owner, const ComponentRef& component,
                                          int32_t x, int32_t y, float pressX, float pressY) {
    const int32_t relX = static_cast<int32_t>(pressX) - x, relY = static_cast<int32_t>(pressY) - y;
    InterfaceComponent& c = *component;
    // Two fingers down: a component with pinch hooks takes the gesture.
    if (c.hooks && (c.hooks->Find(48) || c.hooks->Find(47) || c.hooks->Find(49)) && pinch.start.id[0] != -1 &&
        pinch.start.id[1] != -1) {
        if (pinch.component.expired()) pinch.component = component;
        return;
    }
    const bool scrollHooks = c.hooks && (c.hooks->Find(45) || c.hooks->Find(44) || c.hooks->Find(46));
    if (scrollHooks && (!MenuOpen() || (services.menu && services.menu->scriptDrawn)) &&
        (!dragScroll.IsActive() || dragScroll.InMomentum())) {
        DragState& s = dragScroll;
        s.Reset();
        s.component = component;
        // Where a press that stays a click runs the menu's waiting press.
        s.pressX = static_cast<int32_t>(pressX);
        s.pressY = static_cast<int32_t>(pressY);
        float px = pressX, py = pressY;
        if (services.pointer) services.pointer(px, py);
        s.lastX = static_cast<int32_t>(px);
        s.lastY = static_cast<int32_t>(py);
        s.startDistanceY = c.scrollDragA;
        s.startDistanceX = c.scrollDragB;
        s.stopSpeed = static_cast<float>(1.0 / std::pow(10.0, c.scrollDragExponent));
        s.decay = std::min(static_cast<float>(std::min<int32_t>(c.scrollDragPercent, 100)) * 0.01f, 1.0f);
    }
    StartComponentDrag(component, relX, relY, owner);
}

}  // namespace kel
