// Render start-up and shutdown: makes sure the main window exists, creates the
// render singletons (presets, shader-object caches, program cache, string-id
// table, built-in programs) and the main GL context, restarts the tick clock
// and hands over to the application's own start-up; the shutdown takes it all
// down again in a fixed order, the main context last, and leaves the window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/memory/shared_ref.h"
#include "gl/buffers/full_screen_quad.h"
#include "gl/builtin_programs.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/render_state_presets.h"
#include "gl/string_id_table.h"

namespace kel {

class FrameStepper;
class GlContext;
class GlDevice;
class WindowHost;
struct SurfaceDesc;

// What the start-up fills and the shutdown empties. Main thread only.
struct RenderState {
    SharedRef<GlContext> mainContext;
    // The strips every full-screen pass draws; made with the main context.
    std::unique_ptr<FullScreenQuad> fullScreenQuad;
    // Why the start-up failed, one line; empty when it did not.
    std::string error;
    // Adjusts the surface description before the context is made; not called
    // when empty.
    std::function<void(SurfaceDesc&)> prepareSurface;
    // Told each shutdown step by name, in order, when set.
    std::function<void(const char*)> trace;
};

// Main thread, once. Returns what `startup` returns, or false without
// running it when no main context could be made.
bool RenderStartup(WindowHost& host, GlDevice& device, RenderState& render, FrameStepper& frames,
                   const std::function<bool()>& startup);
// Main thread, at exit, before the pool workers are stopped: deletes the
// render singletons, releases every GL object, waits for the pool workers'
// queued tasks, then releases the main context; no context is current after.
void RenderShutdown(GlDevice& device, RenderState& render);

}  // namespace kel
