// Filling a multi-part model's pose set on an asset worker.
#include "asset/pose_set_job.h"

#include <atomic>

namespace kel {
namespace {

std::atomic<PoseSetBuildStep> installedBuilder{nullptr};

}  // namespace

void InstallPoseSetBuilder(PoseSetBuildStep step) {
    installedBuilder.store(step, std::memory_order_release);
}

LoadStatus PoseSetJob::Run(void*) {
    SharedRef<void> input = Input();
    auto* request = static_cast<PoseSetRequest*>(input.Get());
    if (request == nullptr) {
        SetResult({});
        return LoadStatus::kReady;
    }
    std::lock_guard<std::mutex> lock(request->lock);
    const PoseSetBuildStep build = installedBuilder.load(std::memory_order_acquire);
    if (!request->poseSet || build == nullptr) {
        SetResult({});
        return LoadStatus::kReady;
    }
    // Local copies keep every part alive while the poses are built, whatever
    // the owner drops meanwhile.
    const SharedRef<void> base = request->base;
    const std::vector<uint32_t> counts = request->partCounts;
    const std::vector<SharedRef<void>> parts = request->parts;
    build(request->poseSet, parts, counts, request->source, base);
    SharedRef<PoseSetResult> result = MakePooledShared<PoseSetResultPool>();
    result->poseSet = request->poseSet;
    SetResult(result);
    return LoadStatus::kReady;
}

}  // namespace kel
