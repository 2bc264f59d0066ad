// Making a water drawable from a square's water mesh.
#include "gfx/scene/water_body_drawable.h"

#include <utility>

#include "core/memory/shared_block.h"

namespace kel {

using WaterBodyDrawablePool = SharedObjectPool<WaterBodyDrawable, 32>;

// Both mesh arrays come by value and are moved into the drawable, so a caller that hands over
// temporaries or moved vectors pays for no copy of the mesh. The box and the parameters are
// copied; the renderer is unused.
SharedRef<WaterBodyDrawable> MakeWaterBodyDrawable(Renderer*, std::vector<uint8_t> vertices,
                                                   std::vector<uint16_t> indices, const BoundingBox& bounds,
                                                   const WaterDrawableParams& params) {
    SharedRef<WaterBodyDrawable> drawable = MakePooledShared<WaterBodyDrawablePool>();
    drawable->vertices = std::move(vertices);
    drawable->indices = std::move(indices);
    drawable->bounds = bounds;
    drawable->params = params;
    return drawable;
}

}  // namespace kel
