// The active scene's square records as point-light binding objects.
#include "world/scene/scene_point_lights.h"

#include <cstring>

#include "gl/textures/texture.h"
#include "render/feature_handlers.h"
#include "render/renderer.h"
#include "world/scene/point_light_index.h"
#include "world/scene/world_scene.h"

namespace kel {

// Finds the map square under a world position in the active scene and fills that square's cached
// binding from its point-light record. The scene is asked for anew at each call, and a change of
// renderer empties the cache before any lookup.
ScenePointLights::ScenePointLights(std::function<WorldScene*()> scene) : scene_(std::move(scene)) {}

ScenePointLights::~ScenePointLights() {
    // Another lookup may have been made current since; only this one's own registration is
    // withdrawn.
    if (PointLightLookup::Current() == this) PointLightLookup::SetCurrent(nullptr);
}

PointLightBinding* ScenePointLights::PointLightsAt(const float position[3]) {
    WorldScene* scene = scene_ ? scene_() : nullptr;
    if (scene == nullptr || scene->renderer == nullptr) return nullptr;
    if (scene->renderer != renderer_) {
        // A new renderer has new texture units.
        bindings_.clear();
        renderer_ = scene->renderer;
    }
    // A square is 32768 units wide, so x 100000 gives 3 and z 40000 gives 1, making the key 1 << 8
    // | 3 = 259. The range check keeps both parts within eight bits, so keys cannot collide.
    const int32_t x = static_cast<int32_t>(position[0]) >> 15;
    const int32_t z = static_cast<int32_t>(position[2]) >> 15;
    if (x < 0 || z < 0 || x > 255 || z > 255) return nullptr;
    const uint32_t key = static_cast<uint32_t>(z) << 8 | static_cast<uint32_t>(x);
    const auto found = scene->pointLightRecords.find(key);
    const PointLightRecord* record = found != scene->pointLightRecords.end() ? found->second.Get() : nullptr;
    const Texture2D* map = record != nullptr ? record->indexTexture.Get() : nullptr;
    if (map == nullptr || map->Name() == 0) return nullptr;
    std::unique_ptr<PointLightBinding>& binding = bindings_[key];
    if (!binding) binding = std::make_unique<PointLightBinding>(renderer_, &renderer_->unitPool);
    binding->indicesMap = BoundTexture{map->Name(), map->target};
    std::memcpy(binding->ownLimits, record->clampLimits, sizeof binding->ownLimits);
    std::memcpy(binding->clampLimits, record->clampLimits, sizeof binding->clampLimits);
    // This points into the record's vector without copying, so it holds only until that vector is
    // resized or the record goes.
    binding->lightData = record->lightData.data();
    binding->lightDataCount = static_cast<int32_t>(record->lightData.size());
    return binding.get();
}

}  // namespace kel
