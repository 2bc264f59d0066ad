// What the cameras read of the actor they follow: its focus point (its place
// at its height), its orientation about the up axis, its level and which
// actor it is.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

#include "world/actors/actor.h"
#include "world/actors/camera/camera_math.h"

namespace kel {

using CameraActor = Actor;
using ActorHandle = std::shared_ptr<CameraActor>;
// (isNpc, index) to the actor, empty when there is none.
using ActorResolver = std::function<ActorHandle(bool isNpc, int32_t index)>;

inline Vec3d CameraFocusPoint(const CameraActor& a) {
    return {static_cast<double>(a.position[0]), static_cast<double>(a.position[1]),
            static_cast<double>(a.position[2])};
}
inline Quatd ActorOrientation(const CameraActor& a) {
    const double h = static_cast<double>(a.heading) / 2;
    return {0, std::sin(h), 0, std::cos(h)};
}
inline int32_t ActorRenderLevel(const CameraActor& a) {
    return a.level;
}
inline int32_t ActorKind(const CameraActor& a) {
    return a.IsNpc() ? 1 : 0;
}  // 0 player, 1 NPC
inline int32_t ActorIndex(const CameraActor& a) {
    return a.index;
}

}  // namespace kel
