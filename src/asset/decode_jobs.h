// The decode job types and their pools. The work of each job comes with the
// code that owns its product (scenery, fitted models, map squares; composite
// models are the model library's, pose sets have their own job); until then
// a job has nothing to decode and answers ready with no result, so its resource ends with "nothing to
// decode" and never pretends to hold a product.
#pragma once

#include <cstdint>

#include "asset/asset_job.h"
#include "core/memory/shared_block.h"

namespace kel {

// Type codes shared by a resource type and its job.
enum AssetTypeCode : int32_t {
    kPoseSetType = 0,
    kSceneryModelType = 10,
    kFittedModelType = 12,
    kMapSquareType = 30,
    kBoxPlacementType = 40,
    kCompositeModelType = 50,
};

// A job type with nothing of its own beyond the base.
template <int32_t Code>
class EmptyDecodeJob : public AssetJob {
public:
    static constexpr int32_t kTypeCode = Code;
    int32_t TypeCode() const override { return Code; }
    // Nothing is decoded yet for this type: ready, with no result.
    LoadStatus Run(void*) override { return LoadStatus::kReady; }
};

// What a square's scenery runs while no scenery maker is installed.
class EmptySceneryModelJob final : public EmptyDecodeJob<kSceneryModelType> {};
// What a fitted model runs while no fitted-model maker is installed.
class EmptyFittedModelJob final : public EmptyDecodeJob<kFittedModelType> {};
class MapSquareJob final : public EmptyDecodeJob<kMapSquareType> {};

// The pools, by the number of jobs of a type that may be in flight at once;
// beyond them a job comes from the heap.
using EmptySceneryModelJobPool = SharedObjectPool<EmptySceneryModelJob, 96>;
using EmptyFittedModelJobPool = SharedObjectPool<EmptyFittedModelJob, 128>;
using MapSquareJobPool = SharedObjectPool<MapSquareJob, 32>;

// A new job of `Pool`'s type with empty input and result; never fails while
// the heap does not.
template <typename Pool>
SharedRef<AssetJob> MakeDecodeJob() {
    return MakePooledShared<Pool>();
}

// The scenery model job is the model library's, above this layer; the
// application installs its maker at start-up. Without one a square's
// scenery decodes nothing.
using SceneryModelJobMaker = SharedRef<AssetJob> (*)();
// Installed once at start-up; null removes it.
void InstallSceneryModelJobMaker(SceneryModelJobMaker maker);
// A job of the installed maker, else a job with nothing to decode.
SharedRef<AssetJob> MakeSceneryModelJob();

// The state a square's scenery job reads is the model library's too: made
// from its own pool for the square's scenery list (the world scene's, not
// owned) and the square's coordinates.
using SceneryStateMaker = SharedRef<void> (*)(void* sceneryList, int32_t squareX, int32_t squareZ);
// Installed once at start-up; null removes it.
void InstallSceneryStateMaker(SceneryStateMaker maker);
// The installed maker's state, else empty (the square's resource then fails).
SharedRef<void> MakeSceneryState(void* sceneryList, int32_t squareX, int32_t squareZ);

// The fitted scenery model is the model library's too: its job, and the
// main-thread step that gives the fitted copy its materials.
using DecodeFinishStep = SharedRef<void> (*)(const SharedRef<void>& request, const SharedRef<void>& result);
// Installed once at start-up; nulls remove them.
void InstallFittedModelHooks(SceneryModelJobMaker maker, DecodeFinishStep finish);
// A job of the installed maker, else one with nothing to decode.
SharedRef<AssetJob> MakeFittedModelJob();
// The installed finish of the result, else the result as it stands.
SharedRef<void> FinishFittedModel(const SharedRef<void>& request, const SharedRef<void>& result);

}  // namespace kel
