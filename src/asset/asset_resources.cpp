// The resource types' makers: each type from its own pool, the heap beyond.
#include "asset/asset_resources.h"

namespace kel {

// Makes streamed resources from their pools and holds the steps where pose sets and map squares
// depart from the shared record handling. Poll sets the input, a job decodes it, and Finish
// receives the job's result. A pose set can be cancelled while its request record is locked
// elsewhere, so Cancel and Finish share the work of letting go of it.
SharedRef<AssetResource> PoseSetResource::Create(const SharedRef<PoseSetRequest>& request) {
    return MakePooledShared<PoseSetResourcePool>(request);
}

void PoseSetResource::Cancel() {
    if (auto* request = static_cast<PoseSetRequest*>(Request().Get())) {
        // When the try-lock fails another thread holds the record, and clearing its fields would
        // pull them from under that thread.
        std::unique_lock<std::mutex> lock(request->lock, std::try_to_lock);
        if (lock.owns_lock()) {
            request->poseSet.Reset();
            request->parts.clear();
            request->partCounts.clear();
            request->source.Reset();
            request->base.Reset();
        }
    }
    AssetResource::Cancel();
}

SharedRef<void> PoseSetResource::Finish(const SharedRef<void>& result) {
    // A null result leaves the product untouched; any other must be a PoseSetResult, as the cast
    // checks nothing.
    if (const auto* held = static_cast<const PoseSetResult*>(result.Get())) product_ = held->poseSet;
    // Covers a cancel that found the record locked: product and record go here, though the caller
    // still gets the result back.
    if (Cancelled()) {
        product_.Reset();
        DropRequest();
    }
    return result;
}

SharedRef<AssetResource> FittedModelResource::Create(const SharedRef<void>& request) {
    return MakePooledShared<FittedModelResourcePool>(request);
}

SharedRef<AssetResource> MapSquareResource::Create(int32_t priority, const SharedRef<void>& request) {
    return MakePooledShared<MapSquareResourcePool>(priority, request);
}

SharedRef<AssetResource> MapSquareResource::Create(int32_t priority,
                                                   const SharedRef<MapSquareGather>& gather) {
    return MakePooledShared<MapSquareResourcePool>(priority, gather);
}

LoadStatus MapSquareResource::Poll(Kx9Client* cache, DefinitionRegistry* registry) {
    if (!gather_) {
        if (!request_) return LoadStatus::kFailed;
        SetInput(request_);
        return LoadStatus::kReady;
    }
    const LoadStatus status = gather_->Poll(cache, registry);
    // Any other status passes through with no input set, so the request record stays empty until
    // the gathering has its load data.
    if (status == LoadStatus::kReady) {
        request_ = gather_->LoadData();
        SetInput(request_);
    }
    return status;
}

SharedRef<AssetResource> BoxPlacementResource::Create(bool viewerLevel,
                                                      const SharedRef<BoxPlacementRequest>& request) {
    return MakePooledShared<BoxPlacementResourcePool>(viewerLevel, SharedRef<void>(request));
}

SharedRef<BoxPlacementRequest> BoxPlacementResource::MakeRequest(int32_t squareX, int32_t squareZ,
                                                                 int32_t detailLevel,
                                                                 const SharedRef<void>& placementList) {
    SharedRef<BoxPlacementRequest> request = MakePooledShared<BoxPlacementRequestPool>();
    request->squareX = squareX;
    request->squareZ = squareZ;
    request->detailLevel = detailLevel;
    request->placementList = placementList;
    return request;
}

}  // namespace kel
