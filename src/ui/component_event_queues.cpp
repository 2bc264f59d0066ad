// Component event queues: filling the records and the drain.
#include "ui/component_event_queues.h"

#include <utility>

#include "ui/component_handles.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"

namespace kel {

// Turns component hooks into script event records, holds them in three queues and later hands them
// to the dispatch callback. The Queue methods append a record and fill it through the Init
// functions; DrainAll then empties the queues, skipping events that were cancelled or whose
// dynamic child has left its slot. The packed id made here ties these steps together: the low 32
// bits are the component id and the high 32 bits the sub-index plus one, so a high half of 0 marks
// a component that is not a dynamic child.
uint64_t PackedComponentId(const InterfaceComponent& component) {
    return ComponentReference(component);
}

namespace {

// Resets the whole record first, so callers must write their own fields afterwards. A packed id of
// 0x0000000300120005 gives id 0x00120005 and sub-index 2; a high half of 0 gives sub-index -1.
void FillCommon(ScriptEvent& event, const ComponentHook& hook, uint64_t componentId,
                const ComponentRef& component) {
    event = ScriptEvent();
    event.scriptId = hook.scriptId;
    for (const AnyValue& argument : hook.arguments) event.arguments.PushBack(argument);
    event.componentAddress = static_cast<int64_t>(componentId);
    event.component = ToSharedRef(component);
    event.componentId = static_cast<int32_t>(componentId & 0xFFFFFFFFu);
    event.componentSubIndex = static_cast<int32_t>(componentId >> 32) - 1;
}

}  // namespace

ComponentEventQueues::ComponentEventQueues() {
    // Every walked component with hooks adds a tick event, hence the second's room.
    queues_[kFirst].reserve(16);
    // Room reserved up front spares the queue from moving its records while a walk is adding them.
    queues_[kSecond].reserve(192);
    queues_[kThird].reserve(16);
}

void ComponentEventQueues::InitPointer(ScriptEvent& event, const ComponentHook& hook, uint64_t componentId,
                                       const ComponentRef& component, int32_t x, int32_t y,
                                       uint8_t mouseFlag) {
    FillCommon(event, hook, componentId, component);
    event.mouseX = x;
    event.mouseY = y;
    event.flagA = mouseFlag;
}

// The value goes to slot 2 and the index to slot 3, the reverse of the parameter order.
void ComponentEventQueues::InitInput(ScriptEvent& event, const ComponentHook& hook, uint64_t componentId,
                                     const ComponentRef& component, int32_t inputIndex, int32_t inputValue) {
    FillCommon(event, hook, componentId, component);
    event.values[2] = inputValue;
    event.values[3] = inputIndex;
}

// Call this after one of the Init functions, whose reset would wipe the target again. With a null
// `second` the target id and sub-index keep the values they had.
void ComponentEventQueues::SetSecondComponent(ScriptEvent& event, const ComponentRef& second) {
    event.target = ToSharedRef(second);
    if (second) {
        const uint64_t packed = PackedComponentId(*second);
        event.targetId = static_cast<int32_t>(packed & 0xFFFFFFFFu);
        event.targetSubIndex = static_cast<int32_t>(packed >> 32) - 1;
    }
}

// Doubles the room when full, 16 to 32 for example, instead of leaving the growth factor to the
// standard library. The returned reference holds only until the next append to the same queue,
// which may move the records.
ScriptEvent& ComponentEventQueues::Append(Queue queue) {
    std::vector<ScriptEvent>& events = queues_[queue];
    if (events.size() == events.capacity())
        events.reserve(events.capacity() == 0 ? 1 : events.capacity() * 2);
    return events.emplace_back();
}

void ComponentEventQueues::QueuePointerEvent(Queue queue, const ComponentHook& hook, uint64_t componentId,
                                             const ComponentRef& component, int32_t x, int32_t y,
                                             uint8_t mouseFlag) {
    InitPointer(Append(queue), hook, componentId, component, x, y, mouseFlag);
}

void ComponentEventQueues::QueueHookEvent(Queue queue, const ComponentHook& hook, uint64_t componentId,
                                          const ComponentRef& component) {
    // The zero mouse flag keeps CancelMouseEvents from touching these events.
    InitPointer(Append(queue), hook, componentId, component, 0, 0, 0);
}

// Without a callback the event is dropped silently, and a drain still consumes its queue.
void ComponentEventQueues::DispatchNow(const ScriptEvent& event, uint32_t limit) {
    if (dispatch_) dispatch_(event, limit);
}

bool ComponentEventQueues::StillHeld(const ScriptEvent& event) const {
    const InterfaceComponent* child = event.component.Get();
    if (child == nullptr || cache_ == nullptr) return false;
    LoadStatus status = LoadStatus::kFailed;
    // The parent's id has the interface in the upper half and the index in the lower: interface
    // 0x12 with parent index 5 gives 0x00120005.
    const int32_t holderId = static_cast<int32_t>(uint32_t{child->interfaceId} << 16 | child->parentIndex);
    const ComponentRef& holder = cache_->GetComponent(status, holderId);
    if (status != LoadStatus::kReady) return false;
    const auto* scrollable = dynamic_cast<const ScrollableComponent*>(holder.get());
    if (scrollable == nullptr) return false;
    // The index the event was queued with, not where the child stands now:
    // a child moved to another index since then no longer answers for it.
    const size_t slot = static_cast<size_t>((static_cast<uint64_t>(event.componentAddress) >> 32) - 1);
    // Compares the object itself, so a different child now occupying the same slot does not
    // receive the old event.
    return slot < scrollable->dynamicChildren.size() &&
           scrollable->dynamicChildren[slot].component.get() == child;
}

void ComponentEventQueues::DrainEventQueue(Queue queue) {
    std::vector<ScriptEvent>& events = queues_[queue];
    const size_t room = events.capacity();
    // Taken out first: the scripts may queue more on this very queue.
    std::vector<ScriptEvent> running;
    // Borrows the buffer kept from the last drain to avoid a fresh allocation. The member is left
    // empty meanwhile, so a drain started from within a script works on its own storage.
    running.swap(draining_);
    running.clear();
    running.reserve(events.size());
    // Records are moved one by one rather than by swapping the vectors, which lets the queue keep
    // its reserved buffer.
    for (ScriptEvent& event : events) running.push_back(std::move(event));
    events.clear();
    if (events.capacity() < room) events.reserve(room);
    for (const ScriptEvent& event : running) {
        if (event.flagB != 0) continue;
        const bool dynamicChild = (static_cast<uint64_t>(event.componentAddress) >> 32) != 0;
        // Checked right before each dispatch, because a script run earlier in this loop may have
        // removed or moved the child.
        if (dynamicChild && !StillHeld(event)) continue;
        DispatchNow(event, kEventLimit);
    }
    // Lets go of the component references before the emptied buffer is put back for the next
    // drain.
    running.clear();
    running.swap(draining_);
}

void ComponentEventQueues::DrainAll() {
    // Each queue is repeated until its scripts add nothing more to it, but is visited once: an
    // event that a kFirst script adds to kSecond waits for the next call.
    for (Queue queue : {kSecond, kThird, kFirst})
        while (!queues_[queue].empty()) DrainEventQueue(queue);
}

// Marks events instead of erasing them, and the drain passes over the marked ones. It reaches only
// those still waiting in the queue, not records a running drain has already taken out.
void ComponentEventQueues::CancelMouseEvents(Queue queue) {
    for (ScriptEvent& event : queues_[queue]) {
        if (event.flagA == 0) continue;
        event.flagB = 1;
        // Uncovered again, the component gets its enter hook anew.
        if (event.component) event.component->hoverState = 0;
    }
}

}  // namespace kel
