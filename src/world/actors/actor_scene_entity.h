// An actor's place in the world scene: the scene node that follows the
// actor's position, heading and ground tilt each frame, and the actor's model
// set, which builds its models again whenever the actor's look changes and
// plays the animations the actor chose on them. The world scene updates and
// draws it like any other entity. Others may hold the entity past its actor
// (the frame's visible list, say): the actor's end detaches it, and from
// then on it follows nothing, draws nothing and is out of the scene.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "defs/types/models/asset_handle.h"
#include "world/actors/actor_model_set.h"
#include "world/scene/scene_entity.h"

namespace kel {

class Actor;
class Model;

class ActorSceneEntity final : public SceneEntity {
public:
    // Attached under the scene's root node, until the actor ends (LoseActor).
    ActorSceneEntity(Actor& actor, const SharedRef<WorldScene>& world);
    ~ActorSceneEntity() override;

    bool IsActor() override { return true; }
    int32_t GetIndex() override;
    // The actor's interaction index: the audio system's filters tell the
    // local player's sounds and its target's by it.
    int32_t GetSoundSourceId() override;
    // Follows the actor, brings the model up to date and places its bounds.
    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    bool IsReadyToDraw() override;
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                     void* sceneRoot) override;
    void ReleaseResources() override;
    // The voices' step, then the actor's looping sound for what its model
    // shows: started when the choice changes, the old one stopped.
    bool UpdateSounds() override;
    // A shown actor keeps its box's place on the screen as a rectangle and
    // a circle, and joins the visible list when in front of the camera.
    void CollectOnScreen(WorldScene& scene, const OnScreenView& view) override;

    // The node at the actor's place: world position, heading and tilt.
    void FollowActor();
    // One step of the model set: false while no model is shown.
    bool UpdateModel();
    // Once the actor has moved: the highest roof level below it.
    void UpdateRoofLevel();
    // While the box is owed: an NPC type's own box, else the shown model's,
    // else a box of the NPC's size that is asked again next frame; a player
    // takes its model's once it has one.
    void UpdateBounds();
    // The model set, made on first use; null once the actor has gone.
    ActorModelSet* Models();

    // The actor followed; null once it has gone.
    Actor* FollowedActor() const { return actor_; }
    // The actor's end: its models and the node's place in the scene go, and
    // nothing reaches the actor again.
    void LoseActor();

private:
    Actor* actor_;

public:
    std::unique_ptr<ActorModelSet> models;
    // The model shown now (an instance of the actor's own).
    SharedRef<Model> instance;
    uint32_t builtStamp = ~0u;
    bool failed = false;
    bool boundsDirty = true;
};

}  // namespace kel

namespace kel {

class ActorList;

// Once a frame before the scene's entity update: every player and NPC in the
// local lists stands in `scene` (made there when it is not yet, or stands in
// another scene); those that left the lists leave the scene.
void PlaceActorsInScene(ActorList& actors, WorldScene* scene);

}  // namespace kel
