// Not built yet: the renderer.
// Holds only its render-target pool; it lets the start-up, the tick, the
// frame and the shut-down run.
#pragma once

#include <memory>

#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/targets/render_target_pool.h"

namespace kel {

// Main thread only.
class Renderer {
public:
    virtual ~Renderer() = default;
    // The pool is a GL resource: it is made only once a device exists.
    bool Init() {
        if (GlDevice::Get() != nullptr && !targetPool) targetPool = std::make_unique<RenderTargetPool>("GlobalRTManager");
        return true;
    }
    void Tick() {}
    // The end of the renderer's frame: targets given back age by one frame.
    void DrawFrame(float) {
        if (targetPool) targetPool->ReleaseUnused(false);
    }
    // Until the interface canvas exists it is the window itself.
    void WindowToCanvas(float x, float y, float& canvasX, float& canvasY) const {
        canvasX = x;
        canvasY = y;
    }

    // How far the world is drawn; the DrawDistance setting sets it.
    float drawDistance = 0.0f;
    // The world-drawing switch; the graphics benchmark clears it for its run.
    bool drawWorld = true;
    // "GlobalRTManager": the passes' render targets.
    std::unique_ptr<RenderTargetPool> targetPool;
};

}  // namespace kel
