// The pose set job of a multi-part model: its request record (the pose set to
// fill, the parts and their bone counts, the pose source and an optional
// base), and the job that fills the set on an asset worker. The set and the
// poses are the model library's: it installs the build step at start-up.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "asset/decode_jobs.h"
#include "core/memory/shared_block.h"

namespace kel {

// Threads: filled on the main thread before submission; the job holds `lock`
// for its whole run and a cancel only tries it.
struct PoseSetRequest {
    std::mutex lock;
    SharedRef<void> poseSet;
    std::vector<SharedRef<void>> parts;  // one per model part, in part order
    std::vector<uint32_t> partCounts;    // bones of each part, in part order
    SharedRef<void> source;              // what each part's pose starts from
    SharedRef<void> base;                // optional
};
using PoseSetRequestPool = SharedObjectPool<PoseSetRequest, 96>;

// What the job hands back: a new reference to the request's pose set.
struct PoseSetResult {
    SharedRef<void> poseSet;
};
using PoseSetResultPool = SharedObjectPool<PoseSetResult, 96>;

// Fills `poseSet` from the parts and counts; runs on an asset worker.
using PoseSetBuildStep = void (*)(const SharedRef<void>& poseSet, std::span<const SharedRef<void>> parts,
                                  std::span<const uint32_t> counts, const SharedRef<void>& source,
                                  const SharedRef<void>& base);
// Installed once at start-up; null removes it.
void InstallPoseSetBuilder(PoseSetBuildStep step);

class PoseSetJob final : public AssetJob {
public:
    static constexpr int32_t kTypeCode = kPoseSetType;
    int32_t TypeCode() const override { return kPoseSetType; }
    // Always ready: the pose set's handle, or empty without a request, a
    // pose set or an installed build step.
    LoadStatus Run(void*) override;
};
using PoseSetJobPool = SharedObjectPool<PoseSetJob, 192>;

}  // namespace kel
