// Not built yet: the world view that renders a scene. It keeps its two
// sub-passes' drawable registration lists and two draw lists so that the
// scene can register, clear and destroy it; nothing is rendered.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kel {

class Renderer;

// A render-feature scope with the drawables registered to it.
struct WorldViewSubPass {
    std::vector<const void*> drawables;

    // Adds the drawable only when it is not already present.
    void Register(const void* drawable) {
        if (std::find(drawables.begin(), drawables.end(), drawable) == drawables.end())
            drawables.push_back(drawable);
    }
    // Swaps with the last element, then shrinks.
    void Unregister(const void* drawable) {
        auto it = std::find(drawables.begin(), drawables.end(), drawable);
        if (it == drawables.end()) return;
        *it = drawables.back();
        drawables.pop_back();
    }
};

class WorldView {
public:
    explicit WorldView(Renderer* renderer) : renderer(renderer) {}

    // Empties both draw lists and the two values the reset clears.
    void ClearDrawLists() {
        drawListA.clear();
        drawListB.clear();
        valueA = 0;
        valueB = 0;
    }

    Renderer* renderer;
    WorldViewSubPass subPasses[2];
    std::vector<const void*> drawListA, drawListB;
    int32_t valueA = 0, valueB = 0;
};

}  // namespace kel
