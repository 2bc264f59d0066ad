// The decode job types and their pools. The work of each job comes with the
// code that owns its product (fitted models, map squares; composite models
// and a square's scenery are the model library's, pose sets have their own
// job); until then a job has nothing to decode and answers ready with no
// result, so its resource ends with "nothing to decode" and never pretends
// to hold a product.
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

// What a fitted model runs while no fitted-model maker is installed.
class EmptyFittedModelJob final : public EmptyDecodeJob<kFittedModelType> {};
class MapSquareJob final : public EmptyDecodeJob<kMapSquareType> {};

// The pools, by the number of jobs of a type that may be in flight at once;
// beyond them a job comes from the heap.
using EmptyFittedModelJobPool = SharedObjectPool<EmptyFittedModelJob, 128>;
using MapSquareJobPool = SharedObjectPool<MapSquareJob, 32>;

// A new job of `Pool`'s type with empty input and result; never fails while
// the heap does not.
template <typename Pool>
SharedRef<AssetJob> MakeDecodeJob() {
    return MakePooledShared<Pool>();
}

// The fitted scenery model is the model library's, above this layer: its
// job, and the main-thread step that gives the fitted copy its materials;
// the application installs them at start-up.
using DecodeJobMaker = SharedRef<AssetJob> (*)();
using DecodeFinishStep = SharedRef<void> (*)(const SharedRef<void>& request, const SharedRef<void>& result);
// Installed once at start-up; nulls remove them.
void InstallFittedModelHooks(DecodeJobMaker maker, DecodeFinishStep finish);
// A job of the installed maker, else one with nothing to decode.
SharedRef<AssetJob> MakeFittedModelJob();
// The installed finish of the result, else the result as it stands.
SharedRef<void> FinishFittedModel(const SharedRef<void>& request, const SharedRef<void>& result);

}  // namespace kel
