// The area rectangle of the tile-keyed world object lists.
#include "world/actors/area_object_list.h"

#include <algorithm>

#include "world/actors/camera/camera_system.h"

namespace kel {

void AreaObjectList::UpdateArea(int32_t baseX, int32_t baseZ, int32_t size) {
    // Four zeros mean no area yet, so kind 7 takes its first area as it is instead of stretching
    // it from tile 0.
    const bool empty = xMin == 0 && xMax == 0 && zMin == 0 && zMax == 0;
    // With size 104, moving the base from 60 to 100 gives 60 to 204.
    if (regionKind == 7 && !empty) {
        xMin = std::min(xMin, baseX);
        xMax = std::max(xMax, baseX + size);
        zMin = std::min(zMin, baseZ);
        zMax = std::max(zMax, baseZ + size);
        return;
    }
    xMin = baseX;
    xMax = baseX + size;
    zMin = baseZ;
    zMax = baseZ + size;
}

void AreaObjectList::UpdateAreaFromCamera() {
    if (camera) UpdateArea(camera->sceneBaseX, camera->sceneBaseZ, camera->sceneSize);
}

}  // namespace kel
