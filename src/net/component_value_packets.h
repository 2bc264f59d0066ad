// The interface packets that write into components rather than open them:
// 24-bit server values over a range of components (52), and the event mask
// (155) or parameter (179) over a range of a component's slots.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>

#include "net/protocol/server_packet_table.h"
#include "ui/component_input.h"

namespace kel {

struct ComponentValuePacketServices {
    // Stores the value into the component when its group is loaded and has
    // it; otherwise the value is dropped.
    std::function<void(int32_t componentId, uint32_t value)> setServerValue;
    // The component's own event settings; false while its group is not loaded.
    std::function<bool(int32_t componentId, EventMaskRecord& out)> ownEventSetting;
    // The interface input whose override table the walk and the ops read;
    // null while there is none.
    std::function<ComponentInput*()> input;
    std::function<void()> noteServerChange;
};

// Each packet may name all 65,536 slots of another component, and component
// ids run to 32 bits, so the table is bounded by memory alone: sixteen
// components with every slot set (a few tens of bytes a setting), far past the few hundred slots an interface has. Past this many
// settings new slots are refused, known ones still change.
inline constexpr size_t kMaxEventOverrides = size_t{1} << 20;

inline constexpr int32_t kSetComponentValuesOpcode = 52, kSetComponentEventMaskOpcode = 155,
                         kSetComponentEventParamOpcode = 179;

void InstallComponentValuePackets(ServerPacketTable& handlers, ComponentValuePacketServices services);

}  // namespace kel
