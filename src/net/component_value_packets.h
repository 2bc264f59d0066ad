// The interface packets that write into components rather than open them:
// 24-bit server values over a range of components (52), and the event mask
// (155) or parameter (179) over a range of a component's slots.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>

#include "net/protocol/server_packet_table.h"
#include "ui/interface_manager.h"

namespace kel {

struct ComponentValuePacketServices {
    // Stores the value into the component when its group is loaded and has
    // it; otherwise the value is dropped.
    std::function<void(int32_t componentId, uint32_t value)> setServerValue;
    // The component's own event settings; false while its group is not loaded.
    std::function<bool(int32_t componentId, InterfaceManager::EventSetting& out)> ownEventSetting;
    // The manager's override table; null while there is none.
    std::function<std::map<std::pair<int32_t, int32_t>, InterfaceManager::EventSetting>*()> overrides;
    std::function<void()> noteServerChange;
};

// Each packet may name all 65,536 slots of another component, and component
// ids run to 32 bits, so the table is bounded by memory alone: sixteen
// components with every slot set (a setting is a 64-byte node, 64 MiB in
// all), far past the few hundred slots an interface has. Past this many
// settings new slots are refused, known ones still change.
inline constexpr size_t kMaxEventOverrides = size_t{1} << 20;

inline constexpr int32_t kSetComponentValuesOpcode = 52, kSetComponentEventMaskOpcode = 155,
                         kSetComponentEventParamOpcode = 179;

void InstallComponentValuePackets(ServerPacketTable& handlers, ComponentValuePacketServices services);

}  // namespace kel
