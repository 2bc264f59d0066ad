// The box placement job: one entry per placement with its local bounds.
#include "asset/box_placement_job.h"

#include <cmath>

#include "asset/asset_resources.h"

namespace kel {

// Turns each placement of a request into an entry holding a copy of it and an axis-aligned box
// around its rotated shape. Run walks the records in order and LocalBox does the arithmetic from
// the quaternion and the half sizes. Without a request the job is ready with an empty result.
void BoxPlacementEntry::LocalBox(const BoxPlacement& p, float boxMin[4], float boxMax[4]) {
    const float x = p.rotation[0], y = p.rotation[1], z = p.rotation[2], w = p.rotation[3];
    const float h[3] = {static_cast<float>(p.sizeX) / 2, static_cast<float>(p.sizeY) / 2,
                        static_cast<float>(p.sizeZ) / 2};
    // Columns are the images of the box's own axes.
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    float e[3];
    // Absolute values add up each axis's reach whichever way it points. A quarter turn about y
    // with sizes x 4 and z 2 has half sizes 2 and 1; the x row becomes (0, 0, 1) and the z row
    // (-1, 0, 0), giving extents of 1 in x and 2 in z.
    for (int i = 0; i < 3; ++i)
        e[i] = std::fabs(r[i][0]) * h[0] + std::fabs(r[i][1]) * h[1] + std::fabs(r[i][2]) * h[2];
    boxMin[0] = -e[0];
    boxMin[1] = p.position[1] - e[1];
    boxMin[2] = -e[2];
    boxMin[3] = 0.0f;
    boxMax[0] = e[0];
    boxMax[1] = p.position[1] + e[1];
    boxMax[2] = e[2];
    boxMax[3] = -1.0f;
}

LoadStatus BoxPlacementJob::Run(void*) {
    const BoxPlacementRequest* request = static_cast<const BoxPlacementRequest*>(Input().Get());
    if (request == nullptr) {
        SetResult(SharedRef<void>());
        return LoadStatus::kReady;
    }
    SharedRef<BoxPlacementList> list = MakePooledShared<BoxPlacementListPool>();
    if (const auto* records = static_cast<const BoxPlacementRecords*>(request->placementList.Get())) {
        list->entries.reserve(records->placements.size());
        for (const BoxPlacement& p : records->placements) {
            BoxPlacementEntry& e = list->entries.emplace_back();
            BoxPlacementEntry::LocalBox(p, e.boxMin, e.boxMax);
            e.placement = p;
            e.ready = 1;
        }
    }
    SetResult(SharedRef<void>(list));
    return LoadStatus::kReady;
}

}  // namespace kel
