/*
 * Places the 3D world inside the interface and passes the work to a GameViewHost shared by all
 * game views. Register gives the component factory the maker, and SetHost supplies the host;
 * without one, input and drawing do nothing. The input step reports the view rectangle and works
 * out the margins, which the draw step later fills with black bars. Drawing settles the queued
 * canvas work first, then renders the scene, then adds overlays and bars, so the order of the host
 * calls decides what covers what.
 */
#include "ui/special/game_view_component.h"

#include <algorithm>
#include <atomic>

#include "ui/component_factory.h"

namespace kel {

namespace {

// Borrowed, not owned. Each method loads it once and tests that copy for null.
std::atomic<GameViewHost*> gameViewHost{nullptr};

ComponentRef MakeGameView(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    return std::make_shared<GameViewComponent>(host, owner, type, contentType);
}

}  // namespace

// The ComponentHost is ignored, as this component draws through the GameViewHost.
GameViewComponent::GameViewComponent(ComponentHost*, InterfaceCache* owner, uint8_t type,
                                     uint16_t contentType)
    : ScrollableComponent(owner, type, contentType) {
    // The walk steps it: it keeps the view rectangle and files the world's entries.
    inputStep = 1;
}

GameViewComponent::~GameViewComponent() {
    // The manager's reference must not outlive the component.
    if (GameViewHost* host = Host()) host->SetGameView(nullptr);
}

void GameViewComponent::SetHost(GameViewHost* host) {
    gameViewHost.store(host);
}
GameViewHost* GameViewComponent::Host() {
    return gameViewHost.load();
}
void GameViewComponent::Register() {
    SetGameViewMaker(&MakeGameView);
}

void GameViewComponent::HandleInput(int32_t x, int32_t y, bool, bool, bool hovered, bool active) {
    GameViewHost* host = Host();
    if (host == nullptr) return;
    if (active) host->SetGameView(this);
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    host->SetViewRect(x, y, width, height);
    int32_t maxWidth = 0, maxHeight = 0;
    host->MaxViewSize(maxWidth, maxHeight);
    // The part of the view beyond the largest allowed scene: width 1000 with a maximum of 800
    // gives 200, and a view that fits gives 0.
    horizontalMargin = std::max(0, width - maxWidth);
    verticalMargin = std::max(0, height - maxHeight);
    if (hovered) host->FileWorldEntries(x, y, width, height, active);
}

void GameViewComponent::Draw(int32_t x, int32_t y) {
    GameViewHost* host = Host();
    if (host == nullptr) return;
    SceneWorld* world = host->ActiveWorld();
    if (!host->GameViewEnabled()) {
        // The same flag is tested below before the canvas batch is dropped, so it is cleared while
        // the view is switched off.
        if (world) world->SetRenderedThisFrame(false);
        return;
    }
    if (world == nullptr) return;
    const int32_t width = GetWidth();
    const int32_t height = GetHeight();
    // The scene is rendered in window coordinates, while the overlays and bars keep the canvas
    // coordinates x and y.
    const SceneRect window = host->CanvasToWindowRect(x, y, width, height);
    if (host->GpuTestIdle()) {
        int32_t windowWidth = 0, windowHeight = 0;
        host->WindowSize(windowWidth, windowHeight);
        // The world will cover whatever was drawn under a full-window view.
        const bool fullWindow =
            window.x == 0 && window.y == 0 && window.width == windowWidth && window.height == windowHeight;
        // Queued canvas drawing may be thrown away when the scene covers the whole window and the
        // world has the rendered flag set. Otherwise it is flushed first, so that it lies beneath
        // the scene.
        if (fullWindow && world->RenderedThisFrame())
            host->DropCanvasBatch();
        else
            host->FlushCanvas();
        host->RenderScene(window);
    }
    host->FlushCanvas();
    // The overlays go under the bars, and not over a benchmark's frames.
    if (host->GpuTestIdle()) host->DrawEntityOverlays(x, y, width, height);
    const uint32_t black = 0x000000FFu;
    if (horizontalMargin > 0) {
        // Half the margin goes to each side. An odd margin rounds down: 25 gives two bars of 12,
        // and the scene keeps the spare pixel.
        const int32_t m = horizontalMargin / 2;
        host->FillRect(x, y, m, height, black);
        host->FillRect(x + width - m, y, m, height, black);
    }
    if (verticalMargin > 0) {
        const int32_t n = verticalMargin / 2;
        host->FillRect(x, y, width, n, black);
        host->FillRect(x, y + height - n, width, n, black);
    }
    host->SetGameViewDrawn();
}

}  // namespace kel
