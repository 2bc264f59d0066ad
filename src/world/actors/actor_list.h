// Not built yet: the actor list. A reconnection's reply hands it the update
// the local player is rebuilt from; until the actors exist the list only
// keeps the last such update, so the login's hand-over already lands here.
// The region change fills its player table and NPC table.
#pragma once

#include <cstdint>
#include <vector>

#include "world/actors/npc_table.h"
#include "world/actors/player_table.h"

namespace kel {

// Main thread only.
class ActorList {
public:
    // Builds the local player from a reconnection's update (for now: keeps it).
    void CreateFromUpdate(const std::vector<uint8_t>& update) {
        lastUpdate = update;
        ++updatesTaken;
    }

    std::vector<uint8_t> lastUpdate;
    uint32_t updatesTaken = 0;
    PlayerTable players;
    NpcTable npcs;
};

}  // namespace kel
