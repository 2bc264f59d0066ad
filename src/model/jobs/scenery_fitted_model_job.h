// The private model of one scenery object that follows the ground: on an
// asset worker the shared model of its shape is copied and either fitted
// vertex by vertex or given a tilt matrix; on the main thread the copy
// takes the source's materials.
#pragma once

#include <cstdint>
#include <memory>

#include "asset/asset_job.h"
#include "core/math/matrix4.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"

namespace kel {

class Model;
class TerrainHeightField;

// Filled on the main thread by the object's model step; not changed while
// its resource is in flight, so the job reads it without a lock.
struct FittedModelRequest {
    SharedRef<Model> sourceModel;
    uint8_t rotation = 0;
    int32_t baseHeight = 0;  // taken off every ground sample
    std::shared_ptr<const TerrainHeightField> heightsA;
    std::shared_ptr<const TerrainHeightField> heightsB;  // for the modes that blend two surfaces
    int32_t sizeX = 0;                                   // footprint in world units, after rotation
    int32_t sizeZ = 0;
    int32_t fitMode = 0;  // 0: none, 3: tilt, others: vertex fitting
    uint32_t fitParameter = 0;

    // The footprint of a tilesX by tilesZ definition, exchanged for odd rotations.
    void SetFootprint(int32_t tilesX, int32_t tilesZ, uint8_t turns);
};

// The job's product; the matrix is all zero unless `useMatrix` is 1.
struct FittedModel {
    SharedRef<Model> model;
    uint8_t useMatrix = 0;
    Matrix4 matrix = Matrix4::Zero;
};
using FittedModelPool = SharedObjectPool<FittedModel, 160>;

// Threads: made and dropped on the main thread, run on one asset worker.
class FittedModelJob final : public AssetJob {
public:
    static constexpr int32_t kKind = 12;

    int32_t TypeCode() const override { return kKind; }
    // Always ready; no result when there is no request or source model.
    LoadStatus Run(void* context) override;
};
using FittedModelJobPool = SharedObjectPool<FittedModelJob, 128>;

SharedRef<AssetJob> MakeFittedModelDecodeJob();
// Main thread: the copy takes the request's source model's material list;
// the result handle is returned as it is.
SharedRef<void> FinishFittedModelResult(const SharedRef<void>& request, const SharedRef<void>& result);

}  // namespace kel
