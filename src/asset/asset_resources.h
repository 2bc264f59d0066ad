// The resource types of streamed world content, each with its priority, its
// pools and its decode job. The gathering, decoding and finishing of poses,
// fitted models and map squares come with the world and model code that owns
// them; until then every type checks its request record the way its poll
// step will (failed without one), hands it to its job, and its job has
// nothing to decode. Composite models and a square's scenery are the model
// library's own.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "asset/asset_resource.h"
#include "asset/box_placement_job.h"
#include "asset/decode_jobs.h"
#include "asset/map_square_hooks.h"
#include "asset/pose_set_job.h"
#include "core/memory/shared_block.h"

namespace kel {

// A resource whose job decodes its request record as it stands.
template <int32_t kCode, typename JobPool>
class RecordResource : public AssetResource {
public:
    RecordResource(int32_t priority, const SharedRef<void>& request)
        : AssetResource(kCode, priority), request_(request) {}

    // Failed without a request record, else ready with it as the input.
    LoadStatus Poll(Kx9Client*, DefinitionRegistry*) override {
        if (!request_) return LoadStatus::kFailed;
        SetInput(request_);
        return LoadStatus::kReady;
    }
    SharedRef<AssetJob> CreateJob() override { return MakeDecodeJob<JobPool>(); }
    SharedRef<void> Finish(const SharedRef<void>& result) override { return result; }
    const void* Data() const override { return &request_; }

    const SharedRef<void>& Request() const { return request_; }

protected:
    void DropRequest() { request_.Reset(); }

private:
    SharedRef<void> request_;
};

// The poses of a multi-part model, for the definition model builder.
class PoseSetResource final : public RecordResource<kPoseSetType, PoseSetJobPool> {
public:
    explicit PoseSetResource(const SharedRef<PoseSetRequest>& request)
        : RecordResource(asset_priority::kPoseSet, SharedRef<void>(request)) {}
    static SharedRef<AssetResource> Create(const SharedRef<PoseSetRequest>& request);
    // Never blocks: while the job holds the record only the flag records the
    // cancel, else the record is emptied under its lock as well.
    void Cancel() override;
    // Takes the result's pose set as the product; a cancelled resource keeps
    // neither product nor request record.
    SharedRef<void> Finish(const SharedRef<void>& result) override;
    // The pose set the finish took; empty before it and after a cancel.
    const SharedRef<void>& Product() const { return product_; }

private:
    SharedRef<void> product_;
};

// A scenery model fitted to the terrain under it.
class FittedModelResource final : public RecordResource<kFittedModelType, EmptyFittedModelJobPool> {
public:
    explicit FittedModelResource(const SharedRef<void>& request)
        : RecordResource(asset_priority::kLocModel, request) {}
    static SharedRef<AssetResource> Create(const SharedRef<void>& request);
    SharedRef<AssetJob> CreateJob() override { return MakeFittedModelJob(); }
    SharedRef<void> Finish(const SharedRef<void>& result) override {
        return FinishFittedModel(Request(), result);
    }
};

// One map square of the streaming, priority 65,534 to 65,548. Its gathering
// and its decode job belong to the world scene above this layer: the
// gathering comes with the resource, the job from the installed maker.
class MapSquareResource final : public AssetResource {
public:
    // A square whose request record is its job's input as it stands.
    MapSquareResource(int32_t priority, const SharedRef<void>& request)
        : AssetResource(kMapSquareType, priority), request_(request) {
        CheckPriority(priority);
    }
    MapSquareResource(int32_t priority, const SharedRef<MapSquareGather>& gather)
        : AssetResource(kMapSquareType, priority), gather_(gather) {
        CheckPriority(priority);
    }
    static SharedRef<AssetResource> Create(int32_t priority, const SharedRef<void>& request);
    static SharedRef<AssetResource> Create(int32_t priority, const SharedRef<MapSquareGather>& gather);

    // The gathering's answer (its load data becomes the input once ready);
    // without one, failed without a request record, else ready with it.
    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<AssetJob> CreateJob() override { return MakeMapSquareJob(); }
    SharedRef<void> Finish(const SharedRef<void>& result) override {
        return gather_ ? gather_->Finish(result) : result;
    }
    const void* Data() const override { return &request_; }

    // The load data the job reads; empty until the gathering is done.
    const SharedRef<void>& GetLoadData() const { return request_; }
    const SharedRef<MapSquareGather>& Gather() const { return gather_; }

private:
    static void CheckPriority([[maybe_unused]] int32_t priority) {
        assert(priority >= asset_priority::kMapSquareLowest && priority <= asset_priority::kMapSquareHighest);
    }

    SharedRef<void> request_;
    SharedRef<MapSquareGather> gather_;
};

// What a box-placement job works from.
struct BoxPlacementRequest {
    int32_t squareX = 0;
    int32_t squareZ = 0;
    int32_t detailLevel = 0;
    SharedRef<void> placementList;
    int32_t value = 64;
};
using BoxPlacementRequestPool = SharedObjectPool<BoxPlacementRequest, 32>;

// The box placements of one square; the viewer's level comes first.
class BoxPlacementResource final : public RecordResource<kBoxPlacementType, BoxPlacementJobPool> {
public:
    BoxPlacementResource(bool viewerLevel, const SharedRef<void>& request)
        : RecordResource(
              viewerLevel ? asset_priority::kBoxPlacementViewerLevel : asset_priority::kBoxPlacementOther,
              request) {}
    static SharedRef<AssetResource> Create(bool viewerLevel, const SharedRef<BoxPlacementRequest>& request);
    // A request record of the pool: square x and z, its detail level and the
    // handle of its placement list.
    static SharedRef<BoxPlacementRequest> MakeRequest(int32_t squareX, int32_t squareZ, int32_t detailLevel,
                                                      const SharedRef<void>& placementList);
};

using PoseSetResourcePool = SharedObjectPool<PoseSetResource, 96>;
using FittedModelResourcePool = SharedObjectPool<FittedModelResource, 160>;
using MapSquareResourcePool = SharedObjectPool<MapSquareResource, 32>;
using BoxPlacementResourcePool = SharedObjectPool<BoxPlacementResource, 32>;

}  // namespace kel
