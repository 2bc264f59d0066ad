// The steps the standalone copies and the merged members share: the shape's
// turn and offset, the ground under an object, its tilt, and the tagging of
// a copy with its placement code.
#pragma once

#include <cstdint>
#include <memory>

namespace kel {

class Model;
class TerrainHeightField;
struct Matrix4;
struct SceneryInstance;

// The angle (radians) and the offset (dx, dz) of the object's shape.
void SceneryShapeOffset(float& angle, int32_t& dx, int32_t& dz, const SceneryInstance& placement);
// The field, or one without heights when it is absent.
const TerrainHeightField& HeightsOrNone(const std::shared_ptr<const TerrainHeightField>& field);
// Whether the object follows the ground at all.
bool FitsTerrain(const SceneryInstance& placement);
// The tilt of the packed mode-3 parameter for a footprint turned by `rotation`.
void TiltOfParameter(Matrix4& out, const SceneryInstance& placement, uint8_t rotation);
// Every batch drawn for the copy itself and every emitter gets the code.
void TagWithPlacement(Model& copy, uint32_t code, uint32_t key);
void QuantiseAll(Model& model);

}  // namespace kel
