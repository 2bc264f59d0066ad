// The bounds of a map square's box placements, worked out on an asset worker
// so the main thread only has to make the scene nodes and drawables. Each
// box is local to a node at its x and z, so its bounds are centred there.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/asset_job.h"
#include "asset/decode_jobs.h"
#include "core/memory/shared_block.h"

namespace kel {

// One oriented box of the square as the world scene decodes it; the job
// copies it whole.
struct BoxPlacement {
    float position[3] = {0.0f, 0.0f, 0.0f};  // x and z within the square, y the box centre
    int32_t sizeX = 0;
    int32_t sizeZ = 0;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // unit quaternion (x, y, z, w)
    int32_t sizeY = 0;
    std::vector<int32_t> textures;  // carried for the drawable
};

// What the request's list handle holds.
struct BoxPlacementRecords {
    std::vector<BoxPlacement> placements;
};

struct BoxPlacementEntry {
    float boxMin[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float boxMax[4] = {0.0f, 0.0f, 0.0f, -1.0f};
    BoxPlacement placement;
    // Moved into the drawable by the square builder; empty when the job ends.
    std::vector<float> geometry1;
    std::vector<float> geometry2;
    uint8_t ready = 0;

    // The box of the placement turned by its rotation, centred on x and z.
    static void LocalBox(const BoxPlacement& placement, float boxMin[4], float boxMax[4]);
};

struct BoxPlacementList {
    std::vector<BoxPlacementEntry> entries;
};
using BoxPlacementListPool = SharedObjectPool<BoxPlacementList, 32>;

// Threads: made and dropped on the main thread, run on one asset worker;
// the placement list is not changed while the resource is in flight.
class BoxPlacementJob final : public AssetJob {
public:
    static constexpr int32_t kTypeCode = kBoxPlacementType;
    int32_t TypeCode() const override { return kBoxPlacementType; }
    // Always ready: a list (empty without placements), or nothing without a request.
    LoadStatus Run(void* context) override;
};
using BoxPlacementJobPool = SharedObjectPool<BoxPlacementJob, 16>;

}  // namespace kel
