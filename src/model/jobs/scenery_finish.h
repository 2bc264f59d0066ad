// The model half of finishing a square's scenery on the main thread: the
// texture sets of each merged model gathered from its members' source
// models, and the shader keys and GPU buffers that only the GL thread may
// make. The world scene makes the entities that draw these models.
#pragma once

#include <cstdint>

#include "model/jobs/scenery_resource_state.h"

namespace kel {

struct SceneryGroupOutput;
struct SceneryStandalonePlacement;

// Main thread only.
class SceneryFinish {
public:
    // One texture set for the merged model out of its members' first sets,
    // then shader keys, GPU buffers and the ready state.
    static void FinishMergedModel(SceneryGroupOutput& output, const SceneryKeyMap& keys);
    // The copy takes its source model's texture sets when the key map holds
    // that model, then shader keys, GPU buffers and the ready state.
    static void FinishStandaloneModel(SceneryStandalonePlacement& placement, const SceneryKeyMap& keys);
};

}  // namespace kel
