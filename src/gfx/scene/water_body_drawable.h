// Not built yet: the drawing of a square's water. What is here keeps the
// water mesh's vertices and indices, its box and the values the terrain
// animates each frame (time, phase, fade); it queues nothing to draw.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/math/scene_bounds.h"

namespace kel {

class Renderer;

// The values of a water definition the drawable is made with.
struct WaterDrawableParams {
    int32_t wavePeriod = 0;
    int32_t frameCount = 0;
    // The two animation sources: a texture animation and a wave animation.
    bool animated[2] = {false, false};
    uint32_t colour = 0;
};

// Main thread only.
class WaterBodyDrawable {
public:
    // 16-byte vertices as uploaded; three indices a triangle.
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    BoundingBox bounds = BoundingBox::Empty();
    WaterDrawableParams params;
    float time = 0.0f;
    float phase = 0.0f;
    float fade = -1.0f;
    // Nearby entities take part in the water pass.
    uint8_t objectPass = 0;
    uint32_t submitCount = 0;

    bool HasAnimation() const { return params.frameCount != 0 && (params.animated[0] || params.animated[1]); }
    void Submit(uint32_t) { ++submitCount; }
};

// Made from a square's water mesh (pooled, the heap when the pool is full).
SharedRef<WaterBodyDrawable> MakeWaterBodyDrawable(Renderer* renderer, std::vector<uint8_t> vertices,
                                                   std::vector<uint16_t> indices, const BoundingBox& bounds,
                                                   const WaterDrawableParams& params);

}  // namespace kel
