// One water body of a square as a scene entity: its world matrix, copied
// each frame, and its drawable, whose wave phase it animates. Main thread;
// the entity may be released on any thread.
#pragma once

#include <cstdint>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class WaterBodyDrawable;

class WaterBodyEntity final : public SceneEntity {
public:
    static constexpr int32_t kPoolSlots = 128;

    WaterBodyEntity(SceneNode* node, const SharedRef<WorldScene>& world, const BoundingBox& box);
    ~WaterBodyEntity() override;

    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    // The drawable's time and its triangle phase, 0 to 1 and back, over
    // twice the wave period.
    static float WavePhase(int32_t cycle, int32_t period);
    // The drawable's water items for the list's passes.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    Matrix4 worldMatrix;
    SharedRef<WaterBodyDrawable> drawable;
};

}  // namespace kel
