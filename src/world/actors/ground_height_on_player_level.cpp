// The local player's level at a point, bridges counted.
#include "world/actors/ground_height_on_player_level.h"

#include "world/actors/actor_list.h"

namespace kel {

bool GetGroundHeightOnPlayerLevel(const ActorList& actors, const PlayerRef* localPlayer, int32_t x, int32_t z,
                                  int32_t& height) {
    const ActorServices& s = actors.services;
    const float fx = static_cast<float>(x), fz = static_cast<float>(z);
    int32_t level = 0;
    if (const std::shared_ptr<PlayerEntity> local = localPlayer ? localPlayer->GetPlayer() : nullptr) {
        level = local->level;
        if (s.bridgeAt && s.bridgeAt(fx, fz)) ++level;
    }
    // A bridge over a player on level 3 would ask for level 4, so the level is capped.
    if (level > 3) level = 3;
    // Without a ground service the answer is false and `height` keeps what the caller put there.
    return s.groundHeight && s.groundHeight(level, fx, fz, height);
}

}  // namespace kel
