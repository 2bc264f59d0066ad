// An actor's place in the world scene: the scene node that follows the
// actor's position, heading and ground tilt each frame, and the actor's own
// copy of its model (cache A: the built model and the instance drawn), which
// is built again whenever the actor's look changes. The world scene updates
// and draws it like any other entity. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "defs/types/models/asset_handle.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Actor;
class Model;

class ActorSceneEntity final : public SceneEntity {
public:
    // Attached under the scene's root node; the actor outlives its entity.
    ActorSceneEntity(Actor& actor, const SharedRef<WorldScene>& world);
    ~ActorSceneEntity() override;

    bool IsActor() override { return true; }
    int32_t GetIndex() override;
    // Follows the actor, brings the model up to date and places its bounds.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    void ReleaseResources() override;

    // The node at the actor's place: world position, heading and tilt.
    void FollowActor();
    // One step of the model: false while it is not there yet.
    bool UpdateModel();

    Actor& actor;
    // The model as the actor's definitions build it, shared with others of
    // the same look, and this actor's own instance of it.
    AssetHandle<Model> built;
    SharedRef<Model> instance;
    uint32_t builtStamp = ~0u;
    bool failed = false;
};

}  // namespace kel

namespace kel {

class ActorList;

// Once a frame before the scene's entity update: every player and NPC in the
// local lists stands in `scene` (made there when it is not yet, or stands in
// another scene); those that left the lists leave the scene.
void PlaceActorsInScene(ActorList& actors, WorldScene* scene);

}  // namespace kel
