// Makers for the scenery tests: the default game data's models decoded from
// the project's own builder, height fields of a fixed slope, and a request
// of hand-typed placements.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include "gamedata/game_data_source.h"

#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "gamedata/model_encoder.h"
#include "model/edit/terrain_height_field.h"
#include "model/jobs/scenery_resource_state.h"
#include "model/model.h"

namespace kel::test {

// One default model (tree trunk 3000, crown 3001, rock 3020, ...), decoded.
inline SharedRef<Model> DefaultSceneryModel(uint32_t id) {
    static const std::map<uint32_t, kx9peer::Bytes> files =
        gamedata::ReadModelFiles(kel::gamedata::kDefaultDataDir);
    const kx9peer::Bytes& bytes = files.at(id);
    ByteBuffer buffer(bytes.size());
    buffer.WriteBytes(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    SharedRef<Model> model = ModelPool::Acquire();
    model->modelId = static_cast<int32_t>(id);  // its batches take it as they are decoded
    if (!model->LoadFromData(buffer)) return {};
    return model;
}

// Ground at height + slopeX * x + slopeZ * z under the object's origin, less the base.
class SlopedField final : public TerrainHeightField {
public:
    SlopedField(int32_t height, int32_t slopeX = 0, int32_t slopeZ = 0)
        : height_(height), slopeX_(slopeX), slopeZ_(slopeZ) {}
    int32_t SampleRotated(int32_t x, int32_t z, int32_t, int32_t, int32_t, int32_t base) const override {
        return height_ + slopeX_ * x + slopeZ_ * z - base;
    }

private:
    int32_t height_, slopeX_, slopeZ_;
};

// An object of `locId` at a tile of the square with the origin at tile 0.
inline SceneryInstance Placed(int32_t locId, uint8_t tileX, uint8_t tileZ, uint8_t rotation = 0,
                              uint8_t shape = 10) {
    SceneryInstance p;
    p.locId = locId;
    p.tileX = tileX;
    p.tileZ = tileZ;
    p.absoluteTileX = tileX;
    p.absoluteTileZ = tileZ;
    p.positionX = static_cast<int16_t>(tileX * 512 + 256);
    p.positionZ = static_cast<int16_t>(tileZ * 512 + 256);
    p.rotation = rotation;
    p.shape = shape;
    return p;
}

}  // namespace kel::test
