// The interface's input and hook machinery in one place for the client tick:
// the input collector on the input target, the tick's snapshot, the walk of
// the root tree that raises hooks, the three event queues and their drain,
// the change tracker, and the change replay. It also answers the script
// manager's question for the load hooks of a group.
#pragma once

#include <cstdint>
#include <memory>

#include "script/engine/script_manager.h"
#include "ui/component_event_queues.h"
#include "ui/component_input.h"
#include "ui/interface_change_replay.h"
#include "ui/interface_change_tracker.h"
#include "ui/interface_input_collector.h"
#include "ui/interface_input_walk.h"

namespace kel {

class InterfaceCache;
class ScriptPacketSink;

// Main thread only.
class InterfaceInputSystem final : public ScriptHookSource {
public:
    explicit InterfaceInputSystem(ScriptPacketSink* packets);

    // Events run through the manager; null drops them.
    void SetScriptManager(ScriptManager* manager);
    void SetCache(InterfaceCache* cache);

    // One tick: the input since the last one, then the walk of root
    // interface `rootId` laid out on a canvas of the given size (again when
    // the root or the size changed), then the drain of the queues.
    void Update(int32_t rootId, int32_t canvasWidth, int32_t canvasHeight);

    LoadStatus GroupLoadHooks(int32_t id, std::vector<ScriptEvent>& hooks) override;

    ComponentEventQueues queues;
    InterfaceChangeTracker tracker;
    ComponentInput input{queues, tracker};
    InterfaceInputCollector collector;
    InterfaceInputWalk walk{input};
    InterfaceChangeReplay replay;

private:
    InterfaceCache* cache_ = nullptr;
    int32_t laidOutRoot_ = -1;
    int32_t laidOutWidth_ = -1, laidOutHeight_ = -1;
};

}  // namespace kel
