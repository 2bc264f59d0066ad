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
    // Until the interface canvas exists it is the window itself.
    void WindowToCanvas(float x, float y, float& canvasX, float& canvasY) const {
        canvasX = x;
        canvasY = y;
    }

    // How far the world is drawn; the DrawDistance setting sets it.
    float drawDistance = 0.0f;
    // The world-drawing switch; the graphics benchmark clears it for its run.
    bool drawWorld = true;
};

}  // namespace kel
