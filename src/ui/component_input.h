// Component input: the per-component step of the interface walk that turns
// the tick's pointer, wheel, key and controller input and the client's change
// rings and stamps into hook events; component ops with their hook and their
// packets; event masks and their per-child overrides; target mode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/change_tracker.h"
#include "ui/component_event_queues.h"
#include "ui/interface_component.h"

namespace kel {

class InterfaceCache;
class InterfaceManager;
class ScriptPacketSink;

// A key event as the input collector records it; the two values are passed
// through to the key hook unchanged.
struct InterfaceKeyEvent {
    uint64_t time = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
};

struct InterfaceInputRecord {
    int32_t value = 0;
    uint8_t byte = 0;
};

// One tick of input as the interface sees it. Pointer positions in canvas units.
struct InterfaceInputSnapshot {
    int32_t pointerX = -1, pointerY = -1;
    bool buttonDown = false;
    // A press event happened this tick, at (pressX, pressY).
    bool pressEvent = false;
    float pressX = 0, pressY = 0;
    int32_t wheelSteps = 0;
    std::vector<InterfaceKeyEvent> keyEvents;
    std::vector<InterfaceKeyEvent> secondEvents;
    std::vector<InterfaceInputRecord> thirdEvents;
    std::array<int16_t, 4> axes{};
    std::array<uint8_t, 2> triggers{};
    std::array<uint8_t, 16> buttons{};
    int32_t pressedButtons = 0;
};

// The keyboard as the op keys read it, filled by the client each tick: the
// held byte per game key code, how many are held, the modifier mask (1
// shift, 2 alt, 4 control) and whether the developer console holds the keys.
struct HeldKeyState {
    const uint8_t* held = nullptr;
    int32_t slots = 0;
    int32_t heldCount = 0;
    int32_t modifiers = 0;
    bool consoleOpen = false;
};

// The event mask of a component: bits 1..10 ops that send packets, 11..17
// target flags, 18..20 drag bounds depth, 21 accepts drops, 22 targetable,
// 23 free drag.
struct EventMaskRecord {
    uint32_t mask = 0;
    int32_t targetParameter = -1;
};

// Main thread only.
class ComponentInput {
public:
    static constexpr uint32_t kMaxOpText = 246;  // 8 + text + 0 fits the length byte

    ComponentInput(ComponentEventQueues& queues, ChangeTracker& tracker);

    void SetCache(InterfaceCache* cache) { cache_ = cache; }
    // The manager holds the target-mode state and the cursor it sets; null
    // leaves target mode off.
    void SetManager(InterfaceManager* manager) { manager_ = manager; }
    InterfaceManager* Manager() const { return manager_; }
    ComponentEventQueues& Queues() { return queues_; }
    void SetPacketSink(ScriptPacketSink* sink) { packets_ = sink; }
    // The client state, for the states in which ops reach the server.
    void SetClientState(std::function<int32_t()> state) { clientState_ = std::move(state); }
    // True while a server packet waits to be handled again: change hooks wait.
    void SetPacketRetry(std::function<bool()> retry) { packetRetry_ = std::move(retry); }
    // True while the right-click menu is open and not drawn by a script.
    void SetMenuOpen(std::function<bool()> open) { menuOpen_ = std::move(open); }
    // True while the camera holds the third input events.
    void SetCameraHoldsInput(std::function<bool()> holds) { cameraHoldsInput_ = std::move(holds); }

    // The snapshot the next walk reads.
    InterfaceInputSnapshot& Snapshot() { return snapshot_; }

    void ProcessComponentInput(const ComponentRef& component, int32_t x, int32_t y, bool pressed, bool heldInside,
                               bool inside);
    const EventMaskRecord& GetEventMask(const InterfaceComponent& component) const;
    // The mask word alone; the walk asks it of every shape it meets.
    uint32_t EventMaskWord(const InterfaceComponent& component) const {
        return overrides_.empty() ? component.eventMask : GetEventMask(component).mask;
    }
    // Whether every component's mask is still its own decoded word.
    bool MasksPlain() const { return overrides_.empty(); }
    void RunComponentOp(const ComponentRef& component, int32_t packedId, int32_t slot, int32_t op,
                        const std::string* text);
    int32_t GetOpCursor(const InterfaceComponent& component, int32_t i) const;
    std::string GetTargetVerb(const InterfaceComponent& component) const;
    // Target mode on the manager: its state, its cursor, hooks 15 and 16.
    void EnterTargetMode(const ComponentRef& component, const std::string* name);
    void RaiseTargetHook();
    // The walk's key step for a component with an op key table: a typed
    // character or a held key with its modifiers fires a slot; repeats
    // follow the slot's timers, counted in interface ticks. A fired slot's
    // op (slot 10: target mode) waits for RunFiredOpKeys, after the walk,
    // since an op's hook runs at once and may change the lists being walked.
    void FireOpKeys(const ComponentRef& component);
    // Runs the ops of the slots fired since the last call, in firing order.
    void RunFiredOpKeys();

    // Override of the mask of child `childIndex` (-1 the component itself).
    void SetMaskOverride(int32_t componentId, int32_t childIndex, EventMaskRecord record);
    // The override of that child, null when the server set none.
    const EventMaskRecord* FindMaskOverride(int32_t componentId, int32_t childIndex) const;
    size_t MaskOverrideCount() const;
    // Drops every override of the components of an interface, once it closes.
    void DropMaskOverrides(int32_t interfaceId);

    HeldKeyState heldKeys;

    // Kinds 4 and 5 are raised only while set.
    bool hoverHooks = true;
    // A component drag is under way: presses and holds are not seen.
    std::function<bool()> dragActive;

private:
    void QueueKeys(const ComponentRef& component, const ComponentHook& hook, uint64_t packed);
    void ChangeHooks(const ComponentRef& component, uint64_t packed);

    ComponentEventQueues& queues_;
    ChangeTracker& tracker_;
    InterfaceCache* cache_ = nullptr;
    InterfaceManager* manager_ = nullptr;
    ScriptPacketSink* packets_ = nullptr;
    std::function<int32_t()> clientState_;
    std::function<bool()> packetRetry_;
    std::function<bool()> menuOpen_;
    std::function<bool()> cameraHoldsInput_;
    InterfaceInputSnapshot snapshot_;
    struct FiredOpKey {
        ComponentRef component;
        int32_t slot;
    };
    std::vector<FiredOpKey> firedOpKeys_;
    std::unordered_map<int32_t, std::unordered_map<int32_t, EventMaskRecord>> overrides_;
    mutable EventMaskRecord own_;
};

}  // namespace kel
