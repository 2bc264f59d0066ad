// The point lights model draws are lit by: the active scene's map square at a
// world position, its point-light record handed out as one binding object
// per square, refreshed from the record at every ask (the terrain keeps the
// record's light data current). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "render/point_light_lookup.h"

namespace kel {

class PointLightBinding;
class Renderer;
class WorldScene;

class ScenePointLights final : public PointLightLookup {
public:
    explicit ScenePointLights(std::function<WorldScene*()> scene);
    ~ScenePointLights() override;

    PointLightBinding* PointLightsAt(const float position[3]) override;

private:
    std::function<WorldScene*()> scene_;
    // The renderer the bindings took their texture unit from.
    Renderer* renderer_ = nullptr;
    std::unordered_map<uint32_t, std::unique_ptr<PointLightBinding>> bindings_;
};

}  // namespace kel
