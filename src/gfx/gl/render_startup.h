// Render start-up and shutdown: makes sure the main window exists, creates
// the main GL context on it, restarts the tick clock and hands over to the
// application's own start-up; the shutdown releases the GL side again, the
// main context last, and leaves the window to its owner.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gfx/gl/device/gl_state_cache.h"

namespace kel {

class FrameStepper;
class GlContext;
class GlDevice;
class WindowHost;

// The built-in render states; entry 0 of each kind is the default state.
// Made by the start-up, read on the main thread, deleted by the shutdown.
class RenderStatePresets {
public:
    RenderStatePresets();
    virtual ~RenderStatePresets() = default;

    // The process-wide presets, null outside start-up and shutdown.
    static RenderStatePresets* Get();

    DepthStencilState depthStencil[8];
    RasterState raster[4];
    BlendState blend[13];
};

// What the start-up fills and the shutdown empties. Main thread only.
struct RenderState {
    std::shared_ptr<GlContext> mainContext;
    // Why the start-up failed, one line; empty when it did not.
    std::string error;
};

// Main thread, once. Returns what `startup` returns, or false without
// running it when no main context could be made.
bool RenderStartup(WindowHost& host, GlDevice& device, RenderState& render, FrameStepper& frames,
                   const std::function<bool()>& startup);
// Main thread, at exit, after the pool workers are stopped: releases every
// GL object, then the main context; no context is current afterwards.
void RenderShutdown(GlDevice& device, RenderState& render);

}  // namespace kel
