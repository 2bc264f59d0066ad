// The base of the two lists that keep world objects by tile inside the area
// around the loaded scene: the scenery change list and the ground item
// store. It holds the area rectangle, which follows the camera system's
// scene base, and the region kind that switches the area test off.
#pragma once

#include <cstdint>

#include "platform/client_state_listener.h"

namespace kel {

class CameraSystem;

// Main thread only.
class AreaObjectList : public ClientStateListener {
public:
    AreaObjectList() = default;
    ~AreaObjectList() override = default;
    AreaObjectList(const AreaObjectList&) = delete;
    AreaObjectList& operator=(const AreaObjectList&) = delete;

    // Every change of the client state empties the list and the rectangle.
    void OnStateChanged(int32_t oldState, int32_t newState) override {
        (void)oldState;
        (void)newState;
        Clear();
        xMin = xMax = zMin = zMax = 0;
    }
    virtual void Clear() = 0;
    // Moves the rectangle to the camera's area, then drops what lies outside
    // it (unless the region kind keeps everything).
    virtual void EvictOutsideArea() = 0;

    // The level is not tested.
    bool InArea(int32_t tileX, int32_t tileZ) const {
        return xMin <= tileX && tileX <= xMax && zMin <= tileZ && tileZ <= zMax;
    }
    // Region kinds 6 and 7 keep objects anywhere.
    bool AreaTestOff() const { return regionKind == 6 || regionKind == 7; }
    // The camera's area base and size; kind 7 grows the rectangle to hold
    // both the old and the new area.
    void UpdateArea(int32_t baseX, int32_t baseZ, int32_t size);
    // UpdateArea from the camera system, when one is wired.
    void UpdateAreaFromCamera();

    const CameraSystem* camera = nullptr;
    bool keepDuplicates = false;
    int32_t regionKind = 3;
    int32_t xMin = 0, xMax = 0, zMin = 0, zMax = 0;  // tiles, inclusive
};

}  // namespace kel
