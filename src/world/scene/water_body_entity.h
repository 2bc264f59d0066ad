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

    // `frameLow` is the frame clock in milliseconds, so the ripples run at
    // one pace whatever the frame rate, and hold still under a held clock.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    // The triangle phase, 0 to 1 and back, over twice the wave period, which
    // counts fiftieths of a second.
    static float WavePhase(double seconds, int32_t period);
    // The drawable's water items for the list's passes.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    Matrix4 worldMatrix;
    SharedRef<WaterBodyDrawable> drawable;
};

}  // namespace kel
