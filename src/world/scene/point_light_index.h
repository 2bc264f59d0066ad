// The point-light index map of a map square: a 256 x 128 RGBA texture whose
// four 64 x 64 blocks tell, per level and tile, which (at most four) lights
// reach the tile, beside a table of those lights' positions, radii and
// colours. The square's record publishes it for the renderer. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"

namespace kel {

class LightEntity;
class Renderer;
class Texture2D;

class PointLightRecord {
public:
    static constexpr int32_t kPoolSlots = 64;

    explicit PointLightRecord(Renderer* renderer);
    ~PointLightRecord();

    int32_t resourceId = 0;
    SharedRef<Texture2D> indexTexture;
    // minX, minZ, maxX, maxZ: the square less half a tile on each side.
    float clampLimits[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<float> lightData;

    void SetClampLimits(int32_t squareX, int32_t squareZ);
};

SharedRef<PointLightRecord> MakePointLightRecord(Renderer* renderer);

namespace PointLightIndexMap {

constexpr int32_t kWidth = 256;
constexpr int32_t kHeight = 128;
constexpr int32_t kBytes = kWidth * kHeight * 4;  // 0x20000
constexpr int32_t kMaxLights = 255;
constexpr int32_t kLightsPerTile = 4;
// The shaders' light array holds 256 floats: 32 lights of 8.
constexpr int32_t kShaderLights = 32;
constexpr int32_t kShaderFloatsPerLight = 8;

// A light of the build list with its square offset from the built square.
struct PlacedLight {
    const LightEntity* light = nullptr;
    int32_t squareDx = 0, squareDz = 0;
};

// Clears `texels` (kBytes) and writes the tile cells and light table for
// the lights in order; lights past the 255th are left out.
void Fill(uint8_t* texels, const std::vector<PlacedLight>& lights);

// The footprint of a light: rows x rows bytes, 1 where a span covers.
std::vector<uint8_t> FootprintMask(const LightEntity& light);

// Square offset of neighbour direction d (0 +z, 1 +x +z, 2 +x, ... 7 -x +z).
void DirectionOffset(int32_t d, int32_t& dx, int32_t& dz);

}  // namespace PointLightIndexMap

}  // namespace kel
