// The server's region change packets: RegionChange (88) names a region
// definition and its square range, ZoneGridRegion (9) a grid of zone
// references. Both may begin with the player block, and both set the NPC
// table's coordinate width and the camera system's scene base. The packet is
// read whole before anything changes, so a short or wrong packet changes
// nothing that follows the player block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/memory/shared_ref.h"
#include "net/protocol/server_packet_table.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/player_ref.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/world_state.h"
#include "world/scene/zone_record.h"

namespace kel {

inline constexpr int32_t kZoneGridRegionOpcode = 9;
inline constexpr int32_t kRegionChangeOpcode = 88;
inline constexpr uint8_t kRegionChangeCheck = 5;
inline constexpr uint8_t kZoneGridRegionCheck = 133;
// The map's extent in zones, as a zone reference can name them (10 bits of
// zone x, 11 of zone z); a grid cell placed beyond it lies outside the map.
inline constexpr int32_t kMapZonesX = 1 << 10;
inline constexpr int32_t kMapZonesZ = 1 << 11;

class DefinitionRegistry;
class WorldAreaDefinition;

// Where the packets write. Null pointers and empty functions are parts of the
// client that are not there; the packets skip them.
struct RegionPacketServices {
    std::function<WorldState*()> world;
    ActorList* actors = nullptr;
    PlayerRef* localPlayer = nullptr;
    CameraSystem* camera = nullptr;
    GroundItemStore* groundItems = nullptr;
    ZoneChangeList* zoneChanges = nullptr;
    bool* regionInit = nullptr;  // the next region change starts with the player block
    std::function<int32_t()> localPlayerIndex;
    std::function<int32_t()> clientTick;
    std::function<int64_t()> frameTime;
    std::function<void()> releaseWorldEntities;
    std::function<void()> setRendererDeadline;  // now + 300 s
    std::function<void()> refreshMinimap;
    std::function<void()> applyControllerMode;  // with the settings' camera flag
    // The region definition of an id; the empty handle while it cannot be
    // had (the scene is then built without one).
    std::function<SharedRef<WorldAreaDefinition>(int32_t)> regionDefinition;
    // The region the server named is in place: the world frame's wait for
    // the world may end.
    std::function<void()> regionLoaded{};
    // The scene base moved: what the client keeps by map position drops the
    // entries outside the new area.
    std::function<void()> areaMoved{};
};

// The region definitions as the registry holds them (type 83); the empty
// handle while the registry is not ready or has no such definition.
std::function<SharedRef<WorldAreaDefinition>(int32_t)> RegionDefinitionsOf(DefinitionRegistry* registry);

// The fields of a RegionChange after its player block.
struct RegionChangeFields {
    int32_t centreX = 0, centreZ = 0;  // zones
    int32_t npcWidth = 0;
    uint8_t check = 0;
    int32_t definitionId = 0;
    int32_t corner1 = -1, corner2 = -1;  // packed tile coordinates
};

// The header of a ZoneGridRegion and its zone record.
struct ZoneGridRegionFields {
    uint8_t kind = 0;
    int32_t npcWidth = 0;
    uint8_t check = 0;
    int32_t centreX = 0, centreZ = 0;
    int32_t width = 0, depth = 0;  // zones along x and z
    SharedRef<ZoneRecord> record;
    int32_t skippedCells = 0;  // references placed outside the map, left empty
};

// The scene kind and region kind of a zone-grid kind code; nullopt for a code
// outside 252 to 255.
struct ZoneGridKind {
    int32_t sceneKind, regionKind;
};
std::optional<ZoneGridKind> ZoneGridKindOf(uint8_t kindCode);

// Readers of outside bytes; a field past the payload throws.
PlayerTable::Block ReadPlayerBlock(ByteBuffer& payload, int32_t localIndex);
RegionChangeFields ReadRegionChange(ByteBuffer& payload);
// Reads the grid only when the kind and check byte are right.
ZoneGridRegionFields ReadZoneGridRegion(ByteBuffer& payload);

// Main thread only, like the packet step.
void InstallRegionPackets(ServerPacketTable& handlers, RegionPacketServices services);

}  // namespace kel
