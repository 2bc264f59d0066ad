// A still point of the scene that the cameras can follow as they follow an
// actor: nobody's index (-1, so a rebind never replaces it), no model, no
// movement. Whoever makes one keeps it alive; the follow controllers hold it
// only weakly.
#pragma once

#include <cstdint>
#include <memory>

#include "world/actors/actor.h"

namespace kel {

class ScenePointEntity final : public Actor {
public:
    ScenePointEntity(int32_t level, float x, float y, float z) : Actor(nullptr, 0, -1, level) {
        position[0] = x;
        position[1] = y;
        position[2] = z;
        placed = true;
    }
    int32_t GetInteractionIndex() const override { return -1; }
};

}  // namespace kel
