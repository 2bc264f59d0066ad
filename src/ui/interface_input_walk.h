// The input half of the interface walk: visits the visible components of a
// tree with their absolute positions and clip rectangles and hands each its
// pointer facts (pressed inside, held inside, inside). It stands until the
// full tree walk, which adds menu entries, cursors and key shortcuts, takes
// its place.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/component_input.h"

namespace kel {

// Main thread only.
class InterfaceInputWalk {
public:
    explicit InterfaceInputWalk(ComponentInput& input) : input_(input) {}

    // Walks `list` laid out in the area (x, y, width, height).
    void Walk(const std::vector<ComponentEntry>& list, int32_t x, int32_t y, int32_t width, int32_t height);

private:
    struct Clip {
        int32_t left, top, right, bottom;
    };
    void WalkList(const std::vector<ComponentEntry>& list, int32_t originX, int32_t originY, Clip clip);

    ComponentInput& input_;
};

}  // namespace kel
