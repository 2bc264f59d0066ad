// The scene's culling margin, 0 until a script sets it.
#include "scene_draw/culling_margin.h"

namespace kel {

namespace {
// Not built yet: the scene's distance culling that adds it to the radii; the
// value is kept for it meanwhile.
int32_t cullingMargin = 0;
}  // namespace

int32_t SceneCullingMargin() {
    return cullingMargin;
}

void SetSceneCullingMargin(int32_t margin) {
    cullingMargin = margin;
}

}  // namespace kel
