// The fitted scenery model job. Materials are left to the main thread, so
// no texture set's use count changes on a worker.
#include "model/jobs/scenery_fitted_model_job.h"

#include <utility>

#include "model/edit/ground_tilt.h"
#include "model/jobs/scenery_placement_steps.h"
#include "model/model.h"

namespace kel {

// A tile is 512 units, hence the shift by 9. A 2 by 1 footprint gives 1024 by 512, and with one or
// three turns 512 by 1024. Turns are expected in 0 to 3; other values exchange nothing.
void FittedModelRequest::SetFootprint(int32_t tilesX, int32_t tilesZ, uint8_t turns) {
    sizeX = tilesX << 9;
    sizeZ = tilesZ << 9;
    if (turns == 1 || turns == 3) std::swap(sizeX, sizeZ);
}

// Copies the source model, then either fills the tilt matrix or moves the copy's own vertices,
// never both. The shared source is only read. Without heights, or with mode 0, the result is a
// plain copy.
LoadStatus FittedModelJob::Run(void*) {
    const FittedModelRequest* request = static_cast<const FittedModelRequest*>(Input().Get());
    if (request == nullptr || !request->sourceModel) {
        SetResult(SharedRef<void>());
        return LoadStatus::kReady;
    }
    // Option 1 copies meshes and keys but not the material list.
    SharedRef<Model> copy = ModelPool::AcquireCopy(*request->sourceModel, 1);
    // A failed copy ends like a missing request: ready with an empty result, which the finish step
    // passes through.
    if (!copy) {
        SetResult(SharedRef<void>());
        return LoadStatus::kReady;
    }
    Matrix4 matrix = Matrix4::Zero;
    uint8_t useMatrix = 0;
    if ((request->heightsA || request->heightsB) && request->fitMode != 0) {
        // For the tilt the parameter is four packed bytes, the lower two scaled by 16 and the
        // upper two by 4. For example 0x04030201 gives 16, 32, 12 and 16. The other modes take the
        // value whole.
        const uint32_t p = request->fitParameter;
        if (request->fitMode == 3) {
            TiltToGroundSlope(
                matrix, static_cast<int32_t>((p & 0xFF) << 4), static_cast<int32_t>(((p >> 8) & 0xFF) << 4),
                static_cast<int32_t>(((p >> 16) & 0xFF) << 2), static_cast<int32_t>((p >> 24) << 2),
                request->rotation, HeightsOrNone(request->heightsA), request->baseHeight);
            // The vertices stay unfitted in this mode, so whoever draws the copy must apply the
            // matrix when this flag is set.
            useMatrix = 1;
        } else {
            Model& m = *copy;
            m.ComputeBounds();
            m.FitToTerrain(request->fitMode, static_cast<int32_t>(p), request->sizeX, request->sizeZ,
                           request->rotation, HeightsOrNone(request->heightsA),
                           HeightsOrNone(request->heightsB), request->baseHeight);
            // Every part's vertex data changed; the copy takes a new serial.
            m.SetMeshDirtyFlag(1);
        }
    }
    SharedRef<FittedModel> result = MakePooledShared<FittedModelPool>();
    result->model = std::move(copy);
    result->matrix = matrix;
    result->useMatrix = useMatrix;
    SetResult(SharedRef<void>(result));
    return LoadStatus::kReady;
}

SharedRef<AssetJob> MakeFittedModelDecodeJob() {
    return MakePooledShared<FittedModelJobPool>();
}

// The handles carry no type, so the casts rely on the caller passing a FittedModelRequest and the
// FittedModel made from it. The request must still hold its source model here, because the
// worker's copy came without materials; if anything is missing, the assignment is skipped.
SharedRef<void> FinishFittedModelResult(const SharedRef<void>& request, const SharedRef<void>& result) {
    FittedModel* fitted = static_cast<FittedModel*>(result.Get());
    const FittedModelRequest* r = static_cast<const FittedModelRequest*>(request.Get());
    if (fitted != nullptr && fitted->model && r != nullptr && r->sourceModel)
        fitted->model->AssignMaterials(r->sourceModel->materialList);
    return result;
}

}  // namespace kel
