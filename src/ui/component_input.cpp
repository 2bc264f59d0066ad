// Component input step, ops, event masks and target mode.
#include "ui/component_input.h"

#include <climits>
#include <cstdlib>

#include "core/containers/vector.h"
#include "script/component_op_packet.h"
#include "script/instructions/script_command_host.h"
#include "ui/interface_cache.h"
#include "ui/interface_manager.h"

namespace kel {

namespace {

using Q = ComponentEventQueues;

// Turns one tick's input snapshot into script events and server packets for interface components.
// ProcessComponentInput compares the pointer state it is given with the hover and held state kept
// on the component and queues events for its hooks; ChangeHooks adds those for changed client
// data. FireOpKeys only collects op keys, which RunFiredOpKeys later turns into RunComponentOp or
// EnterTargetMode calls. GetEventMask decides which ops are sent and which target flags apply.
// Hook events wait in the queues, except the op hook, kind 38, which RunComponentOp runs at once.
constexpr uint64_t kMouseKinds = (uint64_t{1} << 17) - 1;                         // 0..16
constexpr uint64_t kChangeKinds = ((uint64_t{1} << 52) - 1) & ~kMouseKinds & ~(uint64_t{1} << 16);  // 17..51
constexpr int32_t kAxisDeadZone = 6553;

// Transmit hooks in the order they are checked, with their rings.
constexpr std::array<std::pair<int32_t, int32_t>, 6> kTransmitHooks = {{
    {21, ChangeTracker::kReplayedFirstRing},
    {22, ChangeTracker::kReplayedSecondRing},
    {23, ChangeTracker::kServerValueRing},
    {18, ChangeTracker::kPlayerVariableRing},
    {19, ChangeTracker::kInventoryRing},
    {20, ChangeTracker::kStatRing},
}};
// Change stamp i raises this hook.
constexpr std::array<int32_t, ChangeTracker::kStamps> kStampHooks = {24, 25, 26, 27, 28, 31,
                                                                               30, 32, 33, 34, 42};
// Indexed by op - 1, so op 1 sends 111 and op 10 sends 67. These serve components without op text;
// the text packet has one opcode and carries the op in its payload.
constexpr std::array<uint8_t, 10> kOpOpcodes = {111, 68, 86, 29, 70, 83, 63, 50, 66, 67};
constexpr uint8_t kOpTextOpcode = 104;

bool OpsReachServer(int32_t state) { return state == 20 || state == 23 || state == 30; }

// Mask bit 8: no shift, alt or control; 2: alt; 1: control; 4: shift.
bool ModifiersMatch(int32_t mask, int32_t modifiers) {
    // The bits of the two arguments differ: control is 1 in the mask but 4 in the modifiers, and
    // shift is 4 in the mask but 1 in the modifiers. Each bit set in the mask must be satisfied,
    // so mask 5 needs control and shift together, and a further alt does no harm. Mask 0 accepts
    // whatever is held.
    if (mask == 0) return true;
    if ((mask & 8) && (modifiers & 7) != 0) return false;
    if ((mask & 2) && !(modifiers & 2)) return false;
    if ((mask & 1) && !(modifiers & 4)) return false;
    if ((mask & 4) && !(modifiers & 1)) return false;
    return true;
}

}  // namespace

ComponentInput::ComponentInput(ComponentEventQueues& queues, ChangeTracker& tracker)
    : queues_(queues), tracker_(tracker) {}

// x and y are the component's place in pointer coordinates, so px and py are relative to its
// corner. The order matters: the wheel is handled before an open menu clears the flags, and the
// held step comes before the hover step.
void ComponentInput::ProcessComponentInput(const ComponentRef& ref, int32_t x, int32_t y, bool pressed,
                                           bool heldInside, bool inside) {
    InterfaceComponent& component = *ref;
    ComponentHookTable* table = component.hooks.get();
    const uint64_t packed = PackedComponentId(component);
    const int32_t px = snapshot_.pointerX - x, py = snapshot_.pointerY - y;

    // The wheel reaches the component even under an open menu.
    if (table && inside && snapshot_.wheelSteps != 0)
        if (const ComponentHook* hook = table->Find(9))
            queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, 0, snapshot_.wheelSteps, 1);

    if (dragActive && dragActive()) {
        // A drag suppresses press and hold but leaves inside alone, so hover hooks still run. An
        // open menu clears all three flags, which makes a held component release and a hovered one
        // leave on this call.
        pressed = heldInside = false;
    } else if (menuOpen_ && menuOpen_()) {
        pressed = heldInside = inside = false;
    }

    if (table == nullptr) return;
    const uint64_t mask = table->PresenceMask();
    const bool mouseGroup = (mask & kMouseKinds) != 0;
    if (!mouseGroup) {
        // With no mouse hook the state is still tracked. If one is set while the pointer is
        // already inside, hoverState is 1 and no enter event is raised late.
        component.hoverState = inside;
        component.heldState = heldInside || pressed;
    } else {
        if (component.heldState == 0) {
            if (pressed) {
                component.heldState = 1;
                // The press event reports where the press happened, not where the pointer is now,
                // since it may have moved within the tick.
                if (const ComponentHook* hook = table->Find(0))
                    queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref,
                                              static_cast<int32_t>(snapshot_.pressX) - x,
                                              static_cast<int32_t>(snapshot_.pressY) - y, 1);
            } else if (heldInside) {
                // Held over the component without a press seen here, for instance after the hold
                // went out and came back: only kind 3 is raised, since kind 1 needs heldState.
                if (const ComponentHook* hook = table->Find(3))
                    queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, px, py, 1);
            }
        }
        // A press goes straight on to the held step in the same tick.
        if (component.heldState != 0) {
            if (heldInside) {
                if (const ComponentHook* hook = table->Find(1))
                    queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, px, py, 1);
                if (const ComponentHook* hook = table->Find(3))
                    queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, px, py, 1);
            } else {
                // Losing heldInside ends the hold, whether or not the button is still down. A
                // press with heldInside false therefore raises kinds 0 and 2 in one call. Releases
                // and leaves go to the third queue, which DrainAll empties before the first.
                component.heldState = 0;
                if (const ComponentHook* hook = table->Find(2))
                    queues_.QueuePointerEvent(Q::kThird, *hook, packed, ref, px, py, 1);
            }
        }
        if (inside) {
            const bool entering = component.hoverState == 0;
            component.hoverState = 1;
            // hoverState has been updated even when hoverHooks is off. Switching it on with the
            // pointer inside thus raises kind 5 but not kind 4, and the leave event below does not
            // depend on it.
            if (hoverHooks) {
                if (entering)
                    if (const ComponentHook* hook = table->Find(4))
                        queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, px, py, 1);
                if (const ComponentHook* hook = table->Find(5))
                    queues_.QueuePointerEvent(Q::kFirst, *hook, packed, ref, px, py, 1);
            }
        } else if (component.hoverState != 0) {
            component.hoverState = 0;
            if (const ComponentHook* hook = table->Find(6))
                queues_.QueuePointerEvent(Q::kThird, *hook, packed, ref, px, py, 1);
        }
    }

    // Raised on each call, whatever the pointer does and even while packetRetry_ holds back the
    // change hooks.
    if (const ComponentHook* hook = table->Find(37)) queues_.QueueHookEvent(Q::kSecond, *hook, packed, ref);

    // Skipping leaves the seen counts and the last tick as they were, so the changes are found by
    // a later call rather than lost.
    if (!(packetRetry_ && packetRetry_()) && (mask & kChangeKinds) != 0) ChangeHooks(ref, packed);

    // Kinds 10 to 14 lie within the mouse mask, so returning here cannot skip a hook that is set.
    if (!mouseGroup) return;
    if (const ComponentHook* hook = table->Find(10)) QueueKeys(ref, *hook, packed);
    if (const ComponentHook* hook = table->Find(11); hook && !(cameraHoldsInput_ && cameraHoldsInput_()))
        for (const InterfaceInputRecord& record : snapshot_.thirdEvents)
            ComponentEventQueues::InitInput(queues_.Append(Q::kFirst), *hook, packed, ref, record.value,
                                            record.byte);
    if (const ComponentHook* hook = table->Find(13))
        for (int32_t axis = 0; axis < 4; ++axis) {
            const int32_t value = snapshot_.axes[static_cast<size_t>(axis)];
            // The limit itself is still ignored: 6553 raises nothing, 6554 and -6554 do.
            if (std::abs(value) > kAxisDeadZone)
                ComponentEventQueues::InitInput(queues_.Append(Q::kFirst), *hook, packed, ref, axis, value);
        }
    if (const ComponentHook* hook = table->Find(14)) {
        // Triggers and buttons share one hook and both count from 0. The second value tells them
        // apart: nonzero for a trigger, 0 for a button.
        for (int32_t trigger = 0; trigger < 2; ++trigger)
            if (uint8_t value = snapshot_.triggers[static_cast<size_t>(trigger)])
                ComponentEventQueues::InitInput(queues_.Append(Q::kFirst), *hook, packed, ref, trigger, value);
        if (snapshot_.pressedButtons != 0)
            for (int32_t button = 0; button < 16; ++button)
                if (snapshot_.buttons[static_cast<size_t>(button)])
                    ComponentEventQueues::InitInput(queues_.Append(Q::kFirst), *hook, packed, ref, button, 0);
    }
}

// Merges the two lists by time, which needs each of them to be in time order already. Times 5, 9
// in the first and 5, 7 in the second come out as 5 (first), 5 (second), 7, 9.
void ComponentInput::QueueKeys(const ComponentRef& ref, const ComponentHook& hook, uint64_t packed) {
    const auto& first = snapshot_.keyEvents;
    const auto& second = snapshot_.secondEvents;
    size_t i = 0, j = 0;
    while (i < first.size() || j < second.size()) {
        // Equal stamps: the key event first.
        const bool takeFirst = j == second.size() || (i < first.size() && first[i].time <= second[j].time);
        const InterfaceKeyEvent& key = takeFirst ? first[i++] : second[j++];
        // The reference points into the queue and must be filled before the next Append, which may
        // move the records.
        ScriptEvent& event = queues_.Append(Q::kFirst);
        ComponentEventQueues::InitPointer(event, hook, packed, ref, 0, 0, 0);
        event.values[0] = key.value1;
        event.values[1] = key.value2;
    }
}

// Needs a component that has a hook table; ProcessComponentInput returns earlier for one without.
// Each hook is queued at most once per call, however many changes it has to report.
void ComponentInput::ChangeHooks(const ComponentRef& ref, uint64_t packed) {
    ComponentHookTable& table = *ref->hooks;
    // Counts and ticks are compared as the unsigned words they are.
    for (const auto& [kind, ringIndex] : kTransmitHooks) {
        const ChangeTracker::Ring& ring = tracker_.rings[ringIndex];
        const uint32_t count = static_cast<uint32_t>(ring.count);
        // Kinds 18 to 23 map to watch lists and seen counts 0 to 5.
        const size_t list = static_cast<size_t>(kind - 18);
        uint32_t& seen = table.seenCounts[list];
        if (seen >= count) continue;
        const ComponentHook* hook = table.Find(kind);
        // The seen count does not advance without a hook, so a hook set later is also checked
        // against changes made before it was set.
        if (hook == nullptr) continue;
        const std::vector<int32_t>& watched = table.watchLists[list];
        // An empty watch list reacts to any change. When more changes came than the ring holds,
        // the oldest ids are overwritten and can no longer be compared, so the hook is raised to
        // be sure.
        bool raise = watched.empty() || count - seen > static_cast<uint32_t>(ChangeTracker::kRingSize);
        // Looks only at entries added since the last check: seen 3 and count 5 read entries 3 and
        // 4, each modulo the ring size.
        for (uint32_t k = seen; !raise && k < count; ++k) {
            const int32_t id = ring.storage[k % ChangeTracker::kRingSize];
            for (int32_t w : watched)
                if (w == id) raise = true;
        }
        if (raise) queues_.QueueHookEvent(Q::kFirst, *hook, packed, ref);
        // Advances even when no watched id matched, so the same entries are not searched again.
        seen = count;
    }
    // The comparison includes equality because a stamp can be set later in the tick of the last
    // check: checked at 100 and stamped at 100 afterwards, it is still raised next time. The price
    // is that a stamp set before that check can be raised twice. A new table starts at 0, so its
    // first check raises each stamp hook it has.
    for (size_t stamp = 0; stamp < kStampHooks.size(); ++stamp)
        if (static_cast<uint32_t>(tracker_.stamps[stamp].tick) >= table.lastSeenTick)
            if (const ComponentHook* hook = table.Find(kStampHooks[stamp]))
                queues_.QueueHookEvent(Q::kFirst, *hook, packed, ref);
    table.lastSeenTick = static_cast<uint32_t>(tracker_.currentTick);
}

void ComponentInput::DropMaskOverrides(int32_t interfaceId) {
    std::erase_if(overrides_, [interfaceId](const auto& entry) {
        // The upper 16 bits of a component id are its interface: 0x00030007 belongs to interface
        // 3. The unsigned cast keeps the shift from copying a sign bit.
        return (static_cast<uint32_t>(entry.first) >> 16) == static_cast<uint32_t>(interfaceId);
    });
}

void ComponentInput::SetMaskOverride(int32_t componentId, int32_t childIndex, EventMaskRecord record) {
    // Replaces an earlier override for the same pair. Child index -1 stands for the component
    // itself, as GetEventMask looks it up.
    overrides_[componentId][childIndex] = record;
}

const EventMaskRecord* ComponentInput::FindMaskOverride(int32_t componentId, int32_t childIndex) const {
    auto outer = overrides_.find(componentId);
    if (outer == overrides_.end()) return nullptr;
    auto inner = outer->second.find(childIndex);
    return inner == outer->second.end() ? nullptr : &inner->second;
}

size_t ComponentInput::MaskOverrideCount() const {
    size_t n = 0;
    for (const auto& entry : overrides_) n += entry.second.size();
    return n;
}

// An override wins even when its mask is 0, which is how ops can be switched off for a component
// whose own mask allows them. Otherwise the component's own values apply, or a default record if
// it has none.
const EventMaskRecord& ComponentInput::GetEventMask(const InterfaceComponent& component) const {
    static const EventMaskRecord kNone;
    const int32_t child = component.dynamicChildSlot == InterfaceComponent::kUnset ? -1 : component.dynamicChildSlot;
    if (auto outer = overrides_.find(component.ComponentId()); outer != overrides_.end())
        if (auto inner = outer->second.find(child); inner != outer->second.end()) return inner->second;
    if (component.eventMask != 0 || component.targetParameter != -1) {
        // own_ is one scratch record shared by all calls, so the returned reference may change
        // with the next call for another component. Use it or copy it before then.
        own_ = {component.eventMask, component.targetParameter};
        return own_;
    }
    return kNone;
}

// The text argument goes only to the op hook; the packet carries the component's opDataText.
void ComponentInput::RunComponentOp(const ComponentRef& ref, int32_t packedId, int32_t slot, int32_t op,
                                    const std::string* text) {
    if (!ref) return;
    InterfaceComponent& component = *ref;
    if (component.hooks)
        if (const ComponentHook* hook = component.hooks->Find(38)) {
            ScriptEvent event;
            const uint64_t packed = PackedComponentId(component);
            ComponentEventQueues::InitPointer(event, *hook, packed, ref, 0, 0, 0);
            event.opIndex = op;
            if (text) event.opBase.AssignCString(text->c_str());
            // Runs the script before the checks below, so they and the packet see whatever it
            // changed on the component. It also runs for ops outside 1 to 10 and for ops the
            // server is never told about.
            queues_.DispatchNow(event);
        }
    if (op < 1 || op > 10) return;
    // Op n is bit n of the mask, so op 1 is bit 1 and bit 0 is no op.
    if ((GetEventMask(component).mask >> op & 1) == 0) return;
    if (packets_ == nullptr || !clientState_ || !OpsReachServer(clientState_())) return;
    const uint32_t id = static_cast<uint32_t>(packedId);
    const uint16_t slot16 = static_cast<uint16_t>(slot);
    if (component.opDataText.empty()) {
        SendComponentOpPacket(packets_, kOpOpcodes[static_cast<size_t>(op - 1)], packedId, slot,
                              component.GetObjectId());
        return;
    }
    // The code page never takes more bytes than the UTF-8 text.
    ByteBuffer text8(component.opDataText.size() + 1);
    text8.WriteCp1252String(component.opDataText.data(), component.opDataText.size());
    // Code page bytes without the 0; cut so the packet's length byte holds it.
    size_t textLength = static_cast<size_t>(text8.Position()) - 1;
    if (textLength > kMaxOpText) textLength = kMaxOpText;
    // The byte order is part of the packet format. Slot -1 becomes 255, 255; data byte 5 becomes
    // 251; id 0x01020304 goes out as 03, 04, 01, 02; op 1 becomes 129.
    std::vector<uint8_t> payload = {static_cast<uint8_t>(slot16 & 255),
                                    static_cast<uint8_t>(slot16 >> 8),
                                    static_cast<uint8_t>((0 - component.opDataByte) & 255),
                                    static_cast<uint8_t>(id >> 8),
                                    static_cast<uint8_t>(id),
                                    static_cast<uint8_t>(id >> 24),
                                    static_cast<uint8_t>(id >> 16),
                                    static_cast<uint8_t>((op - 128) & 255)};
    payload.insert(payload.end(), text8.Data(), text8.Data() + textLength);
    // The terminating 0 is added here because textLength leaves out the buffer's own one, and a
    // cut text would have lost it anyway.
    payload.push_back(0);
    packets_->Send(kOpTextOpcode, payload.data(), payload.size());
}

// i counts from 0 while ops count from 1, so cursor 0 depends on mask bit 1. An op that is off in
// the mask still shows its cursor if the component has an op hook or no hook table at all;
// otherwise the result is -1.
int32_t ComponentInput::GetOpCursor(const InterfaceComponent& component, int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= component.opCursors.size()) return -1;
    const bool enabled = (GetEventMask(component).mask >> (i + 1) & 1) != 0;
    if (enabled || !component.hooks || component.hooks->Find(38)) return component.opCursors[static_cast<size_t>(i)];
    return -1;
}

std::string ComponentInput::GetTargetVerb(const InterfaceComponent& component) const {
    // Bits 11 to 17 are the target flags; with none set the component cannot be used on a target
    // and has no verb. A verb of only white space counts as none too.
    if ((GetEventMask(component).mask >> 11 & 0x7F) == 0) return {};
    const std::string& verb = component.targetVerb;
    if (verb.find_first_not_of("\t\n\r ") == std::string::npos) return {};
    return verb;
}

// The component must not be empty. The hook of kind 15 is only queued, so its script finds the
// target state already filled in.
void ComponentInput::EnterTargetMode(const ComponentRef& ref, const std::string* name) {
    if (manager_ == nullptr) return;
    InterfaceComponent& component = *ref;
    if (component.hooks)
        if (const ComponentHook* hook = component.hooks->Find(15))
            queues_.QueueHookEvent(Q::kFirst, *hook, PackedComponentId(component), ref);
    const EventMaskRecord& mask = GetEventMask(component);
    TargetModeState& target = manager_->targetMode;
    target.active = 1;
    target.sourceId = component.ComponentId();
    target.sourceChild = component.dynamicChildSlot == InterfaceComponent::kUnset ? -1 : component.dynamicChildSlot;
    target.flags = static_cast<uint8_t>(mask.mask >> 11 & 0x7F);
    target.parameter = mask.targetParameter;
    target.objectId = component.GetObjectId();
    target.code = component.targetModeCode == InterfaceComponent::kUnset ? -1 : component.targetModeCode;
    target.verb = GetTargetVerb(component);
    if (target.verb.empty()) target.verb = "null";
    // Without a name the one from the previous target mode stays.
    if (name) target.name = *name;
    target.cursor =
        component.targetModeCursor == InterfaceComponent::kUnset ? -1 : component.targetModeCursor;
    manager_->cursor = target.cursor;
}

void ComponentInput::FireOpKeys(const ComponentRef& ref) {
    OpKeyTable* table = ref ? ref->keyTable.get() : nullptr;
    if (table == nullptr || heldKeys.consoleOpen) return;
    // Works on a copy that is written back at the end; the early return below resets the table
    // itself.
    std::array<int32_t, OpKeyTable::kSlots> next = table->nextAllowedTicks;
    // With nothing typed and nothing held, all waits are cleared, so the next press fires without
    // delay.
    if (snapshot_.secondEvents.empty() && heldKeys.heldCount == 0) {
        table->nextAllowedTicks.fill(0);
        return;
    }
    const int32_t now = tracker_.currentTick;
    for (int slot = 0; slot < OpKeyTable::kSlots; ++slot) {
        const size_t s = static_cast<size_t>(slot);
        bool fire = false;
        if (const int32_t character = table->eventKeyCodes[s]; character > 0)
            for (const InterfaceKeyEvent& typed : snapshot_.secondEvents)
                if (typed.value2 == character) {
                    fire = now >= next[s];
                    break;
                }
        if (!fire) {
            bool anyHeld = false;
            const std::vector<int32_t>& codes = table->keyCodes[s];
            const std::vector<int32_t>& masks = table->modifierMasks[s];
            for (size_t k = 0; k < codes.size(); ++k) {
                const int32_t code = codes[k];
                if (code < 0 || code >= heldKeys.slots || heldKeys.held == nullptr || !heldKeys.held[code]) continue;
                anyHeld = true;
                // Too early: the slot waits, whatever its other keys.
                if (now < next[s]) break;
                if (ModifiersMatch(k < masks.size() ? masks[k] : 0, heldKeys.modifiers)) {
                    fire = true;
                    break;
                }
            }
            // All keys of this slot are up, so its wait ends even while other keys are held. A key
            // that is down with the wrong modifiers still counts as held and keeps the wait.
            if (!anyHeld) next[s] = 0;
        }
        if (!fire) continue;
        firedOpKeys_.push_back({ref, slot});
        const int32_t interval = table->repeatIntervals[s];
        // Interval 0 means once per press: the slot waits until its keys are released and the wait
        // is reset. Otherwise a wait of 0 marks the first firing, which adds the first delay. With
        // interval 5 and first delay 20, a press at tick 100 can repeat at 125, then 130, then
        // 135.
        if (interval == 0)
            next[s] = INT_MAX;
        else
            next[s] = next[s] == 0 ? now + interval + table->firstRepeatDelays[s] : now + interval;
    }
    table->nextAllowedTicks = next;
}

void ComponentInput::RunFiredOpKeys() {
    // Taken first, so that nothing an op's hook does changes the list being run.
    std::vector<FiredOpKey> fired;
    fired.swap(firedOpKeys_);
    const std::string noText;
    for (const FiredOpKey& key : fired) {
        const ComponentRef& ref = key.component;
        if (key.slot == OpKeyTable::kTargetSlot) {
            // The running target mode must end first: RaiseTargetHook finds the old source through
            // the ids that EnterTargetMode overwrites, and it would clear the new mode if called
            // afterwards. Kind 16 is thus also queued ahead of kind 15.
            if (manager_ && manager_->targetMode.active) RaiseTargetHook();
            EnterTargetMode(ref, &ref->menuName);
            continue;
        }
        const int32_t child = ref->dynamicChildSlot == InterfaceComponent::kUnset ? -1 : ref->dynamicChildSlot;
        // Slots count from 0 and ops from 1.
        RunComponentOp(ref, ref->ComponentId(), child, key.slot + 1, &noText);
    }
}

// Ends target mode and queues the source's hook of kind 16. If the source is no longer loaded or
// has no such hook, the mode still ends, just without an event.
void ComponentInput::RaiseTargetHook() {
    if (manager_ == nullptr) return;
    TargetModeState& target = manager_->targetMode;
    if (cache_ != nullptr) {
        LoadStatus status = LoadStatus::kFailed;
        const ComponentRef& source = cache_->GetComponentOrChild(status, target.sourceId, target.sourceChild);
        if (status == LoadStatus::kReady && source && source->hooks)
            if (const ComponentHook* hook = source->hooks->Find(16))
                queues_.QueueHookEvent(Q::kFirst, *hook, PackedComponentId(*source), source);
    }
    // The verb and the name stay for the menu's last look.
    target.objectId = -1;
    manager_->cursor = -1;
    target.active = 0;
}

}  // namespace kel
