// Applies the change log's records to the interface each tick: text, colour,
// hidden, position, scroll, sprite, font, flags, the object shown and model
// settings of components of interface files, and the server-set client
// variables, whose ids go into the change rings; then confirms the update
// count to the server with packet 22.
#pragma once

#include <cstdint>
#include <functional>

#include "script/component_change_log.h"
#include "ui/change_tracker.h"
#include "ui/interface_component.h"

namespace kel {

class InterfaceCache;
struct InterfaceGroup;
class ScriptPacketSink;

// Stores the hidden flag of `component` in the group's table and in every
// list entry that holds it (its parent's lists, or the group's root list).
void SetComponentHiddenInLists(InterfaceGroup* group, InterfaceComponent& component, uint8_t hidden);

// Main thread only.
class InterfaceChangeReplay final : public ComponentChangeApplier {
public:
    static constexpr uint16_t kUpdateConfirmOpcode = 22;
    // Sets a server-set client variable; false while its definition loads.
    using VariableSetter = std::function<bool(int32_t id, const AnyValue& value)>;
    // The server's destination marker at (x, z), fine units; -1 for either
    // takes the standing markers away.
    using DestinationSetter = std::function<void(int32_t x, int32_t z)>;

    InterfaceChangeReplay(InterfaceCache* cache, ChangeTracker& tracker, ScriptPacketSink* packets)
        : cache_(cache), tracker_(tracker), packets_(packets) {}

    void SetCache(InterfaceCache* cache) { cache_ = cache; }
    void SetVariableSetter(VariableSetter setter) { setVariable_ = std::move(setter); }
    void SetDestinationSetter(DestinationSetter setter) { setDestination_ = std::move(setter); }

    bool ApplyRecord(ComponentChangeRecord& record) override;
    bool SendUpdateConfirm(uint32_t counter) override;

private:
    InterfaceCache* cache_;
    ChangeTracker& tracker_;
    ScriptPacketSink* packets_;
    VariableSetter setVariable_;
    DestinationSetter setDestination_;
};

}  // namespace kel
