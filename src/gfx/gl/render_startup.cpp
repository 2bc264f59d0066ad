// Render start-up and shutdown.
#include "gfx/gl/render_startup.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/device/gl_device.h"
#include "gfx/gl/frame_step.h"
#include "platform/main_window.h"

namespace kel {

namespace {

// Brings the GL side up around one main context and takes it down again. The start-up needs the
// window first, because the context's surface description is read from it; the caller's own
// start-up runs only once the context exists. The shutdown works while that context is still
// current, then gives up the platform context and its registry entry. The presets live in this
// pointer, which the start-up fills and the shutdown or the exit handler empties.
RenderStatePresets* gPresets = nullptr;

DepthStencilState Depth(bool test, bool clip, bool write, uint32_t func) {
    DepthStencilState s;
    s.depthTest = test;
    s.depthClip = clip;
    s.depthWrite = write;
    s.depthFunc = func;
    return s;
}

RasterState Raster(uint32_t polygonMode, uint32_t cullFace) {
    RasterState s;
    s.polygonMode = polygonMode;
    s.cullFace = cullFace;
    return s;
}

BlendState Blend(bool coverage, bool enabled, uint32_t srcRgb, uint32_t dstRgb, uint32_t srcAlpha,
                 uint32_t dstAlpha, uint8_t mask) {
    BlendState s;
    s.alphaToCoverage = coverage;
    s.target.enabled = enabled;
    s.target.srcRgb = srcRgb;
    s.target.dstRgb = dstRgb;
    s.target.srcAlpha = srcAlpha;
    s.target.dstAlpha = dstAlpha;
    s.target.colourWriteMask = mask;
    return s;
}

}  // namespace

// Entries are told apart by index alone, so reordering a list changes what its users get. In
// `blend`, 2 is ordinary alpha blending and 3 the same with alpha to coverage; 7 to 12 have
// blending off, so only their write masks matter: 0 writes no channel, 15 would write all four,
// and 1, 2, 4 and 8 write one each.
RenderStatePresets::RenderStatePresets()
    : depthStencil{Depth(true, true, true, GL_LESS),    Depth(true, false, true, GL_LESS),
                   Depth(true, true, true, GL_GREATER), Depth(true, true, true, GL_ALWAYS),
                   Depth(true, true, false, GL_LESS),   Depth(false, true, true, GL_LESS),
                   Depth(false, true, false, GL_LESS),  Depth(true, true, false, GL_LEQUAL)},
      raster{Raster(GL_FILL, GL_FRONT), Raster(GL_LINE, GL_FRONT), Raster(GL_FILL, GL_BACK),
             Raster(GL_FILL, 0)},
      blend{Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 15),
            Blend(true, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 15),
            Blend(false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(true, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(false, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, 15),
            Blend(false, true, GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO, 1),
            Blend(false, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO, 1),
            Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 0),
            Blend(false, false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, 7),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 1),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 2),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 4),
            Blend(false, false, GL_ONE, GL_ONE, GL_ONE, GL_ONE, 8)} {}

RenderStatePresets* RenderStatePresets::Get() {
    return gPresets;
}

bool RenderStartup(WindowHost& host, GlDevice& device, RenderState& render, FrameStepper& frames,
                   const std::function<bool()>& startup) {
    // A holder without a window makes none: the context then gets an empty
    // description and fails.
    if (!host.GetWindow()) MainWindow::Create(host);
    if (!gPresets) {
        gPresets = new RenderStatePresets();
        // Still set at exit only when no shutdown ran.
        static bool registered = false;
        // A start-up after a shutdown makes new presets but must not register a second handler;
        // the one handler reads `gPresets` at exit and so covers whichever presets are left.
        if (!registered) {
            registered = true;
            std::atexit([] { delete std::exchange(gPresets, nullptr); });
        }
    }

    SurfaceDesc desc;
    WindowHolder* holder = host.GetWindow();
    if (holder && holder->window) FillSurfaceDesc(*holder->window, desc);
    render.mainContext = GlContext::Create(device, desc, "");
    // `desc` lives to the end of the function, so its record is dropped here, before the caller's
    // start-up runs.
    desc.record.reset();
    if (!render.mainContext) {
        const char* why = SDL_GetError();
        render.error = std::string("myrclient: cannot start, no OpenGL context could be made") +
                       (why && *why ? std::string(": ") + why : std::string());
        // The presets stay in place on this path; RenderShutdown deletes them even without a
        // context.
        return false;
    }

    // The ticks count from here, not from the object's construction.
    frames.RestartTickClock();
    bool result = startup();
    // Runs whatever `startup` returned, so the frame clock holds a time taken after the start-up
    // work.
    FrameClock::Instance().Update(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count()));
    return result;
}

void RenderShutdown(GlDevice& device, RenderState& render) {
    delete std::exchange(gPresets, nullptr);
    // The move leaves `render.mainContext` null, so a second shutdown returns at the next check.
    // This local also keeps the context alive through the steps below.
    std::shared_ptr<GlContext> context = std::move(render.mainContext);
    if (!context) return;
    // Every resource lets go of its GL names while the context is current.
    if (context->sdlContext != nullptr) SDL_GL_MakeCurrent(context->window, context->sdlContext);
    context->ReleaseGlObjects();
    device.ReleaseAllGlObjects();
    context->restoreState = 1;
    context->stateCache->Reset(true);
    // Has to follow the releases above, since deleting GL names needs a current context.
    context->ReleasePlatformContext();
    // Declared after `context`, so the lock is released first; if the local is the last reference,
    // the context is destroyed without the lock held.
    std::lock_guard<std::mutex> hold(device.contextRegistryLock);
    if (device.mainContext == context) device.mainContext.reset();
    auto& registry = device.contextRegistry;
    for (auto it = registry.begin(); it != registry.end(); ++it)
        if (it->context == context) {
            // Erasing invalidates the iterator, so the loop must end here; at most one entry is
            // removed.
            registry.erase(it);
            break;
        }
}

}  // namespace kel
