// What the world scene shows of the target arrows: one entity per arrow,
// standing where the local player stands and turned as the arrow's last
// turn left it, with its own copy of the arrow's model. It draws only while
// the distance rules show the arrow. Matched to the set's arrows each frame,
// so a cleared slot leaves nothing behind. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Actor;
class Model;
struct TargetArrow;
class TargetMarkerSet;

class TargetArrowEntity final : public SceneEntity {
public:
    TargetArrowEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t modelId);
    ~TargetArrowEntity() override;

    // The arrow's turn, the holder's place and whether the rules show it.
    void Follow(const TargetArrow& arrow, const Actor& holder);
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    // The node's world matrix turned so that the model's base follows the
    // ground under its box; the plain matrix while that ground is not in.
    Matrix4 GroundFitted();

    int32_t modelId;
    bool shown = false;
    SharedRef<Model> model;
};

class TargetArrowDisplays {
public:
    // The built model of an arrow's model id: ready, not yet, or failed.
    using ArrowModel = std::function<LoadStatus(int32_t modelId, SharedRef<Model>& out)>;

    // Once a frame before the scene's entity update; without the local
    // player (`holder` null) no arrow is shown.
    void Place(const TargetMarkerSet& set, const Actor* holder, WorldScene* scene);
    void Clear() { shown_.clear(); }
    const TargetArrowEntity* Find(const TargetArrow* arrow) const;
    size_t Size() const { return shown_.size(); }

    ArrowModel arrowModel;

private:
    std::unordered_map<const TargetArrow*, SharedRef<TargetArrowEntity>> shown_;
};

}  // namespace kel
