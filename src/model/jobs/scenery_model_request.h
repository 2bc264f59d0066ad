// What one map square's scenery model job reads: the square, its placed
// objects and one entry per distinct source model. Filled on the main
// thread; the job holds the mutex for its whole run, so whoever changes the
// request afterwards takes it too.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "asset/texture/atlas_parameters.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/jobs/scenery_instance.h"

namespace kel {

class Model;

struct SceneryModelEntry {
    uint32_t key = 0;
    SharedRef<Model> model;
    uint8_t singleSet = 0;    // exactly one texture set, and it is set
    uint8_t severalSets = 0;  // more than one
    int32_t setKey = -1;      // the key of that single set
};

struct SceneryModelRequest {
    void* sceneryList = nullptr;  // the world scene's list of the square's objects, not owned
    int32_t squareX = 0;
    int32_t squareZ = 0;
    std::vector<SceneryInstance> instances;
    std::unordered_map<uint32_t, SceneryModelEntry> models;
    std::mutex mutex;
    AtlasParameters atlas;
    uint8_t compressedAtlas = 0;

    // An entry for `model` under `key` with its texture-set flags, unless
    // the key has one already.
    void AddModel(uint32_t key, const SharedRef<Model>& model);
};
using SceneryModelRequestPool = SharedObjectPool<SceneryModelRequest, 96>;

// A square's empty request from the pool (the heap when all 96 are out):
// the scenery resource's state, which the application installs as its maker.
SharedRef<void> MakeSceneryModelState(void* sceneryList, int32_t squareX, int32_t squareZ);

}  // namespace kel
