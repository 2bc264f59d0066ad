// A square's request as a scenery resource's state, and its model map.
#include "model/jobs/scenery_model_request.h"

#include "model/model.h"

namespace kel {

SharedRef<void> MakeSceneryModelState(void* sceneryList, int32_t squareX, int32_t squareZ) {
    SharedRef<SceneryModelRequest> state = MakePooledShared<SceneryModelRequestPool>();
    if (!state) return {};
    state->sceneryList = sceneryList;
    state->squareX = squareX;
    state->squareZ = squareZ;
    return SharedRef<void>(state);
}

void SceneryModelRequest::AddModel(uint32_t key, const SharedRef<Model>& model) {
    // The first model under a key wins; a later call changes nothing.
    if (models.count(key) != 0) return;
    SceneryModelEntry& e = models[key];
    e.key = key;
    e.model = model;
    // An absent model still leaves an entry, with both flags 0 and the set key -1.
    if (!model) return;
    const auto& sets = model->materialList;
    e.severalSets = sets.Size() > 1;
    // A single slot that is null sets neither flag, so its key also stays -1.
    e.singleSet = sets.Size() == 1 && sets[0];
    e.setKey = e.singleSet ? sets[0]->atlasId : -1;
}

}  // namespace kel
