// The scene's culling margin, 0 until a script sets it.
#include "scene_draw/culling_margin.h"

namespace kel {

namespace {
// Kept and read back: the scene culls by the view's frustum alone, so no
// distance test adds it to a radius.
int32_t cullingMargin = 0;
}  // namespace

int32_t SceneCullingMargin() {
    return cullingMargin;
}

void SetSceneCullingMargin(int32_t margin) {
    cullingMargin = margin;
}

}  // namespace kel
