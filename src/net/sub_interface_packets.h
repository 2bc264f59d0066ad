// The server's sub-interface packets: open a plain sub-interface (38), close
// (166) and move (191) one, and raise hook 40 over the root tree (133). They
// reach the interface through its sub-interface table, which exists only once
// the interface groups are decoded; until then an open waits for it.
#pragma once

#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class SubInterfaces;

struct SubInterfacePacketServices {
    // The table, or null while the interface groups are not decoded.
    std::function<SubInterfaces*()> table;
    // Adds 1 to the change log's update counter and sets its confirm flag.
    std::function<void()> noteServerChange;
    // Ends target mode, which an open or close leaves.
    std::function<void()> leaveTargetMode;
};

inline constexpr int32_t kOpenInterfaceOpcode = 38;
inline constexpr int32_t kCloseInterfaceOpcode = 166;
inline constexpr int32_t kMoveInterfaceOpcode = 191;
inline constexpr int32_t kRootInterfaceHookOpcode = 133;

// Main thread only, like the packet step.
void InstallSubInterfacePackets(ServerPacketTable& handlers, SubInterfacePacketServices services);

}  // namespace kel
