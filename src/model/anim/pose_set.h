// The poses of a model assembled from several parts: one pose per part,
// sized from the bones the part's vertex groups name and filled from the
// model's whole pose at the part's place in the model's bone numbering.
// Built on an asset worker by the pose set job; read on the main thread
// once the job's resource is done.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/memory/shared_ref.h"
#include "model/anim/pose.h"

namespace kel {

class Model;
class PoseSetResource;

class PoseSet {
public:
    // One pose per part. Part i's bones end at the running total of the
    // counts through part i; its first bone is that total less the bones the
    // part itself names. Nulls and empty handles count as parts with no bones.
    static void Build(PoseSet& set, std::span<const SharedRef<Model>> parts, std::span<const uint32_t> counts,
                      const Pose* source, const SharedRef<void>& base);
    // The job's build step, on the handles the request keeps: the set and
    // the parts are the model library's, the source a `Pose` or empty.
    static void BuildStep(const SharedRef<void>& set, std::span<const SharedRef<void>> parts,
                          std::span<const uint32_t> counts, const SharedRef<void>& source,
                          const SharedRef<void>& base);

    uint8_t built = 0;
    std::vector<SharedRef<Pose>> poses;
    std::vector<uint32_t> partCounts;
    int32_t total = 0;
    uint8_t flags = 0;    // or of the parts' pose flags
    uint8_t hasBase = 2;  // 2 until a posed part says whether a base is there
    SharedRef<void> base;
};

// The bones a part's meshes name through their vertex groups.
uint32_t PartBoneCount(const Model& part);

// The owner's handle of a pose set being built: the built set, else the
// resource it waits for. Main thread.
struct PoseSetHandle {
    SharedRef<PoseSet> value;
    SharedRef<PoseSetResource> pending;

    // True while it holds a set. A cancelled build drops both; a finished
    // one hands over its set when that is built, and is dropped either way.
    bool Poll();
};

}  // namespace kel
