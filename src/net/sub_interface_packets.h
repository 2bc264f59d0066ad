// The server's sub-interface packets: open a plain sub-interface (38) or one
// bound to a player (61), an NPC (102), a scenery object (26) or a ground
// item (121), close (166) and move (191) one, set the root interface (35) and
// raise hook 40 over the root tree (133). They reach the interface through
// its sub-interface table, which exists only once the interface groups are
// decoded; until then an open waits for it. A bound sub-interface closes
// once its target is gone.
#pragma once

#include <functional>
#include <utility>

#include "net/protocol/server_packet_table.h"
#include "ui/sub_interfaces.h"

namespace kel {

// A scenery object a sub-interface is bound to: its tile, shape, rotation
// and id. Its placement transform is the identity: the packet has no room
// for one.
struct SceneryTarget {
    int32_t level = -1, tileX = 0, tileZ = 0;
    int32_t shape = 0, rotation = 0;
    int32_t id = 0;
};

// The target kinds of a sub-interface, each with its trigger number.
class TargetSubInterface : public SubInterface {
public:
    using Exists = std::function<bool(const TargetSubInterface&)>;
    TargetSubInterface(int32_t interfaceId, uint32_t hostId, int32_t kind, int32_t trigger, Exists exists)
        : SubInterface(interfaceId, hostId, kind), trigger(trigger), exists_(std::move(exists)) {}
    // False once the target no longer exists; a target nobody can ask about stays.
    bool IsValid() override { return !exists_ || exists_(*this); }

    const int32_t trigger;
    int32_t playerIndex = -1;  // trigger 25
    int32_t npcIndex = -1;     // trigger 24
    SceneryTarget scenery;     // trigger 26
    // Trigger 27: the pile entry of this item on that tile (-1 level for no
    // tile), the tile's corner in fine units.
    int32_t itemId = -1;
    int32_t itemLevel = -1;
    float itemX = 0.0f, itemZ = 0.0f;

private:
    Exists exists_;
};

struct SubInterfacePacketServices {
    // The table, or null while the interface groups are not decoded.
    std::function<SubInterfaces*()> table;
    // Adds 1 to the change log's update counter and sets its confirm flag.
    std::function<void()> noteServerChange;
    // Ends target mode, which an open or close leaves.
    std::function<void()> leaveTargetMode;
    // Makes a group the root interface: the manager drops the root it holds
    // and loads this one on its next update.
    std::function<void(int32_t interfaceId)> setRoot;
    // Whether a bound sub-interface's target still exists, running its
    // trigger script while it does; empty: it does.
    TargetSubInterface::Exists targetExists;
};

inline constexpr int32_t kOpenInterfaceOpcode = 38;
inline constexpr int32_t kCloseInterfaceOpcode = 166;
inline constexpr int32_t kMoveInterfaceOpcode = 191;
inline constexpr int32_t kRootInterfaceHookOpcode = 133;
inline constexpr int32_t kOpenPlayerInterfaceOpcode = 61, kOpenNpcInterfaceOpcode = 102,
                         kOpenSceneryInterfaceOpcode = 26, kOpenGroundItemInterfaceOpcode = 121,
                         kSetRootInterfaceOpcode = 35;
inline constexpr int32_t kNpcTrigger = 24, kPlayerTrigger = 25, kSceneryTrigger = 26, kGroundItemTrigger = 27;

// Main thread only, like the packet step.
void InstallSubInterfacePackets(ServerPacketTable& handlers, SubInterfacePacketServices services);

}  // namespace kel
