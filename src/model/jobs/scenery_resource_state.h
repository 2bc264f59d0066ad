// The state of a map square's scenery resource: what the square's scenery
// model job reads (the square, its placed objects and one entry per distinct
// source model). Filled on the main thread; the job holds the mutex for its
// whole run, so whoever changes the state afterwards takes it too.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "asset/texture/atlas_parameters.h"
#include "core/containers/hash_table.h"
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

// Source models by their scenery model key (loc, turn, variant, shape).
using SceneryKeyMap = HashTable<uint32_t, SceneryModelEntry>;

struct SceneryResourceState {
    explicit SceneryResourceState(void* sceneryList = nullptr, int32_t squareX = 0, int32_t squareZ = 0)
        : sceneryList(sceneryList), squareX(squareX), squareZ(squareZ) {}

    void* sceneryList;  // the world scene's list of the square's objects, not owned
    int32_t squareX;
    int32_t squareZ;
    std::vector<SceneryInstance> instances;
    SceneryKeyMap models;
    std::mutex mutex;
    AtlasParameters atlas;
    uint8_t compressedAtlas = 0;

    // An entry for `model` under `key` with its texture-set flags, unless
    // the key has one already.
    void AddModel(uint32_t key, const SharedRef<Model>& model);
    // The entry of `key`; an empty one is made when there is none.
    SceneryModelEntry& EntryFor(uint32_t key) { return models.FindOrInsert(key).node->value; }
    // The entry of `key`, or null.
    const SceneryModelEntry* Find(uint32_t key) const;
};
using SceneryResourceStatePool = SharedObjectPool<SceneryResourceState, 96>;

}  // namespace kel
