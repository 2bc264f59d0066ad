// The model map of a square's scenery resource state.
#include "model/jobs/scenery_resource_state.h"

#include "model/model.h"

namespace kel {

// Keeps one entry per key for the square's source models; the first AddModel for a key wins, and
// Find never creates an entry.
void SceneryResourceState::AddModel(uint32_t key, const SharedRef<Model>& model) {
    auto [node, bucket, inserted] = models.FindOrInsert(key);
    (void)bucket;
    if (!inserted) return;
    SceneryModelEntry& e = node->value;
    e.key = key;
    e.model = model;
    if (!model) return;
    const auto& sets = model->materialList;
    e.severalSets = sets.Size() > 1;
    // A lone but null set leaves singleSet 0, which also keeps it from being dereferenced below.
    e.singleSet = sets.Size() == 1 && sets[0];
    e.setKey = e.singleSet ? sets[0]->atlasId : -1;
}

const SceneryModelEntry* SceneryResourceState::Find(uint32_t key) const {
    const SceneryKeyMap::Node* node = models.Find(key);
    return node != nullptr ? &node->value : nullptr;
}

}  // namespace kel
