// Not built yet: the renderer.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class Renderer {
public:
    virtual ~Renderer() = default;
    bool Init() { return true; }
    void Tick() {}
    void DrawFrame(float) {}
};

}  // namespace kel
