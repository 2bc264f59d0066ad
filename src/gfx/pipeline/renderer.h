// Not built yet: the renderer.
// Holds only its render-target pool; it lets the start-up, the tick, the
// frame and the shut-down run.
#pragma once

#include <cstdint>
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

    // Sets the 2D clip rectangle, or narrows it to its overlap with the one
    // given; an overlap that is empty leaves a width or height of 0 or less.
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace) {
        if (!replace) {
            if (x == clipRect.left && y == clipRect.top && width == clipRect.width && height == clipRect.height) return;
            if (clipRect.left != -1) {
                clipRect.left = clipRect.left > x ? clipRect.left : x;
                clipRect.top = clipRect.top > y ? clipRect.top : y;
                clipRect.right = clipRect.right < x + width ? clipRect.right : x + width;
                clipRect.bottom = clipRect.bottom < y + height ? clipRect.bottom : y + height;
                clipRect.width = clipRect.right - clipRect.left;
                clipRect.height = clipRect.bottom - clipRect.top;
                return;
            }
        }
        clipRect.left = x;
        clipRect.top = y;
        clipRect.right = x + width;
        clipRect.bottom = y + height;
        clipRect.width = width;
        clipRect.height = height;
    }

    // The 2D clip rectangle in canvas units; all -1 while none is set. The
    // canvas reads it on every primitive.
    struct ClipRect {
        int32_t left = -1;
        int32_t top = -1;
        int32_t right = -1;
        int32_t bottom = -1;
        int32_t width = -1;
        int32_t height = -1;
    } clipRect;

    // How far the world is drawn; the DrawDistance setting sets it.
    float drawDistance = 0.0f;
    // The world-drawing switch; the graphics benchmark clears it for its run.
    bool drawWorld = true;
    // "GlobalRTManager": the passes' render targets.
    std::unique_ptr<RenderTargetPool> targetPool;
};

}  // namespace kel
