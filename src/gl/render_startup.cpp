// Render start-up and shutdown, and the render singletons' global slots.
#include "gl/render_startup.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "gl/thread_pool_barrier.h"
#include "platform/main_window.h"

namespace kel {

using detail::gFragmentShaders;
using detail::gVertexShaders;

namespace {

// Filled by the start-up only while null, cleared by the shutdown; main thread.
ProgramCache* gPrograms = nullptr;
StringIdTable* gStringIds = nullptr;
BuiltinPrograms* gBuiltinPrograms = nullptr;

// Deletes what a run that never reached the shutdown left in the slots.
// Registered once, at the first start-up.
void DeleteRenderSingletonsAtExit() {
    delete std::exchange(gBuiltinPrograms, nullptr);
    delete std::exchange(gStringIds, nullptr);
    delete std::exchange(gPrograms, nullptr);
    delete std::exchange(gFragmentShaders, nullptr);
    delete std::exchange(gVertexShaders, nullptr);
    delete std::exchange(RenderStatePresets::Slot(), nullptr);
}

void Trace(const RenderState& render, const char* step) {
    if (render.trace) render.trace(step);
}

}  // namespace

ProgramCache* ProgramCache::Get() {
    return gPrograms;
}

ProgramCache* ProgramCache::Install(ProgramCache* cache) {
    return std::exchange(gPrograms, cache);
}

StringIdTable* StringIdTable::Get() {
    return gStringIds;
}

BuiltinPrograms* BuiltinPrograms::Get() {
    return gBuiltinPrograms;
}

bool RenderStartup(WindowHost& host, GlDevice& device, RenderState& render, FrameStepper& frames,
                   const std::function<bool()>& startup) {
    // A holder without a window makes none: the context then gets an
    // all-zero description and fails.
    std::string windowFailure;
    if (!host.GetWindow()) windowFailure = MainWindow::Create(host);

    static std::once_flag exitAction;
    std::call_once(exitAction, [] { std::atexit(DeleteRenderSingletonsAtExit); });
    if (!RenderStatePresets::Slot()) {
        RenderStatePresets::Slot() = new RenderStatePresets();
        RenderStatePresets::Slot()->SetAnisotropy(1.0f);
    }
    if (!gVertexShaders) gVertexShaders = new ShaderObjectCache(GL_VERTEX_SHADER);
    if (!gFragmentShaders) gFragmentShaders = new ShaderObjectCache(GL_FRAGMENT_SHADER);
    if (!gPrograms) gPrograms = new ProgramCache();
    if (!gStringIds) gStringIds = new StringIdTable(16);

    SurfaceDesc desc;
    WindowHolder* holder = host.GetWindow();
    if (holder && holder->window) FillSurfaceDesc(*holder->window, desc);
    if (render.prepareSurface) render.prepareSurface(desc);
    std::string why;
    render.mainContext = GlContext::Create(device, desc, "", &why);
    desc.record.Reset();
    if (!render.mainContext) {
        // Without a window the window's own failure is the cause.
        if (desc.SdlWindow() == nullptr && !windowFailure.empty()) why = windowFailure;
        render.error = std::string("myrclient: cannot start, no OpenGL context could be made") +
                       (why.empty() ? std::string() : ": " + why);
        return false;
    }

    if (!render.fullScreenQuad) render.fullScreenQuad = std::make_unique<FullScreenQuad>();
    if (!gBuiltinPrograms) gBuiltinPrograms = new BuiltinPrograms();
    gBuiltinPrograms->Build();

    // The ticks count from here: the time the application's start-up takes
    // is owed as ticks on the first frame.
    frames.RestartTickClock();
    // The frame clock is the process's, and an earlier application in it
    // (a test's, on a clock of its own) left its times there: this one's
    // start-up and first ticks read the time on its own clock.
    FrameClock::Instance() = FrameClock{};
    FrameClock::Instance().Update(frames.ClockNowNs());
    bool result = startup();
    FrameClock::Instance().Update(frames.ClockNowNs());
    return result;
}

void RenderShutdown(GlDevice& device, RenderState& render) {
    SharedRef<GlContext> context = render.mainContext;
    // The GL objects go while their context is current.
    if (context && context->sdlContext != nullptr) SDL_GL_MakeCurrent(context->window, context->sdlContext);
    if (context) {
        Trace(render, "release main context defaults");
        context->ReleaseGlObjects();
    }

    // Users before what they use: programs before the caches their shaders
    // sit in, the presets last.
    Trace(render, "delete full screen quad");
    render.fullScreenQuad.reset();
    Trace(render, "delete builtin programs");
    delete std::exchange(gBuiltinPrograms, nullptr);
    Trace(render, "delete string id table");
    delete std::exchange(gStringIds, nullptr);
    Trace(render, "delete program cache");
    delete std::exchange(gPrograms, nullptr);
    Trace(render, "delete fragment shader cache");
    delete std::exchange(gFragmentShaders, nullptr);
    Trace(render, "delete vertex shader cache");
    delete std::exchange(gVertexShaders, nullptr);
    Trace(render, "delete render state presets");
    delete std::exchange(RenderStatePresets::Slot(), nullptr);

    if (!context) return;
    Trace(render, "release resources and wait for pool workers");
    // The pool belongs to this device's registry and per-frame list; a later
    // start-up makes its own.
    PixelBufferPool::Destroy();
    DestroyThreadPoolRenderContexts(device);
    Trace(render, "release main context");
    context->restoreState = 1;
    context->stateCache->Reset(true);
    context->ReleasePlatformContext();
    {
        std::lock_guard<std::mutex> hold(device.contextRegistryLock);
        if (device.mainContext == context) device.mainContext.Reset();
        auto& registry = device.contextRegistry;
        for (auto it = registry.begin(); it != registry.end(); ++it)
            if (it->context == context) {
                registry.erase(it);
                break;
            }
    }
    render.mainContext.Reset();
}

}  // namespace kel
