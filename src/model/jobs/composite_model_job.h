// The job of a composite model build: on an asset worker, under its
// parameter record's lock, it decodes every part file into one reused part
// model, moves, scales, mirrors and recolours that part on its own, moves its
// meshes into the result, then applies the materials, merges and sorts the
// meshes and expands the face colours. It always answers ready; an empty
// result means that nothing was built.
#pragma once

#include <cstdint>

#include "asset/asset_job.h"
#include "core/memory/shared_block.h"

namespace kel {

class Model;
class Renderer;
class ModelBuildParams;

// Threads: made and dropped on the main thread, run on one asset worker.
class CompositeModelJob final : public AssetJob {
public:
    static constexpr int32_t kKind = 50;

    int32_t TypeCode() const override { return kKind; }
    // Ready on every path but one: a build that throws is logged, its model
    // emptied back to state 0, and the answer is failed.
    LoadStatus Run(void* context) override;
};
using CompositeModelJobPool = SharedObjectPool<CompositeModelJob, 2048>;

// The steps of one build, in their order; the job runs them under the lock.
void BuildCompositeModel(ModelBuildParams& params, Model& result);
// The main-thread half: material slots from level 3, then quantised
// positions, shader keys, GPU buffers and state 4 from level 4.
void FinishModel(Model& model, Renderer* renderer, uint8_t targetLevel);

}  // namespace kel
