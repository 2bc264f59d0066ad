// The decode job types and their pools. The work of each job comes with the
// code that owns its product (poses, scenery, fitted models, map squares,
// box placements; composite models are the model library's); until then a job has nothing to decode
// and answers ready with no result, so its resource ends with "nothing to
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

class PoseSetJob final : public EmptyDecodeJob<kPoseSetType> {};
class SceneryModelJob final : public EmptyDecodeJob<kSceneryModelType> {};
class FittedModelJob final : public EmptyDecodeJob<kFittedModelType> {};
class MapSquareJob final : public EmptyDecodeJob<kMapSquareType> {};
class BoxPlacementJob final : public EmptyDecodeJob<kBoxPlacementType> {};

// The pools, by the number of jobs of a type that may be in flight at once;
// beyond them a job comes from the heap.
using PoseSetJobPool = SharedObjectPool<PoseSetJob, 192>;
using SceneryModelJobPool = SharedObjectPool<SceneryModelJob, 96>;
using FittedModelJobPool = SharedObjectPool<FittedModelJob, 128>;
using MapSquareJobPool = SharedObjectPool<MapSquareJob, 32>;
using BoxPlacementJobPool = SharedObjectPool<BoxPlacementJob, 16>;

// A new job of `Pool`'s type with empty input and result; never fails while
// the heap does not.
template <typename Pool>
SharedRef<AssetJob> MakeDecodeJob() {
    return MakePooledShared<Pool>();
}

}  // namespace kel
