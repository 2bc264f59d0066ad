// The meshes of a square's water bodies: each record's rotated rectangle
// as a grid of tile-sized cells in the water vertex layout, made on an asset
// worker by the water body mesh resource and handed to the square's water
// body set, which makes one entity and drawable per mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/asset_resource.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/water_body_file.h"

namespace kel {

// One water body ready for its drawable: vertices relative to the body's
// centre (x and z less the 16383 offset, as the drawable's transform adds
// it back), their box without the offset, and where the centre lies in
// the square.
struct WaterBodyMeshRecord {
    BoundingBox box = BoundingBox::Empty();
    float x = 0.0f, z = 0.0f;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    WaterDrawableParams params;
};
using WaterBodyMeshList = std::vector<WaterBodyMeshRecord>;

// The mesh of one record; empty (no indices) for a body of no area.
WaterBodyMeshRecord BuildWaterBodyMesh(const WaterBodyRecord& record);
// The meshes of every record with an area, in record order.
WaterBodyMeshList BuildWaterBodyMeshes(const std::vector<WaterBodyRecord>& records);

// What the resource's job works from.
struct WaterBodyMeshRequest {
    int32_t squareX = 0, squareZ = 0;
    int32_t detailBand = 0;
    SharedRef<std::vector<WaterBodyRecord>> records;
    int32_t value = 64;
};

// Its result code is 0 with the meshes, 2 when no record has an area.
class WaterBodyMeshResource final : public AssetResource {
public:
    static constexpr int32_t kTypeCode = 60;
    // Priorities: the viewer's square first.
    static constexpr int32_t kPriorityInView = 0x800C;
    static constexpr int32_t kPriorityOther = 0x8004;

    WaterBodyMeshResource(int32_t priority, int32_t squareX, int32_t squareZ, int32_t detailBand,
                          const SharedRef<std::vector<WaterBodyRecord>>& records, int32_t value);
    static SharedRef<AssetResource> Create(int32_t priority, int32_t squareX, int32_t squareZ,
                                           int32_t detailBand,
                                           const SharedRef<std::vector<WaterBodyRecord>>& records);

    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<AssetJob> CreateJob() override;
    SharedRef<void> Finish(const SharedRef<void>& result) override { return result; }
    const void* Data() const override { return &request_; }

    // The meshes once the state is 6 and the code 0; null otherwise.
    const WaterBodyMeshList* Meshes() const;

private:
    SharedRef<void> request_;
};

}  // namespace kel
