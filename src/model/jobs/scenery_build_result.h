// What a scenery model job hands back for one map square: the merge groups,
// one merged model per group that got one, and the objects that keep a model
// of their own. Made on an asset worker, emptied by the main-thread finish.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/scene_bounds.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/jobs/scenery_instance.h"

namespace kel {

class Model;

// Objects baked into one merged model; their index total stays below 65,536
// so the model is drawn with 16-bit indices.
struct SceneryMergeGroup {
    static constexpr size_t kMaxMembers = 300;
    static constexpr uint32_t kMaxIndices = 65536;

    int32_t setKey = -1;  // -1 until a member with a single texture set joins
    uint8_t mergeKeyA = 0;
    uint8_t mergeKeyB = 0;
    uint32_t indexTotal = 0;
    std::vector<SceneryInstance*> members;  // into the request, in placement order
    std::vector<SceneryAmbientSound> ambientSounds;
};

// One object inside a merged model.
struct SceneryMergedPlacement {
    uint32_t placementCode = 0;
    int32_t level = 0;
    int32_t renderLevel = 0;
    int32_t roofLevel = 255;
    int16_t standHeightA = 0;
    int16_t standHeightB = 0;
    int32_t absoluteTileX = 0;
    int32_t absoluteTileZ = 0;
    float placementTranslation[3] = {0.0f, 0.0f, 0.0f};
    int32_t tilesWide = 1;
    int32_t tilesDeep = 1;
    BoundingBox bounds = BoundingBox::Empty();
    uint8_t linkFlag = 0;
    int32_t locId = -1;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    float rotationQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    uint8_t mergeKeyB = 0;
    SharedRef<void> link;    // the live map-square object, set by the finish
    SharedRef<void> second;  // the merged entity's own
    uint8_t flag1 = 0;
    int32_t wallOffset = 0;
    uint8_t extraFlag = 0;
};

struct SceneryGroupOutput {
    uint8_t mergeKeyA = 0;
    uint8_t mergeKeyB = 0;
    std::vector<SceneryMergedPlacement> placements;
    std::vector<SceneryAmbientSound> ambientSounds;
    SharedRef<Model> model;
};

// An animated object, or one of several texture sets: its own model copy,
// fitted to the ground but left in its local frame.
struct SceneryStandalonePlacement {
    int32_t level = 0;
    int32_t roofLevel = 255;
    int32_t locId = -1;
    uint8_t mergeKeyB = 0;
    uint8_t shape = 0;
    uint8_t rotation = 0;
    float rotationQuaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float scale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    uint8_t variantBit = 0;
    int32_t wallOffset = 0;
    uint8_t wallOffsetFlag = 0;
    int32_t absoluteTileX = 0;
    int32_t absoluteTileZ = 0;
    int32_t tilesWide = 1;
    int32_t tilesDeep = 1;
    uint8_t objectByte = 0;
    SharedRef<Model> model;
};

struct SceneryBuildResult {
    SceneryBuildResult() { groups.reserve(16); }

    std::vector<SceneryMergeGroup> groups;
    std::vector<SceneryGroupOutput> outputs;  // at most one per group, in group order
    std::vector<SceneryStandalonePlacement> standalone;
};
using SceneryBuildResultPool = SharedObjectPool<SceneryBuildResult, 96>;

}  // namespace kel
