// Not built yet: the actor class. Until it exists the camera follows the
// region change's player entity: its focus point is the entity's fine place
// at its height, it faces along +z and its render level is its level.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "world/actors/camera/camera_math.h"
#include "world/actors/player_ref.h"

namespace kel {

using CameraActor = PlayerEntity;
using ActorHandle = std::shared_ptr<CameraActor>;
// (isNpc, index) to the actor, empty when there is none.
using ActorResolver = std::function<ActorHandle(bool isNpc, int32_t index)>;

inline Vec3d CameraFocusPoint(const CameraActor& a) {
    return {static_cast<double>(static_cast<float>(a.fineX)), static_cast<double>(a.height),
            static_cast<double>(static_cast<float>(a.fineZ))};
}
inline Quatd ActorOrientation(const CameraActor&) {
    return {};
}
inline int32_t ActorRenderLevel(const CameraActor& a) {
    return a.level;
}
inline int32_t ActorKind(const CameraActor&) {
    return 0;
}  // 0 player, 1 NPC
inline int32_t ActorIndex(const CameraActor& a) {
    return a.index;
}

}  // namespace kel
