// The main-thread finish of scenery models. A merged model draws its
// members from one atlas page, so its texture set is the first member's,
// widened by the materials of the members that share that page's key.
#include "model/jobs/scenery_finish.h"

#include <algorithm>

#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_resource_state.h"
#include "model/model.h"

namespace kel {
namespace {

const Model* SourceOf(const SceneryKeyMap& keys, uint32_t key) {
    const SceneryKeyMap::Node* found = keys.Find(key);
    return found == nullptr ? nullptr : found->value.model.Get();
}

void MergeFirstSet(Model& merged, const Model& source) {
    if (source.materialList.Empty() || !source.materialList[0]) return;
    const SharedRef<TextureSet>& s = source.materialList[0];
    SharedRef<TextureSet>& slot = merged.materialList[0];
    if (!slot) {
        slot = s;
        return;
    }
    TextureSet& t = *slot;
    if (t.atlasId == -1 && s->atlasId != -1) {
        t.atlasId = s->atlasId;
        t.atlas = s->atlas;
        t.requests = s->requests;
        t.ready = 0;
        if (t.atlas)
            for (const MaterialRequest& r : t.requests) t.atlas->AddRef(r);
    } else if (t.atlasId != -1 && t.atlasId == s->atlasId && t.atlas) {
        for (const MaterialRequest& r : s->requests) {
            const bool held =
                std::any_of(t.requests.begin(), t.requests.end(),
                            [&](const MaterialRequest& e) { return e.materialId == r.materialId; });
            if (held) continue;
            t.requests.push_back(r);
            t.atlas->AddRef(r);
            // A set found ready before it was widened says nothing of the
            // new member's textures.
            t.ready = 0;
        }
    }
}

void MakeReady(Model& model) {
    model.BuildShaderKeys();
    model.CreateGpuBuffers();
    model.SetState(kModelReady);
}

}  // namespace

void SceneryFinish::FinishMergedModel(SceneryGroupOutput& output, const SceneryKeyMap& keys) {
    if (!output.model) return;
    Model& merged = *output.model;
    merged.materialList.Clear();
    merged.materialList.PushBack(SharedRef<TextureSet>());
    for (int32_t key : merged.memberKeys)
        if (const Model* source = SourceOf(keys, static_cast<uint32_t>(key))) MergeFirstSet(merged, *source);
    MakeReady(merged);
}

void SceneryFinish::FinishStandaloneModel(SceneryStandalonePlacement& placement, const SceneryKeyMap& keys) {
    if (!placement.model) return;
    Model& copy = *placement.model;
    if (const Model* source = SourceOf(keys, static_cast<uint32_t>(copy.sceneryKey)))
        copy.AssignMaterials(source->materialList);
    MakeReady(copy);
}

}  // namespace kel
