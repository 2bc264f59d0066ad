// The frame's 2D pass over the world: the root's component tree on the
// batched canvas under nested clip rectangles, the debug column, then the
// cursor. Components off the clip or without area are not drawn.
#include <algorithm>
#include <cmath>

#include "defs/registry/records/font_metrics.h"
#include "gl/device/gl_api.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "ui/component_input.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/text/font.h"

namespace kel {

namespace {

// Restores the renderer's clip rectangle as it was when made.
class ClipSave {
public:
    explicit ClipSave(Renderer* renderer) : renderer_(renderer) {
        if (renderer_) saved_ = renderer_->clipRect;
    }
    ~ClipSave() {
        if (renderer_) renderer_->clipRect = saved_;
    }
    ClipSave(const ClipSave&) = delete;
    ClipSave& operator=(const ClipSave&) = delete;

private:
    Renderer* renderer_;
    Renderer::ClipRect saved_;
};

}  // namespace

void InterfaceManager::DrawComponentList(const std::vector<ComponentEntry>& list, int32_t originX,
                                         int32_t originY, int32_t clipX, int32_t clipY, int32_t clipWidth,
                                         int32_t clipHeight) {
    Renderer* renderer = services.renderer;
    ClipSave save(renderer);
    Renderer::ClipRect clip;
    if (renderer) {
        renderer->SetClipRect(clipX, clipY, clipWidth, clipHeight, false);
        clip = renderer->clipRect;
        if (clip.right - clip.left <= 0 || clip.bottom - clip.top <= 0) return;
    } else {
        clip = {clipX, clipY, clipX + clipWidth, clipY + clipHeight, clipWidth, clipHeight};
        if (clipWidth <= 0 || clipHeight <= 0) return;
    }
    const ComponentRef dragged = componentDrag.dragged.lock();
    for (const ComponentEntry& entry : list) {
        if (entry.hidden || !entry.component) continue;
        // A container's draw recurses here; the list keeps its entries alive.
        InterfaceComponent& c = *entry.component;
        if (c.contentType == kContentHotspot && !overlays.visible) continue;
        int32_t x = originX + c.computedX;
        int32_t y = originY + c.computedY;
        if (dragged && entry.component == dragged) {
            const uint8_t mode = c.dragRenderMode;
            const uint32_t mask = services.input ? services.input->EventMaskWord(c) : c.eventMask;
            const bool putOff = mode == 0 || mode == 2 || ((mask & 0x800000u) != 0 && mode != 3);
            if (putOff && !drawDraggedLater) {
                drawDraggedLater = 1;
                draggedOriginX = static_cast<float>(originX);
                draggedOriginY = static_cast<float>(originY);
                continue;
            }
            if (componentDrag.started && componentDrag.boundsMet && mode != 3) {
                float dx = 0, dy = 0;
                DragPosition(dx, dy);
                x = static_cast<int32_t>(dx);
                y = static_cast<int32_t>(dy);
            }
        }
        // Edges count: a component ending on the clip's far edge is drawn.
        const bool touches = clip.left == -1 || (x + c.computedWidth >= clip.left && x <= clip.right &&
                                                 y <= clip.bottom && y + c.computedHeight >= clip.top);
        if (c.GetWidth() > 0 && c.GetHeight() > 0 && touches) {
            ++drawnCount;
            c.Draw(x, y);
        } else {
            c.OnDrawSkipped();
        }
    }
}

void InterfaceManager::DragPosition(float& x, float& y) const {
    float px = -1.0f, py = -1.0f;
    if (services.pointer) services.pointer(px, py);
    const TargetRefs& d = componentDrag;
    const ComponentRef dragged = d.dragged.lock();
    const float cw = dragged ? static_cast<float>(dragged->computedWidth) : 0.0f;
    const float ch = dragged ? static_cast<float>(dragged->computedHeight) : 0.0f;
    const float bx = static_cast<float>(d.boundsRect[0]), by = static_cast<float>(d.boundsRect[1]);
    const float bw = static_cast<float>(d.boundsRect[2]), bh = static_cast<float>(d.boundsRect[3]);
    x = std::max(px - d.grabX, bx);
    if (x + cw > bx + bw) x = bx + bw - cw;
    y = std::max(py - d.grabY, by);
    if (y + ch > by + bh) y = by + bh - ch;
}

void InterfaceManager::DrawFrame() {
    gameViewDrawnLastFrame = gameViewDrawn;
    gameViewDrawn = 0;
    drawnCount = 0;
    int32_t w = 0, h = 0;
    CanvasSize(w, h);
    Canvas2D* canvas = services.canvas;
    Renderer* renderer = services.renderer;
    // While the client changes server the window shows no interface.
    const std::vector<ComponentEntry>* roots = connectionStatus.worldSwitch ? nullptr : RootList();
    if (!roots || (canvas && canvas->viewExceedsCanvas)) {
        if (canvas) {
            Gl().ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            Gl().Clear(GL_COLOR_BUFFER_BIT);
        }
    }
    if (roots) {
        ClipSave save(renderer);
        if (renderer) renderer->SetClipRect(0, 0, w, h, true);
        DrawComponentList(*roots, 0, 0, 0, 0, w, h);
        if (drawDraggedLater) {
            // Over the whole tree; the list holds the component with its own hidden flag.
            if (const ComponentRef dragged = componentDrag.dragged.lock()) {
                ClipSave again(renderer);
                const std::vector<ComponentEntry> one{ComponentEntry{dragged->hidden, dragged}};
                DrawComponentList(one, static_cast<int32_t>(draggedOriginX),
                                  static_cast<int32_t>(draggedOriginY), 0, 0, w, h);
            }
            drawDraggedLater = 0;
        }
        if (canvas) canvas->Flush();
    }
    if (overlays.visible && !overlays.widgets.empty() && overlays.font) {
        float px = -1.0f, py = -1.0f;
        if (services.pointer) services.pointer(px, py);
        if (renderer) renderer->clipRect = Renderer::ClipRect{};
        // The column spans the whole canvas, whatever part a script shows.
        if (canvas) {
            canvas->SetViewRect(-1, -1, -1, -1);
            canvas->UpdateSize(true);
        }
        const FontMetrics& m = overlays.font->metrics;
        const double now = services.nowMs ? double(services.nowMs()) : 0.0;
        overlays.DrawColumn(now, static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py)),
                            FontAscent(m) + FontMaxDescent(m));
    }
    // The click cross and the menu lie over the debug column.
    if (services.drawMenu) {
        if (renderer) renderer->SetClipRect(0, 0, w, h, true);
        services.drawMenu();
        if (canvas) canvas->Flush();
    }
    if (services.drawConsole) services.drawConsole();
    if (canvas) canvas->Flush();

    // The entry the pointer would run shows its cursor; a drag shows none of its own.
    int32_t wanted = -1;
    if (services.menu && componentDrag.dragged.expired()) {
        float px = -1.0f, py = -1.0f;
        if (services.pointer) services.pointer(px, py);
        wanted = services.menu->CursorAt(px, py);
    }
    if (wanted == -1) wanted = cursor;
    // The open console keeps the base cursor, whatever lies under it.
    if (wanted == -1 || ConsoleOpen()) wanted = baseCursor;
    if (!customCursors) wanted = -1;
    if (services.window) SetCustomCursor(*services.window, appliedCursor, wanted, *this);
    if (gameViewDrawn != gameViewDrawnLastFrame && services.gameViewSwapInterval)
        services.gameViewSwapInterval(gameViewDrawn != 0);
}

}  // namespace kel
