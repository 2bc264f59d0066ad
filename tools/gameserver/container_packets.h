// The loopback server's item container payloads in the field order the
// client reads: a full container, single slots, and a removal.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kItemContainerFull = 6, kItemContainerUpdate = 16, kItemContainerRemove = 65;

struct ContainerSlot {
    int32_t slot = 0;     // update packets only
    int32_t itemId = -1;  // -1 empty
    int32_t count = 0;
    std::vector<std::pair<int32_t, int32_t>> params;
};

// withParams: every entry carries its parameter count.
Payload ItemContainerFull(int32_t id, int32_t variant, bool withParams, const std::vector<ContainerSlot>& slots);
Payload ItemContainerUpdate(int32_t id, int32_t variant, bool withParams, const std::vector<ContainerSlot>& slots);
Payload ItemContainerRemove(int32_t id, int32_t variant);

}  // namespace gameserver
