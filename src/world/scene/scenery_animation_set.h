// The animation set of one animated scenery object: both channels play over
// the object's own copy of its animated model, and an ended animation picks
// again from the definition's list. Main thread only.
#pragma once

#include <cstdint>

#include "defs/types/models/asset_handle.h"
#include "model/anim/entity_model_set.h"

namespace kel {

class Model;
class SceneryObjectEntity;

class SceneryAnimationSet final : public EntityModelSet {
public:
    SceneryAnimationSet(SceneryObjectEntity& object, Renderer* renderer, AnimationAssetOwner* owner,
                        DefinitionRegistry* registry, bool randomStart);
    ~SceneryAnimationSet() override;

    // Drops the copy; the next update makes it again from the object's model.
    void DropModels();
    // Every slot empty: nothing plays or waits.
    bool Idle() const;

    SceneryObjectEntity& object;
    // The object's own copy of its animated model, posed by the set.
    SharedRef<Model> instance;
    SharedRef<Model> source;
    // The tick of the update under way, for a restart at its end.
    int32_t now = 0;

    bool GetBaseModels(EntityModelPair& out, int32_t id) override;
    bool GetActionModels(EntityModelPair& out, int32_t id) override;

protected:
    // An ended animation: the same pick plays again from its start, another
    // waits for the emptied slot.
    bool OnActionFinished(int32_t id, AnimationInstance& instance) override;

private:
    bool Models(EntityModelPair& out);
};

}  // namespace kel
