// The water body entity's frame update.
#include "world/scene/water_body_entity.h"

#include <cmath>

#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"

namespace kel {

// Update stores the world matrix and turns the millisecond clock into the drawable's time and wave
// phase, which SubmitDraws then leaves to the drawable. Until a drawable is set, both do without
// it and nothing is drawn.
WaterBodyEntity::WaterBodyEntity(SceneNode* node, const SharedRef<WorldScene>& world, const BoundingBox& box)
    : SceneEntity(node, world, kEntityWaterBody, -1), worldMatrix(Matrix4::Identity) {
    if (node != nullptr) node->SetLocalBounds(box);
}

WaterBodyEntity::~WaterBodyEntity() {
    drawable.Reset();
}

float WaterBodyEntity::WavePhase(double seconds, int32_t period) {
    if (period == 0) return 0.0f;
    const double p = static_cast<double>(period);
    // Folds the clock into one rise and fall. With period 100, 1 s gives 50 and phase 0.5; 3 s
    // gives 150, past the peak, so (200 - 150) / 100 is 0.5 again.
    const double c = std::fmod(seconds * 50.0, 2.0 * p);
    return static_cast<float>((c > p ? 2.0 * p - c : c) / p);
}

void WaterBodyEntity::Update(Renderer*, uint32_t frameLow, uint32_t, const Matrix4& world) {
    worldMatrix = world;
    if (!drawable) return;
    // Seconds, as the terrain's own water keeps its time.
    const double seconds = static_cast<double>(frameLow) * 0.001;
    drawable->time = static_cast<float>(seconds);
    const bool waves = drawable->params.animated[0] || drawable->params.animated[1];
    drawable->phase = waves ? WavePhase(seconds, drawable->params.wavePeriod) : 0.0f;
}

void WaterBodyEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                  void*) {
    // The feature set is passed by reference below, so a null one must stop here.
    if (drawable && renderer.featureSet != nullptr)
        drawable->SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

}  // namespace kel
