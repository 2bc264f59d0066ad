// The model set of one actor: its base (movement) and action animations
// played over the actor's own models. Cache A holds the plain model and the
// instance made of it, cache B the model an action sequence is shown on; an
// ended sequence follows the actor's rules. Main thread only.
#pragma once

#include <cstdint>

#include "defs/types/models/asset_handle.h"
#include "model/anim/entity_model_set.h"

namespace kel {

class Actor;
class Model;

class ActorModelSet final : public EntityModelSet {
public:
    // A model as the actor's definitions build it, and this actor's instance of it.
    struct ModelCache {
        AssetHandle<Model> building;
        SharedRef<Model> model;
        SharedRef<Model> instance;
        void Reset() {
            building.Reset();
            model.Reset();
            instance.Reset();
        }
    };

    // `sounds` plays the frame sounds of the actor's animations (empty: none).
    ActorModelSet(Actor& actor, AnimationAssetOwner* owner, DefinitionRegistry* registry,
                  FrameSoundHandler sounds = {});
    ~ActorModelSet() override;

    // The end of a sequence shown on the actor: a finished action stops the
    // smoothing of a path that has nothing left to walk.
    void OnSequenceEnded(int32_t id);
    // A new look: both caches and every slot go; the next update builds again.
    void DropModels();

    Actor& actor;
    ModelCache cacheA, cacheB;
    // The look failed to build; asked again only when the look changes.
    bool failed = false;

    // The plain look into cache A; the look an action shows, with its hand
    // parts for the build only, into cache B.
    bool GetBaseModels(EntityModelPair& out, int32_t id) override;
    bool GetActionModels(EntityModelPair& out, int32_t id) override;

protected:
    void OnAnimationCleared(int32_t id) override { OnSequenceEnded(id); }

private:
    bool BuildInto(ModelCache& cache, EntityModelPair& out);

    AnimationAssetOwner* sequences_;
    DefinitionRegistry* registry_;
};

}  // namespace kel
