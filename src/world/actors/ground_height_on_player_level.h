// The ground height where the local player would stand: on its level, one
// level up over a bridge tile. The camera placement packets and scripts ask it.
#pragma once

#include <cstdint>

namespace kel {

class ActorList;
class PlayerRef;

// Ground height at a world point (512 a tile); false while no ground is
// loaded there. Level 0 without a local player.
bool GetGroundHeightOnPlayerLevel(const ActorList& actors, const PlayerRef* localPlayer, int32_t x, int32_t z,
                                  int32_t& height);

}  // namespace kel
