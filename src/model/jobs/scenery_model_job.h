// The scenery model job of one map square: on an asset worker, under the
// request's mutex, it sorts the square's objects into merge groups and
// standalone objects, bakes each group into one merged model in the square's
// frame and gives each standalone object its own fitted copy.
#pragma once

#include <cstdint>

#include "asset/asset_job.h"
#include "core/memory/shared_block.h"

namespace kel {

struct SceneryBuildResult;
struct SceneryResourceState;
struct SceneryInstance;

// The turn and the offset that a wall decoration's shape adds to its
// placement; the world scene owns the shape rules and installs them.
using SceneryShapeOffsetFn = void (*)(float& angle, int32_t& dx, int32_t& dz, uint8_t shape, uint8_t rotation,
                                      int32_t wallOffset, uint8_t wallOffsetFlag, const float scale[3]);
// Installed once at start-up; null returns to the plain quarter turn with no
// offset, which is what every shape but the decorations and shape 11 gets.
void InstallSceneryShapeOffset(SceneryShapeOffsetFn fn);

// Threads: made and dropped on the main thread, run on one asset worker.
class SceneryModelJob final : public AssetJob {
public:
    static constexpr int32_t kKind = 10;

    int32_t TypeCode() const override { return kKind; }
    // Ready with the result stored, or failed when an object's model key
    // has no model (the result stored before stays).
    LoadStatus Run(void* context) override;

    // One merged model per group into the result's outputs.
    static void Build(SceneryResourceState& request, SceneryBuildResult& result);
    // The copy of a standalone object's source model: tagged, fitted, lit.
    static void PrepareStandalone(const SceneryResourceState& request, SceneryInstance& placement,
                                  SceneryBuildResult& result);
};
using SceneryModelJobPool = SharedObjectPool<SceneryModelJob, 96>;

// The maker the application installs for the asset manager.
SharedRef<AssetJob> MakeSceneryModelDecodeJob();

}  // namespace kel
