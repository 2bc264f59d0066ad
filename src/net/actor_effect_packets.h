// The smaller server packets that drive actors, effects and the camera: an
// NPC's animations, spot effects on actors, the look of the local player and
// of the extra players interfaces show, moving effects (projectiles)
// from the main stream and from a zone batch, the reset of every actor's
// look, a stat of the local player, the world settings, the camera's
// mode, placement and turn, and the models the server puts on tiles. Every field is read through the bounded payload; indices the server
// sends are checked against the tables before they are used.
#pragma once

#include <cstdint>
#include <functional>

#include "net/protocol/server_packet_table.h"

namespace kel {

class ActorList;
class PlayerRef;
class WorldState;
class CameraSystem;
class ChangeTracker;
struct StatEntry;
struct ZoneBase;
struct ProjectileRequest;

struct ActorEffectPacketServices {
    ActorList* actors = nullptr;
    // The local player the local appearance packet dresses.
    PlayerRef* localPlayer = nullptr;
    CameraSystem* camera = nullptr;
    // The zone the zone-relative moving effects are placed in.
    const ZoneBase* zoneBase = nullptr;
    ChangeTracker* changes = nullptr;
    // Where the world settings go; null while there is no world state.
    std::function<WorldState*()> worldState;
    std::function<int32_t()> clientTick;
    std::function<uint32_t()> serverCycle;
    // True while the active world has a scene: projectiles need one to fly in.
    std::function<bool()> sceneReady;
    // The local player's stat of an index; null outside the table or when
    // there is no player state.
    std::function<StatEntry*(int32_t index)> stat;
    // Ground height under a world point on the local player's level; false
    // while the ground there is not loaded.
    std::function<bool(int32_t x, int32_t z, int32_t& height)> groundOnPlayerLevel;
    // The camera flag of the client's settings.
    std::function<bool()> cameraSetting;
    // The interfaces learn that the server moved something they show.
    std::function<void()> noteServerChange;
};

// The moving-effect packets' fields, as the projectile list takes them.
ProjectileRequest ReadMovingEffect(ByteBuffer& p);
ProjectileRequest ReadZoneMovingEffect(ByteBuffer& p, const ZoneBase& base);
ProjectileRequest ReadZoneTileMovingEffect(ByteBuffer& p, const ZoneBase& base);

// Main thread only, like the packet step.
void InstallActorEffectPackets(ServerPacketTable& handlers, ActorEffectPacketServices services);

}  // namespace kel
