// The light a small actor-side model takes: its square's lighting at the
// node's tile, eased by the frame clock, else the defaults.
#pragma once

#include <cstdint>

#include "gl/frame_step.h"
#include "scene_draw/scene_node.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

template <typename Irradiance>
void SampleSquareLighting(WorldScene* world, const SceneNode& node, Irradiance& irradiance) {
    LightingParams::InitDefaults(irradiance);
    if (world == nullptr) return;
    const int32_t tileX = static_cast<int32_t>(node.localPosition[0]) >> 9;
    const int32_t tileZ = static_cast<int32_t>(node.localPosition[2]) >> 9;
    if (MapSquare* square = world->GetSquareCell(tileX >> 6, tileZ >> 6).square.Get())
        LightingTransition::Sample(irradiance, square->lighting, FrameClock::Instance().currentMs);
}

}  // namespace kel
