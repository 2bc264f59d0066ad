// Rendering: the GL device and main context, the renderer, the full-screen
// quad, the graphics benchmark and the graphics settings, which push into the
// renderer and its feature set. New render objects (models, scenery,
// effects) are made and dropped here; what draws them goes in DrawWorld.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gl/render_startup.h"
#include "platform/main_window.h"

namespace kel {

class BenchmarkLink;
struct BenchmarkScores;
class ClientComponent;
class FrameStepper;
class FullScreenQuad;
class GlContext;
class GlDevice;
class GraphicsBenchmark;
class GraphicsSettings;
class KeyValueStorageOwner;
class MyrApp;
class ObjectLedger;
class Renderer;
class WindowHolder;
class WindowHost;
class DataArea;

// Main thread only.
class RenderArea {
public:
    RenderArea(MyrApp& app, ObjectLedger& objects);
    RenderArea(const RenderArea&) = delete;
    RenderArea& operator=(const RenderArea&) = delete;
    ~RenderArea();

    // Makes the device when none exists, then the window and the main
    // context; `startup` runs once they stand. False with `error` set.
    bool Start(WindowHost& host, FrameStepper& frames, const std::function<bool()>& startup,
               std::string& error);
    // The full-screen quad and the benchmark own GL objects, so they come
    // only with a device and a main context.
    void CreateFrameObjects();
    // False with `error` set when the renderer failed to initialise.
    bool CreateRenderer(DataArea& data, std::string& error);
    // `resetRequested`: the handshake asked for the defaults.
    void CreateGraphicsSettings(KeyValueStorageOwner* storage, bool resetRequested);

    // Their GL objects go before the renderer's and long before the context.
    void DeleteFrameObjects();
    void DeleteRenderer();
    void DeleteGraphicsSettings();
    // The GL side goes once nothing that draws is left, and before the pool
    // workers, whose queued tasks its release waits for.
    void ReleaseGl();

    // The tick's renderer step, then the frame-rate limits from the settings.
    void Tick(FrameStepper& frames);

    GlContext* MainContext() const { return state.mainContext.Get(); }
    bool CanDraw() const;
    // Swaps the holder's window when the context was made on it.
    void Present(WindowHolder* holder);
    // The context's state and the cleared window a frame starts from.
    void BeginFrame(GlContext& context);
    // The renderer's texture uploads and ageing, then the world or the
    // benchmark scene in its place.
    void DrawWorld(float seconds);
    void EndFrame(GlContext& context);
    // A fatal error met between BeginFrame and EndFrame: the targets drawn
    // into this frame are discarded and the frame flag cleared. Only on the
    // main thread, whose context they belong to; elsewhere nothing happens.
    void ReleaseFrameTargets();
    // The device's per-frame resources (the renderer's end of frame among
    // them), then the per-frame components.
    void RunPerFrameObjects();
    // The GL objects go and come back through the device's events 0 and 1,
    // as when the context is lost and a new one is ready.
    void RebuildGlObjects();
    // The graphics settings choose their levels from a finished benchmark run.
    void ApplyBenchmarkScores(const BenchmarkScores& scores);
    // GameRenderScale's percentage of the window the world is drawn at.
    void ApplyRenderScale(int32_t percent);

    // Made by the start-up when no device exists yet; gone at the shut-down.
    std::unique_ptr<GlDevice> device;
    RenderState state;
    std::unique_ptr<Renderer> renderer;
    // 0 until the renderer and its world objects stand; the client tick
    // takes its short path until then.
    int32_t objectsReady = 0;
    std::unique_ptr<FullScreenQuad> fullScreenQuad;
    std::unique_ptr<BenchmarkLink> benchmarkLink;
    std::unique_ptr<GraphicsBenchmark> graphicsBenchmark;
    // Writes "Version" and every setting to the group "Config" as it goes.
    std::unique_ptr<GraphicsSettings> graphicsSettings;
    // The per-frame components, told once a frame after the drawing.
    std::vector<ClientComponent*> frameComponents;
    // The client's second drawing switch, beside the renderer's own.
    bool sceneDrawing = true;
    // The window's render-size settings the renderer reads; it outlives the
    // renderer, which points at it.
    WindowRenderSize renderSize;

private:
    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel
