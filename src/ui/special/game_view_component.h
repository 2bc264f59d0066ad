// The game view: the interface component the 3D world is drawn inside. Its
// draw runs the scene step into its rectangle (after dropping or flushing
// the 2D batch under it) and puts black letterbox bars over the margins the
// game camera's largest view leaves; its input keeps the manager's game view
// and the world's view rectangle current.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "scene_draw/scene_step.h"
#include "ui/container_component.h"

namespace kel {

class ComponentHost;
class InterfaceCache;

// What the game view reaches of the client; the application wires it.
class GameViewHost {
public:
    virtual ~GameViewHost() = default;

    // Whether the interface manager's game view is enabled.
    virtual bool GameViewEnabled() = 0;
    // Null without an active world.
    virtual SceneWorld* ActiveWorld() = 0;
    // Canvas to window; the window's size.
    virtual SceneRect CanvasToWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void WindowSize(int32_t& width, int32_t& height) = 0;
    // No GPU benchmark is running.
    virtual bool GpuTestIdle() = 0;
    // The 2D batch drawn so far: drawn, or thrown away unseen.
    virtual void FlushCanvas() = 0;
    virtual void DropCanvasBatch() = 0;
    // The scene step with the device's render state and the canvas clip
    // rectangle kept around it.
    virtual void RenderScene(const SceneRect& windowRect) = 0;
    virtual void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgba) = 0;
    // The game camera's largest view.
    virtual void MaxViewSize(int32_t& width, int32_t& height) = 0;
    // The world state's game-view rectangle, and the manager's references.
    virtual void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void SetGameView(InterfaceComponent* component) = 0;
    virtual void SetGameViewDrawn() = 0;
    // After the world: the players' and NPCs' overlays over the view at
    // (x, y, width, height).
    virtual void DrawEntityOverlays(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/) {}
    // Once a tick while the pointer is over the view at (x, y, width,
    // height): the world's right-click entries; `fullReset` is the tick's
    // menu reset (the last tick of a frame).
    virtual void FileWorldEntries(int32_t /*x*/, int32_t /*y*/, int32_t /*width*/, int32_t /*height*/,
                                  bool /*fullReset*/) {}
};

class GameViewComponent final : public ScrollableComponent {
public:
    GameViewComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType);
    ~GameViewComponent() override;

    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }

    // The host every game view draws through; set by the application.
    static void SetHost(GameViewHost* host);
    static GameViewHost* Host();
    // Lets the component factory make this class for content types 1337 and 1403.
    static void Register();

    int32_t horizontalMargin = 0;
    int32_t verticalMargin = 0;
    float lastMenuX = -1.0f, lastMenuY = -1.0f;
};

}  // namespace kel
