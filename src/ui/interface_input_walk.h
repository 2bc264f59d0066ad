// The input half of a tree walk: visits the visible components of a list
// with their absolute positions and clip rectangles and hands each its
// pointer facts (pressed inside, held inside, inside) from the snapshot.
// The client runs the interface manager's walk; this one drives the
// component input over a bare group, without a manager.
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
