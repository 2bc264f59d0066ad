// The interface's per-tick input step.
#include "ui/interface_input_system.h"

#include "ui/interface_cache.h"
#include "ui/interface_manager.h"

namespace kel {

namespace {
// Ties the input parts into one step per tick. BeginTick fills the snapshot, the manager's walk
// reads it, and EndTick runs fired op keys before draining the queued hook events. The script
// manager, cache and interface manager are held as raw pointers set from outside, so each must be
// cleared here before it is destroyed. Hook 36 is handled apart: GroupLoadHooks returns its events
// to the caller instead of queueing them.
constexpr int32_t kLoadHook = 36;
}

InterfaceInputSystem::InterfaceInputSystem(ScriptPacketSink* packets, ChangeTracker& changes)
    : tracker(changes), replay(nullptr, tracker, packets) {
    input.SetPacketSink(packets);
}

void InterfaceInputSystem::SetScriptManager(ScriptManager* manager) {
    if (manager == nullptr) {
        queues.SetDispatch(nullptr);
        return;
    }
    queues.SetDispatch([manager](const ScriptEvent& event, uint32_t limit) { manager->DispatchEvent(event, limit); });
}

void InterfaceInputSystem::SetCache(InterfaceCache* cache) {
    cache_ = cache;
    queues.SetCache(cache);
    input.SetCache(cache);
    replay.SetCache(cache);
}

void InterfaceInputSystem::AttachManager(InterfaceManager& manager) {
    manager.services.input = &input;
    input.SetManager(&manager);
}

void InterfaceInputSystem::DetachManager(InterfaceManager& manager) {
    // Each side is cleared only if it still points at the other, so detaching an old manager
    // leaves a newly attached one working.
    if (manager.services.input == &input) manager.services.input = nullptr;
    if (input.Manager() == &manager) input.SetManager(nullptr);
}

void InterfaceInputSystem::BeginTick() {
    // Call this once a tick: a second call would replace the snapshot, losing the first one's
    // wheel steps and key events and using up another press.
    collector.TakeInputSnapshot(input.Snapshot());
}

void InterfaceInputSystem::QueueHook(int32_t kind, uint64_t reference, const ComponentRef& component) {
    if (!component || !component->hooks) return;
    if (const ComponentHook* hook = component->hooks->Find(kind))
        queues.QueueHookEvent(ComponentEventQueues::kFirst, *hook, reference, component);
}

LoadStatus InterfaceInputSystem::GroupLoadHooks(int32_t id, std::vector<ScriptEvent>& hooks) {
    if (cache_ == nullptr) return LoadStatus::kFailed;
    LoadStatus status = LoadStatus::kFailed;
    const InterfaceGroupRef group = cache_->GetGroup(status, id, 0);
    // A group that isn't ready passes its status through and leaves the list untouched.
    if (status != LoadStatus::kReady || !group) return status;
    for (const ComponentEntry& entry : group->components) {
        const ComponentRef& component = entry.component;
        // The component table has a null entry for each file that was empty or of an unknown type.
        const ComponentHook* hook = component && component->hooks ? component->hooks->Find(kLoadHook) : nullptr;
        if (hook == nullptr) continue;
        // Events are appended in component order after whatever the list already holds.
        ScriptEvent& event = hooks.emplace_back();
        ComponentEventQueues::InitPointer(event, *hook, PackedComponentId(*component), component, 0, 0, 0);
    }
    return LoadStatus::kReady;
}

}  // namespace kel
