// The actors of the world: the player table, the NPC table, the services
// they share, the eight tile paths the server draws, the projectiles, the
// spot effects on tiles, the server's target markers and the clicks' ground
// markers. A reconnection's reply hands the list the update the local player
// is rebuilt from.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "world/actors/actor_services.h"
#include "world/actors/ground_markers.h"
#include "world/actors/large_model_entity.h"
#include "world/actors/npc_table.h"
#include "world/actors/player_ref.h"
#include "world/actors/player_table.h"
#include "world/actors/projectile.h"
#include "world/actors/target_markers.h"
#include "world/actors/world_spot_effects.h"

namespace kel {

// Main thread only.
class ActorList {
public:
    static constexpr int32_t kTilePathSlots = 8;

    ActorList() {
        players.services = &services;
        npcs.services = &services;
        worldSpotEffects.services = &services;
    }
    ActorList(const ActorList&) = delete;
    ActorList& operator=(const ActorList&) = delete;

    // Builds the local player from a reconnection's update (for now: keeps it).
    void CreateFromUpdate(const std::vector<uint8_t>& update) {
        lastUpdate = update;
        ++updatesTaken;
    }
    // Drops every actor and path (leaving the world).
    void Clear() {
        players.Reset();
        npcs.Reset();
        for (auto& p : tilePaths) p.reset();
        projectiles.Clear();
        worldSpotEffects.Clear();
        targetMarkers.Clear();
        groundMarkers.Clear();
    }

    ActorServices services;
    std::vector<uint8_t> lastUpdate;
    uint32_t updatesTaken = 0;
    PlayerTable players;
    NpcTable npcs;
    std::array<std::unique_ptr<TilePath>, kTilePathSlots> tilePaths;
    ProjectileList projectiles{*this};
    WorldSpotEffects worldSpotEffects;
    TargetMarkerSet targetMarkers;
    GroundMarkerList groundMarkers;
    // Moves once a frame: the actors of the local lists carry this frame's value.
    uint32_t listedMark = 0;
};

}  // namespace kel
