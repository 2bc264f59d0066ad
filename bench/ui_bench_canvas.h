// The bench window with a 2D canvas over its whole side, for the interface
// benchmarks; the canvas stays null where the context or the canvas programs
// are missing. Members go before the window's context and device.
#pragma once

#include <memory>

#include "render/renderer.h"
#include "gl_bench_window.h"
#include "render/canvas/canvas_2d.h"

namespace kel {

struct CanvasBenchWindow : GlBenchWindow {
    CanvasBenchWindow(const char* title, int side) : GlBenchWindow(title, side) {
        if (!context) return;
        canvas = std::make_unique<Canvas2D>(renderer);
        canvas->viewport.windowWidth = side;
        canvas->viewport.windowHeight = side;
        canvas->UpdateSize(true);
        if (!canvas->CreateGpuResources(*context)) canvas.reset();
    }

    Renderer renderer;
    std::unique_ptr<Canvas2D> canvas;
};

}  // namespace kel
