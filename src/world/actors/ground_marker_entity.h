// What the world scene shows of the ground markers: one entity per marker,
// standing on the marker's node with its own copy of the configured marker
// model, scaled by the marker's fade so that it grows in and shrinks away.
// The entities are matched to the list's markers each frame, so a marker the
// step removed leaves nothing behind. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;
struct GroundMarker;
class GroundMarkerList;

class GroundMarkerEntity final : public SceneEntity {
public:
    GroundMarkerEntity(const SharedRef<WorldScene>& world, int32_t level);
    ~GroundMarkerEntity() override;

    // The marker's place and fade at `nowMs`.
    void Follow(const GroundMarker& marker, uint64_t nowMs);
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    // The node's world matrix scaled by the fade.
    Matrix4 ModelMatrix();

    float fade = 0.0f;
    SharedRef<Model> model;
};

class GroundMarkerDisplays {
public:
    // The built marker model every marker copies: ready, not yet, or failed
    // (markers then show nothing).
    using TemplateModel = std::function<LoadStatus(SharedRef<Model>& out)>;

    // Once a frame before the scene's entity update.
    void Place(const GroundMarkerList& list, WorldScene* scene, uint64_t nowMs);
    void Clear() { shown_.clear(); }
    const GroundMarkerEntity* Find(const GroundMarker* marker) const;
    size_t Size() const { return shown_.size(); }

    TemplateModel templateModel;

private:
    std::unordered_map<const GroundMarker*, SharedRef<GroundMarkerEntity>> shown_;
};

}  // namespace kel
