// A square's scenery resource as the asset manager drives it: the state made
// with it, the poll that hands the state to the square's job, and a cancel
// that never waits for a running job.
#include "model/jobs/scenery_resource.h"

#include <mutex>
#include <utility>

#include "model/jobs/scenery_model_job.h"

namespace kel {

SceneryResource::SceneryResource(Renderer* renderer, int32_t priority, void* mapSquare, void* sceneryList,
                                 int32_t squareX, int32_t squareZ)
    : AssetResource(kKind, priority), renderer_(renderer), mapSquare_(mapSquare) {
    state_ = MakePooledShared<SceneryResourceStatePool>(sceneryList, squareX, squareZ);
}

SceneryResource::~SceneryResource() {
    keyMap_.ClearAndFree();
    state_.Reset();
    // The second list goes before the first.
    standaloneEntities.clear();
    mergedEntities.clear();
}

SharedRef<SceneryResource> SceneryResource::Create(Renderer* renderer, int32_t priority, void* mapSquare,
                                                   void* sceneryList, int32_t squareX, int32_t squareZ) {
    return MakePooledShared<SceneryResourcePool>(renderer, priority, mapSquare, sceneryList, squareX,
                                                 squareZ);
}

void SceneryResource::Cancel() {
    if (state_) {
        SceneryResourceState& s = *state_;
        std::unique_lock<std::mutex> lock(s.mutex, std::try_to_lock);
        if (lock.owns_lock()) {
            // No job holds the state: its contents can go now. The state
            // itself lives on while this function holds it.
            SharedRef<SceneryResourceState> keep = std::move(state_);
            s.instances.clear();
            s.models.ClearAndFree();
            lock.unlock();
        }
        // A running job keeps it; the job's input lets it go.
    }
    mapSquare_ = nullptr;
    keyMap_.ClearAndFree();
    // The lists keep their storage.
    mergedEntities.clear();
    standaloneEntities.clear();
    AssetResource::Cancel();
}

LoadStatus SceneryResource::Poll(Kx9Client*, DefinitionRegistry*) {
    if (!state_ || mapSquare_ == nullptr) return LoadStatus::kFailed;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        keyMap_ = state_->models;
    }
    SetInput(SharedRef<void>(state_));
    return LoadStatus::kReady;
}

SharedRef<AssetJob> SceneryResource::CreateJob() {
    return MakeSceneryModelDecodeJob();
}

}  // namespace kel
