// The interface's input and hook machinery in one place for the client tick:
// the input collector on the input target, the tick's snapshot that the
// manager's walk reads through the component input, the three event queues
// and their drain, and the change replay; the change tracker it reads is the
// client's, handed in. It also answers the script manager's question for the
// load hooks of a group.
#pragma once

#include <cstdint>
#include <memory>

#include "script/script_manager.h"
#include "ui/change_tracker.h"
#include "ui/component_event_queues.h"
#include "ui/component_input.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_input_collector.h"

namespace kel {

class InterfaceCache;
class InterfaceManager;
class ScriptPacketSink;

// Main thread only.
class InterfaceInputSystem final : public ScriptHookSource {
public:
    InterfaceInputSystem(ScriptPacketSink* packets, ChangeTracker& changes);

    // Events run through the manager; null drops them.
    void SetScriptManager(ScriptManager* manager);
    void SetCache(InterfaceCache* cache);
    // The manager's walk reads this input and its target mode is set here.
    void AttachManager(InterfaceManager& manager);
    // Leaves `manager` without input, when it is attached to this one.
    void DetachManager(InterfaceManager& manager);

    // The start of the interface step: the input since the last tick
    // becomes the snapshot the walk reads.
    void BeginTick();
    // After the walk: the ops its keys fired, then the queued hook events.
    void EndTick() {
        input.RunFiredOpKeys();
        queues.DrainAll();
    }
    // Queues hook `kind` of the component on the first queue when it has one.
    void QueueHook(int32_t kind, uint64_t reference, const ComponentRef& component);

    LoadStatus GroupLoadHooks(int32_t id, std::vector<ScriptEvent>& hooks) override;

    ComponentEventQueues queues;
    ChangeTracker& tracker;
    ComponentInput input{queues, tracker};
    InterfaceInputCollector collector;
    InterfaceChangeReplay replay;

private:
    InterfaceCache* cache_ = nullptr;
};

}  // namespace kel
