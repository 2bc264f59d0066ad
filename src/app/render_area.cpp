// Rendering's start-up, frame and shut-down steps.
#include "app/render_area.h"

#include <SDL.h>

#include "app/benchmark_link.h"
#include "app/data_area.h"
#include "app/myr_app.h"
#include "app/object_ledger.h"
#include "app/startup_callbacks.h"
#include "app/storage_owner.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "core/memory/main_thread_id.h"
#include "gl/benchmark/client_component.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/graphics_capabilities.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target.h"
#include "render/renderer.h"
#include "scene_draw/particle_system.h"
#include "shader/state/builtin_program_texts.h"
#include "model/build/model_vertex_layouts.h"
#include "model/draw/model_draw_item.h"
#include "platform/graphics_settings.h"
#include "platform/input_handler_set.h"
#include "platform/main_window.h"

namespace kel {

RenderArea::RenderArea(MyrApp& app, ObjectLedger& objects) : app_(app), objects_(objects) {}

RenderArea::~RenderArea() = default;

bool RenderArea::Start(WindowHost& host, FrameStepper& frames, const std::function<bool()>& startup,
                       std::string& error) {
    if (!GlDevice::Get()) device = std::make_unique<GlDevice>();
    // The device layer compiles the built-in programs from the shader
    // subsystem's texts, which it cannot include itself.
    static BuiltinProgramTexts builtinProgramTexts;
    BuiltinPrograms::SetSources(&builtinProgramTexts);
    if (RenderStartup(host, *GlDevice::Get(), state, frames, startup)) return true;
    if (error.empty()) error = state.error;
    return false;
}

void RenderArea::CreateFrameObjects() {
    if (!GlDevice::Get() || !MainContext()) return;
    objects_.Replace(fullScreenQuad, std::make_unique<FullScreenQuad>(), "FullScreenQuad");
    if (!benchmarkLink) benchmarkLink = std::make_unique<BenchmarkLink>(app_);
    std::erase(frameComponents, static_cast<ClientComponent*>(graphicsBenchmark.get()));
    objects_.Replace(graphicsBenchmark, std::make_unique<GraphicsBenchmark>(benchmarkLink.get()),
                     "GraphicsBenchmark");
    frameComponents.push_back(graphicsBenchmark.get());
}

bool RenderArea::CreateRenderer(DataArea& data, std::string& error) {
    // A run without a window keeps the renderer's CPU side only (texture
    // caches, the atlases' tables, the canvas's batches).
    GlContext* context = MainContext();
    objectsReady = 0;
    objects_.Replace(renderer, std::make_unique<Renderer>(context ? context->sdlWindow : nullptr),
                     "Renderer");
    // The window's maximum size caps the world's targets; the scale comes
    // with the graphics settings.
    const WindowCreateInfo& window = app_.GetWindowCreateInfo();
    const bool capped = window.limits[2] > 0 && window.limits[3] > 0;
    renderSize.maxWidth = capped ? window.limits[2] : 0;
    renderSize.maxHeight = capped ? window.limits[3] : 0;
    renderer->sizeSettings = &renderSize;
    const std::string title = data.storageOwner ? data.storageOwner->GameTitle() : std::string();
    if (!renderer->Init(data.storageOwner ? title.c_str() : nullptr)) {
        error = "myrclient: cannot start, the renderer failed to initialise";
        return false;
    }
    if (data.kx9Client && data.archiveTable)
        renderer->AttachTextureSource(*data.kx9Client, *data.archiveTable);
    // Models are finished with the renderer's layouts.
    ModelVertexLayouts::Use(*renderer);
    // Entities with emitter points take their particle systems from here.
    ParticleSystemPool::Install();
    // The programs of the last run (or the built-in list) are built one a
    // frame from here on, while the world loads.
    if (ShaderProgramCache* programs = context ? renderer->programs.get() : nullptr)
        programs->RequestPreloadList();
    // Frames wait for the display's refresh where the driver lets us ask;
    // the context starts without.
    if (context) context->SetSwapInterval(1);
    objectsReady = 1;
    return true;
}

void RenderArea::CreateGraphicsSettings(KeyValueStorageOwner* storage, bool resetRequested) {
    if (!renderer) return;
    const GlDevice* gl = GlDevice::Get();
    GraphicsCapabilities caps = gl ? GraphicsCapabilitiesOf(*gl) : GraphicsCapabilities{};
    // 's' held while the settings load asks for their defaults: the root
    // input handler's held keys say.
    auto keyHeld = [](int32_t key) { return LookupKeyFlag(key); };
    objects_.Replace(graphicsSettings,
                     std::make_unique<GraphicsSettings>(caps, *renderer, renderer->SettingsFeatures(),
                                                        resetRequested, storage, keyHeld),
                     "GraphicsSettings");
    BindSettingsListeners(app_);
}

void RenderArea::ApplyRenderScale(int32_t percent) {
    const float scale = static_cast<float>(percent) / 100.0f;
    if (scale == renderSize.scale) return;
    renderSize.scale = scale;
    // The targets are made again at the new size; without GL only the size.
    if (renderer && renderer->Context() != nullptr) {
        renderer->OnWindowResize();
    } else if (renderer) {
        renderer->UpdateRenderSize(renderer->renderSize.width, renderer->renderSize.height);
    }
}

void RenderArea::DeleteFrameObjects() {
    std::erase(frameComponents, static_cast<ClientComponent*>(graphicsBenchmark.get()));
    objects_.Delete(graphicsBenchmark, "GraphicsBenchmark");
    objects_.Delete(fullScreenQuad, "FullScreenQuad");
}

void RenderArea::DeleteRenderer() {
    objectsReady = 0;
    if (renderer) ModelVertexLayouts::Forget(*renderer);
    objects_.Delete(renderer, "Renderer");
}

void RenderArea::DeleteGraphicsSettings() {
    objects_.Delete(graphicsSettings, "GraphicsSettings");
}

void RenderArea::ReleaseGl() {
    if (GlDevice* gl = GlDevice::Get()) RenderShutdown(*gl, state);
    device.reset();
}

void RenderArea::Tick(FrameStepper& frames) {
    if (renderer) renderer->Tick();
    if (!graphicsSettings) return;
    // 300 and above is the setting's "unlimited".
    auto limit = [](int32_t fps) { return fps >= 300 || fps < 0 ? 0u : static_cast<uint32_t>(fps); };
    // A benchmark run measures unlimited frames; its end brings the settings' limits back.
    const bool measuring = graphicsBenchmark && graphicsBenchmark->IsRunning();
    frames.foregroundLimit = measuring ? 0u : limit(graphicsSettings->maxForegroundFps->value);
    frames.backgroundLimit = measuring ? 0u : limit(graphicsSettings->maxBackgroundFps->value);
}

bool RenderArea::CanDraw() const {
    return state.mainContext && state.mainContext->restoreState == 0;
}

void RenderArea::Present(WindowHolder* holder) {
    GlContext* context = MainContext();
    MainWindow* shown = holder ? holder->window.Get() : nullptr;
    if (!context || !shown || context->sdlWindow == nullptr || shown->sdlWindow != context->sdlWindow) return;
    SDL_GL_SwapWindow(context->sdlWindow);
    const GlDevice* gl = GlDevice::Get();
    if (gl && gl->hasInvalidateFramebuffer) {
        GlStateCache& cache = *context->stateCache;
        if (cache.currentFramebuffer != context->defaultFramebuffer || cache.currentRenderTarget != nullptr) {
            Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
            cache.currentFramebuffer = 0;
            cache.currentRenderTarget = nullptr;
        }
        const GLenum attachments[3] = {GL_BACK_LEFT, GL_DEPTH, GL_STENCIL};
        Gl().InvalidateFramebuffer(GL_FRAMEBUFFER, 3, attachments);
    }
}

void RenderArea::BeginFrame(GlContext& context) {
    context.frameTimeSeconds = FrameClock::Instance().elapsed;
    context.CountFrameStatistics();
    context.ResetState(false);
    if (const RenderStatePresets* presets = RenderStatePresets::Get()) {
        context.ApplyDepthStencilState(presets->depthStencil[0]);
        context.ApplyRasterState(presets->raster[0]);
        context.ApplyBlendState(presets->blend[0]);
    }
    context.frameEndResetActive = true;
    // The world draws over a cleared window; until it exists that is all.
    Gl().ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Gl().Clear(GL_COLOR_BUFFER_BIT);
}

void RenderArea::DrawWorld(float seconds) {
    // The texture work and the preload list's program of the frame came
    // earlier in the world frame. The models' animated textures run on the
    // frame clock's seconds.
    ModelDrawSettings::Instance().textureAnimationTime = FrameClock::Instance().elapsed;
    // A benchmark run draws its scene in place of the world.
    if (graphicsBenchmark && graphicsBenchmark->IsRunning())
        graphicsBenchmark->DrawFrame(static_cast<float>(FrameClock::Instance().frameDelta));
    else if (renderer && renderer->drawWorld && sceneDrawing)
        renderer->DrawFrame(seconds);
}

void RenderArea::EndFrame(GlContext& context) {
    // Targets drawn into this frame need not keep their contents.
    RenderTarget::InvalidateBoundTargets();
    context.frameEndResetActive = false;
}

void RenderArea::ReleaseFrameTargets() {
    if (!IsMainThread()) return;
    GlDevice* gl = GlDevice::Get();
    if (gl == nullptr || !gl->mainContext || !gl->mainContext->frameEndResetActive) return;
    RenderTarget::InvalidateBoundTargets();
    gl->mainContext->frameEndResetActive = false;
}

void RenderArea::RunPerFrameObjects() {
    GlDevice* gl = GlDevice::Get();
    if (gl && gl->mainContext && gl->mainContext->restoreState == 0) gl->RunPerFrameResources();
    // Index walk: a component may end its own run and leave the list.
    for (size_t i = 0; i < frameComponents.size(); ++i) frameComponents[i]->Finish();
}

void RenderArea::RebuildGlObjects() {
    GlDevice* gl = GlDevice::Get();
    GlContext* context = MainContext();
    if (!gl || !context) return;
    gl->NotifyContextEvent(kGlContextLost);
    // The new context starts from the default state, as a fresh one would.
    context->ResetState(true);
    gl->NotifyContextEvent(kGlContextRestored);
}

void RenderArea::ApplyBenchmarkScores(const BenchmarkScores& scores) {
    if (graphicsSettings && renderer)
        graphicsSettings->RunAutoSetup(scores, *renderer, renderer->SettingsFeatures());
}

}  // namespace kel
