// What the world scene shows of the projectiles in flight: one entity per
// projectile that has started and moved, carrying its spot effect's model at
// the projectile's place with its nose along the path. The entities copy the
// projectile's state each frame, so a projectile that lands between two
// frames leaves nothing dangling. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/actors/spot_effect_model.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Model;
class Projectile;
class ProjectileList;

class ProjectileEntity final : public SceneEntity {
public:
    ProjectileEntity(const SharedRef<WorldScene>& world, int32_t level, int32_t effectId);
    ~ProjectileEntity() override;

    // The projectile's place, nose and state of this frame.
    void Follow(const Projectile& p);
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;

    int32_t effectId;
    // Started, moved and its effect loaded.
    bool flying = false;
    SharedRef<Model> model;
};

class ProjectileDisplays {
public:
    using EffectModel = SpotEffectModelSource;

    // Once a frame before the scene's entity update: every projectile of the
    // list has its entity in `scene`; those that left the list leave it.
    void Place(const ProjectileList& list, WorldScene* scene);
    void Clear() { shown_.clear(); }
    const ProjectileEntity* Find(const Projectile* p) const;
    size_t Size() const { return shown_.size(); }

    EffectModel effectModel;

private:
    std::unordered_map<const Projectile*, SharedRef<ProjectileEntity>> shown_;
};

}  // namespace kel
