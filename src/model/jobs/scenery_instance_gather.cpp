// The scenery gathering. A footprint is kept in fine units already turned:
// odd quarter turns exchange its two sides.
#include "model/jobs/scenery_instance_gather.h"

#include <cmath>
#include <utility>

#include "model/jobs/scenery_resource_state.h"
#include "model/model.h"

namespace kel {
namespace {

// The state must be past the materials step, not merely at it, and the model must have at least
// one mesh, billboard or triangle emitter.
bool Ready(const Model* model) {
    return model != nullptr && model->State() > kModelMaterialsApplied &&
           (!model->meshes.Empty() || !model->billboards.Empty() || !model->triangleEmitters.Empty());
}

}  // namespace

// Drops the fraction, so 12.9 gives 12 and -3.7 gives -3. The range is tested before the cast
// because converting an out-of-range value is undefined; the negated test also catches NaN. Such
// heights, 40000 for one, give 1.
int16_t SceneryStandHeight(float modelHeight) {
    const double h = std::trunc(static_cast<double>(modelHeight));
    if (!(h >= -32768.0 && h <= 32767.0)) return 1;
    return static_cast<int16_t>(h);
}

// Appends one instance per entry whose model is ready and registers that model under the
// instance's key. Entries that are not ready are passed over and leave no trace in the request.
void GatherSceneryInstances(SceneryResourceState& request, uint8_t tileOffsetX, uint8_t tileOffsetZ,
                            std::span<const SceneryObjectEntry> entries) {
    if (request.instances.capacity() < entries.size()) request.instances.reserve(entries.size());
    for (const SceneryObjectEntry& e : entries) {
        if (!Ready(e.model.Get())) continue;
        // This reference holds only until the next append, which may move the vector's storage.
        SceneryInstance& p = request.instances.emplace_back();
        int32_t tilesX = e.sizeX;
        int32_t tilesZ = e.sizeZ;
        if (e.rotation & 1) std::swap(tilesX, tilesZ);
        p.locId = e.definitionId;
        p.level = e.level;
        p.renderLevel = static_cast<uint8_t>(e.level + (e.onBridge ? 1 : 0));
        // Tiles are stored relative to the offset in one byte, so an entry's tile must not lie
        // below the offset or the value wraps.
        p.tileX = static_cast<uint8_t>(e.tileX - tileOffsetX);
        p.tileZ = static_cast<uint8_t>(e.tileZ - tileOffsetZ);
        p.originTileX = tileOffsetX;
        p.originTileZ = tileOffsetZ;
        p.footprintWidth = static_cast<int16_t>(tilesX << 9);
        p.footprintDepth = static_cast<int16_t>(tilesZ << 9);
        // The position is the footprint's centre: relative tile 3, two tiles wide and no offset
        // gives 1536 + 512 = 2048. It needs the turned footprint set just above.
        p.positionX = static_cast<int16_t>(p.tileX * 512 + e.offset[0] + p.footprintWidth / 2);
        p.positionY = static_cast<int16_t>(e.offset[1] + e.height);
        p.positionZ = static_cast<int16_t>(p.tileZ * 512 + e.offset[2] + p.footprintDepth / 2);
        p.modelOffsetY = e.modelOffsetY;
        // Uses the entry's own tile, not the relative one: square 50 and tile 10 give 3210.
        p.absoluteTileX = static_cast<int16_t>(request.squareX * 64 + e.tileX);
        p.absoluteTileZ = static_cast<int16_t>(request.squareZ * 64 + e.tileZ);
        p.shape = e.shape;
        p.rotation = e.rotation;
        for (int i = 0; i < 4; ++i) {
            // The twelve floats are rotation, translation and scale, four each.
            p.rotationQuaternion[i] = e.transform[i];
            p.translation[i] = e.transform[4 + i];
            p.scale[i] = e.transform[8 + i];
        }
        p.roofLevel = e.roofLevel;
        p.variantBit = e.optionByte ? 1 : 0;
        p.animated = e.animated;
        p.terrainFitMode = e.terrainFitMode;
        p.terrainFitParameter = e.terrainFitParameter;
        if (e.standFlag && e.standsOnModelHeight) p.standHeightA = SceneryStandHeight(e.modelHeight);
        // Must follow the assignments above, since the key is packed from the loc id, rotation,
        // variant bit and shape.
        request.AddModel(p.ModelKey(), e.model);
    }
}

}  // namespace kel
