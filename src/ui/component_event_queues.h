// The three queues of component hook events raised during the interface walk,
// and their drain after it: second (tick hooks), then third (release, leave),
// then first (everything else), each until empty, so a script that raises an
// event gets it run in the same update. An event holds its component alive
// until it has run; one of a dynamic child that was removed or replaced since
// is skipped. The event's flagA is its mouse flag, flagB its cancelled flag.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "script/script_event.h"
#include "ui/interface_component.h"

namespace kel {

class InterfaceCache;

// The 64-bit id events carry (the manager's ComponentReference): low half
// the component id, high half the dynamic child slot + 1 (0 for a component
// of the interface file).
uint64_t PackedComponentId(const InterfaceComponent& component);

// Main thread only.
class ComponentEventQueues {
public:
    enum Queue : int32_t { kFirst = 0, kSecond = 1, kThird = 2 };
    static constexpr uint32_t kEventLimit = 500000;
    using Dispatch = std::function<void(const ScriptEvent&, uint32_t limit)>;

    ComponentEventQueues();

    // Where events go when they run; until set they are dropped.
    void SetDispatch(Dispatch dispatch) { dispatch_ = std::move(dispatch); }
    // Where the holders of dynamic children are looked up.
    void SetCache(InterfaceCache* cache) { cache_ = cache; }

    static void InitPointer(ScriptEvent& event, const ComponentHook& hook, uint64_t componentId,
                            const ComponentRef& component, int32_t x, int32_t y, uint8_t mouseFlag);
    static void InitInput(ScriptEvent& event, const ComponentHook& hook, uint64_t componentId,
                          const ComponentRef& component, int32_t inputIndex, int32_t inputValue);
    // The second component of a drop or a target-used event.
    static void SetSecondComponent(ScriptEvent& event, const ComponentRef& second);

    void QueuePointerEvent(Queue queue, const ComponentHook& hook, uint64_t componentId,
                           const ComponentRef& component, int32_t x, int32_t y, uint8_t mouseFlag);
    void QueueHookEvent(Queue queue, const ComponentHook& hook, uint64_t componentId, const ComponentRef& component);
    // A fresh record at the end of the queue, for callers that fill it in place.
    ScriptEvent& Append(Queue queue);
    // Runs now, with `limit`, what a kind that does not wait raises.
    void DispatchNow(const ScriptEvent& event, uint32_t limit = kEventLimit);

    // Runs the events that were in the queue when called.
    void DrainEventQueue(Queue queue);
    // Second, third, then first, each until empty.
    void DrainAll();
    // The walk drops the pointer events of components under one that blocks
    // the pointer, and clears their hover state.
    void CancelMouseEvents(Queue queue);

    std::vector<ScriptEvent>& Events(Queue queue) { return queues_[queue]; }
    size_t Room(Queue queue) const { return queues_[queue].capacity(); }

private:
    bool StillHeld(const ScriptEvent& event) const;

    std::vector<ScriptEvent> queues_[3];
    std::vector<ScriptEvent> draining_;
    Dispatch dispatch_;
    InterfaceCache* cache_ = nullptr;
};

}  // namespace kel
