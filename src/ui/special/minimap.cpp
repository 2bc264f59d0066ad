// The minimap component: its draw (the area moved and drawn, the picture
// composed and copied), its overlay of dots, the local player's square and
// the destination flag, and its input (wheel zoom, click to walk).
#include "ui/special/minimap.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_state_cache.h"
#include "gl/targets/render_target.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "render/viewport.h"
#include "ui/component_factory.h"

namespace kel {

namespace {

// Components reach the client through this one shared pointer, and both drawing and input give up
// while it or its host is null. A draw makes the renderer on first use, hands it centre, yaw and
// zoom, lets it update its area texture and compose a square picture, runs the overlay on that
// picture and copies the result into the interface. Input and drawing meet in two values: the
// wheel changes the zoom setting that the next composed draw picks up, and a click is resolved at
// the zoom last displayed. The free functions hold the arithmetic and keep no state.
std::atomic<MinimapSystem*> minimapSystem{nullptr};

ComponentRef MakeMinimap(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    return std::make_shared<MinimapComponent>(host, owner, type, contentType);
}

// The cast cuts toward zero, so the half carries the value's own sign: 2.5 gives 3 and -2.5 gives
// -3, where adding 0.5 to both would turn -2.5 into -2.
int32_t RoundHalfAway(float v) {
    return static_cast<int32_t>(v < 0 ? v - 0.5f : v + 0.5f);
}

// The target the frame was drawing into comes back: the interface may be
// drawn into one of the renderer's screen targets, not the window.
class RenderTargetScope {
public:
    // Keeps a reference and two copied values and owns none of them, so the context's state cache
    // has to outlive the scope.
    explicit RenderTargetScope(GlContext& context)
        : cache_(*context.stateCache),
          framebuffer_(cache_.currentFramebuffer),
          target_(cache_.currentRenderTarget) {}
    ~RenderTargetScope() {
        if (cache_.currentFramebuffer != framebuffer_) {
            Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
            // The bind above goes straight to GL, so the cached id is written by hand to keep the
            // two in agreement.
            cache_.currentFramebuffer = framebuffer_;
        }
        cache_.currentRenderTarget = target_;
    }
    // A copy would run the restore a second time at the end of its own life.
    RenderTargetScope(const RenderTargetScope&) = delete;
    RenderTargetScope& operator=(const RenderTargetScope&) = delete;

private:
    GlStateCache& cache_;
    uint32_t framebuffer_;
    RenderTarget* target_;
};

}  // namespace

void MinimapSystem::Set(MinimapSystem* system) {
    // Stored without taking ownership; after a null is set, components neither draw nor react to
    // input.
    minimapSystem.store(system);
}

MinimapSystem* MinimapSystem::Get() {
    return minimapSystem.load();
}

void MinimapSystem::ReleaseTargets() {
    // These pointers are not owned. They stay valid because a component's destructor takes its
    // renderer off the list before freeing it.
    for (MinimapRenderer* r : renderers) r->ReleaseTargets();
}

void MinimapSettings::Reset() {
    state = 0;
    // The pointer is null until some minimap has drawn visibly, and again once that component is
    // destroyed.
    if (renderer != nullptr) renderer->RefreshArea();
}

float MinimapWheelZoom(float zoom, int32_t wheel) {
    // Positive steps lower the zoom: 3.0 with 2 steps gives 2.6, while 1.1 with 1 step would give
    // 0.9 and is held at 1.
    return std::min(std::max(zoom - static_cast<float>(wheel) * 0.2f, 1.0f), 7.0f);
}

// A tile is 512 world units and an area pixel 64, so a tile spans 8 pixels times halfZoom; hence
// the factor 0.125. In a 200 x 200 map at yaw 0 and halfZoom 0.5, pixel (164, 100) lies 64 right
// of the middle, which is 16 tiles; a player of size 1 at x 51456 (tile 100.5) gives 116.5, cut to
// tile 116.
void MinimapClickTile(int32_t c, int32_t d, int32_t width, int32_t height, float yaw, float halfZoom,
                      const float p[3], int32_t size, int32_t& tileX, int32_t& tileZ) {
    const float sn = std::sin(yaw), cs = std::cos(yaw);
    const float dx = static_cast<float>(c - width / 2), dy = static_cast<float>(d - height / 2);
    // Half a tile for each tile of size beyond the first, taken off the position: 0 for size 1,
    // 256 for size 2.
    const float g = static_cast<float>((size - 1) * 256);
    tileX = static_cast<int32_t>(std::trunc(dy * sn + cs * dx) * 0.125f / halfZoom + (p[0] - g) / 512.0f);
    // Subtracted, unlike x, because pixel rows grow downward while tileZ grows toward the top of
    // the map at yaw 0.
    tileZ = static_cast<int32_t>((p[2] - g) / 512.0f - std::trunc(dy * cs - dx * sn) * 0.125f / halfZoom);
}

bool MinimapFlagReached(float playerX, float playerZ, int32_t flagX, int32_t flagZ) {
    // The axes are tested apart, so the area is a square, not a circle; a distance of 512, one
    // whole tile, no longer counts.
    return std::fabs(playerX - static_cast<float>(flagX)) <= 511.0f &&
           std::fabs(playerZ - static_cast<float>(flagZ)) <= 511.0f;
}

bool MinimapMarkersShown(uint32_t cycle) {
    // Remainders 0 to 10 show: cycle 30 is shown, cycle 31 hidden.
    return cycle % 20u <= 10u;
}

bool MinimapMarkerInside(float dx, float dz, float angle, int32_t width, int32_t height, float halfZoom) {
    const float sn = std::sin(angle), cs = std::cos(angle);
    const float u = cs * dx - sn * dz, v = sn * dx + cs * dz;
    // Half the width in pixels times 64 world units is width * 32, and a larger zoom shows less:
    // 200 pixels at halfZoom 0.5 reach 12800 units, 25 tiles, each way. The limit itself counts as
    // inside.
    return std::fabs(u) <= static_cast<float>(width * 32) / halfZoom &&
           std::fabs(v) <= static_cast<float>(height * 32) / halfZoom;
}

float MinimapEdgeArrowDistance(float dx, float dz, float angle, float toTarget, int32_t width,
                               int32_t height) {
    const float sn = std::sin(angle), cs = std::cos(angle);
    const float ax = sn * dx + cs * dz, az = cs * dx - sn * dz;
    const float l = std::atan(std::fabs(ax) / std::fabs(az));
    // In integers, quotient too: a square map gives a quarter of pi, a wide one 0.
    const int32_t across = (width / 8) * 256;
    // A width below 8 makes the divisor 0, which integer division must not meet.
    const int32_t q = across != 0 ? ((height / 8) * 256) / across : 0;
    const float corner = std::atan(static_cast<float>(q));
    // A small angle means the sideways part az outweighs ax, so the arrow meets the left or right
    // edge and half the width sets the distance.
    if (l < corner) {
        const float k = std::sin(angle - toTarget);
        return std::fabs(static_cast<float>(width / 2) / k);
    }
    // The sine of a quarter turn more is the cosine, so a marker straight ahead stands at half the
    // height. On a 200 x 200 map at angle 0, a marker at (3, 4) has a cosine of 0.8 and stands 125
    // pixels out.
    const float k = std::sin(toTarget + 1.5707964f - angle);
    return std::fabs(static_cast<float>(height / 2) / k);
}

void MinimapRenderer::DrawEdgeArrow(const Texture* texture, float u0, float v0, float u1, float v1, int32_t w,
                                    int32_t h, float x, float z, float toTarget) {
    Canvas2D* canvas = renderer ? renderer->canvas.get() : nullptr;
    if (canvas == nullptr || texture == nullptr) return;
    const float distance =
        MinimapEdgeArrowDistance(x - currentX, z - currentZ, rotation, toTarget, width, height);
    const int32_t t = compositeSize / 2, hh = h / 2;
    // The arrow is laid upright above the picture's middle with its top edge at the distance, then
    // turned about that middle, which carries it to the marker's side.
    const int32_t top = static_cast<int32_t>(static_cast<float>(t) - distance);
    canvas->DrawSpriteRotated(t - w / 2, top, t + w / 2, top + 2 * hh, kCanvasWhite, u0, v0, u1, v1,
                              toTarget - rotation, texture, 0, t, t);
}

// ---------------------------------------------------------------- overlay

void MinimapPlayerDot(const MinimapPlayerFacts& f, int32_t& frame, int32_t& priority) {
    struct Row {
        bool holds;
        int32_t frame, priority;
    };
    // Row order decides which fact wins, while the priority column only decides what is drawn over
    // what. A friend on the same team stops at the team row and gets frame 4 with priority 2, not
    // the friend's 3 and 7.
    const Row rows[] = {
        {f.local, 0, kMinimapLocalPriority},
        {f.shownAsNpc, 1, 1},
        {f.statusKind == 1, 8, 4},
        {f.statusKind == 2, 6, 3},
        {f.sameTeam, 4, 2},
        {f.isFriend, 3, 7},
        {f.statusFlag, 7, 5},
        {f.member, 5, 6},
    };
    for (const Row& row : rows)
        if (row.holds) {
            frame = row.frame;
            priority = row.priority;
            return;
        }
    // No fact held: the plain dot, below the other players' in drawing order.
    frame = 2;
    priority = 0;
}

void MinimapDotOrder(const std::vector<MinimapDot>& dots, std::vector<uint32_t>& order) {
    order.resize(dots.size());
    // Refilled on each call, since the last sort left the indices shuffled. Priorities 4, 0, 4 end
    // as order 1, 0, 2.
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // The index breaks ties, so the in-place sort keeps the stable order
    // without the buffer a stable sort takes from the heap each frame.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int32_t pa = dots[a].priority, pb = dots[b].priority;
        return pa != pb ? pa < pb : a < b;
    });
}

// Must run after the renderer's Compose and before its CopyToCanvas: world points go through the
// icon camera Compose sets, and pixel positions are those of the square composite, not of the
// interface.
void MinimapOverlay::Draw(MinimapHost& host, MinimapRenderer& renderer, const MinimapCentre& centre) {
    Canvas2D* canvas = renderer.renderer ? renderer.renderer->canvas.get() : nullptr;
    if (canvas == nullptr) return;
    // Items and NPCs first, then the players by category; the local
    // player's square (its entry has the highest priority) goes over them all.
    dots.clear();
    host.CollectDots(centre.level, dots);
    MinimapDotOrder(dots, dotOrder);
    MinimapSprite sprite;
    for (const uint32_t i : dotOrder) {
        const MinimapDot& dot = dots[i];
        if (dot.priority == kMinimapLocalPriority) {
            const float s = MinimapSpriteScale(renderer.zoomSetting);
            const float half = static_cast<float>(renderer.compositeSize) * 0.5f;
            // Centred on the picture, whatever the player's own position. For a composite of 256
            // at zoom 1 the scale is 1, giving corner 126 and side 4; at zoom 4 it is 2, giving
            // 124 and 8.
            const int32_t corner = RoundHalfAway(half - 2.0f * s), side = RoundHalfAway(4.0f * s);
            canvas->FillRect(corner, corner, side, side, kCanvasWhite);
        } else if (dot.mapElementId != -1)
            renderer.DrawMapElementById(dot.mapElementId, static_cast<int32_t>(dot.x),
                                        static_cast<int32_t>(dot.z));
        else if (host.Sprite(0, dot.spriteIndex, sprite))
            renderer.DrawSpriteAtPoint(sprite.texture, sprite.u0, sprite.v0, sprite.u1, sprite.v1,
                                       sprite.width, sprite.height, dot.x, dot.z);
    }

    if (MinimapMarkersShown(host.Tick())) {
        markers.clear();
        host.HintMarkers(markers);
        for (const MinimapHintMarker& m : markers) {
            // Uses the eased zoom on display, so a marker changes between its sprite and the edge
            // arrow in step with the picture.
            if (MinimapMarkerInside(m.x - renderer.currentX, m.z - renderer.currentZ, renderer.rotation,
                                    renderer.width, renderer.height, renderer.halfZoom)) {
                if (host.Sprite(2, m.spriteIndex, sprite))
                    renderer.DrawSpriteAtPoint(sprite.texture, sprite.u0, sprite.v0, sprite.u1, sprite.v1,
                                               sprite.width, sprite.height, m.x, m.z);
            } else if (host.Sprite(3, m.spriteIndex, sprite)) {
                renderer.DrawEdgeArrow(sprite.texture, sprite.u0, sprite.v0, sprite.u1, sprite.v1,
                                       sprite.width, sprite.height, m.x, m.z,
                                       std::atan2(m.x - centre.x, m.z - centre.z));
            }
        }
    }

    int32_t x = 0, z = 0;
    if (host.Destination(x, z)) {
        flagX = x;
        flagZ = z;
    } else {
        flagX = flagZ = -1;
    }
    // A flagX of -1 alone stands for no flag.
    if (flagX == -1) return;
    int32_t level = 0, size = 1;
    float p[3] = {0, 0, 0};
    // Without a local player the flag cannot be reached and goes on being drawn.
    if (host.LocalPlayer(level, p, size) && MinimapFlagReached(p[0], p[2], flagX, flagZ)) {
        flagX = flagZ = -1;
        flagKind = 0;
        // The host has to forget it too, as the next draw copies its destination into the flag
        // again.
        host.ClearDestination();
        return;
    }
    if (!host.FlagAnchor(flagAnchorX, flagAnchorY)) flagAnchorX = flagAnchorY = 0;
    if (host.Sprite(1, flagKind != 0 ? 1 : 0, sprite))
        renderer.DrawSpriteAtPointAnchored(sprite.texture, sprite.u0, sprite.v0, sprite.u1, sprite.v1,
                                           sprite.width, sprite.height, static_cast<float>(flagX),
                                           static_cast<float>(flagZ), flagAnchorX, flagAnchorY);
}

// ---------------------------------------------------------------- component

void MinimapComponent::Register() {
    SetSpecialComponentMaker(1338, &MakeMinimap);
}

MinimapComponent::MinimapComponent(ComponentHost*, InterfaceCache* owner, uint8_t type, uint16_t contentType)
    : ScrollableComponent(owner, type, contentType) {
    inputStep = 1;
    // The system is looked up at each call, not captured, so a replaced or removed one is
    // respected.
    overlay = [this](MinimapRenderer& r, const MinimapCentre& c) {
        if (MinimapSystem* system = MinimapSystem::Get(); system != nullptr && system->host != nullptr)
            overlayState.Draw(*system->host, r, c);
    };
}

MinimapComponent::~MinimapComponent() {
    overlay = nullptr;
    if (!renderer) return;
    if (MinimapSystem* system = MinimapSystem::Get()) {
        // A minimap made later may have put its own renderer here, which must stay.
        if (system->settings.renderer == renderer.get()) system->settings.renderer = nullptr;
        auto& list = system->renderers;
        // Has to come before the reset below, or ReleaseTargets would walk over a freed renderer.
        list.erase(std::remove(list.begin(), list.end(), renderer.get()), list.end());
    }
    renderer.reset();
}

void MinimapComponent::HandleInput(int32_t x, int32_t y, bool clicked, bool, bool, bool) {
    MinimapSystem* system = MinimapSystem::Get();
    // A component not yet drawn has no renderer, and so no displayed zoom to resolve a click with.
    if (system == nullptr || system->host == nullptr || !renderer) return;
    MinimapHost& host = *system->host;
    // Stricter than drawing: state 1 still shows the map but takes no input, while only state 2
    // hides it.
    if (system->settings.state != 0 || host.MenuOpen()) return;
    float mx = 0, my = 0;
    host.PointerPosition(mx, my);
    const int32_t c = static_cast<int32_t>(mx - static_cast<float>(x));
    const int32_t d = static_cast<int32_t>(my - static_cast<float>(y));
    const int32_t w = GetWidth(), h = GetHeight();
    // Both far edges count as inside.
    if (c < 0 || c > w || d < 0 || d > h) return;
    // A wheel step uses up the tick, so a click arriving with it is dropped.
    if (const int32_t wheel = host.WheelSteps(); wheel != 0) {
        system->settings.zoom = MinimapWheelZoom(system->settings.zoom, wheel);
        return;
    }
    if (!clicked) return;
    float yaw = 0;
    if (!host.CameraYaw(yaw)) return;
    int32_t tileX = 0, tileZ = 0, level = 0, size = 1;
    float p[3] = {0, 0, 0};
    if (host.LocalPlayer(level, p, size))
        MinimapClickTile(c, d, w, h, yaw, renderer->halfZoom, p, size, tileX, tileZ);
    // Target mode gets the tile first; the walk is filed only when it declines.
    if (!host.TargetTile(tileX, tileZ)) host.WalkTo(tileX, tileZ);
}

void MinimapComponent::Draw(int32_t x, int32_t y) {
    MinimapSystem* system = MinimapSystem::Get();
    if (system == nullptr || system->host == nullptr) return;
    Renderer* r = system->host->GetRenderer();
    if (r == nullptr || r->canvas == nullptr || r->Context() == nullptr) return;
    const Renderer::ClipRect clip = r->clipRect;
    DrawInner(*system->host, x, y);
    r->clipRect = clip;
}

void MinimapComponent::DrawInner(MinimapHost& host, int32_t x, int32_t y) {
    MinimapSystem& system = *MinimapSystem::Get();
    Renderer& r = *host.GetRenderer();
    Canvas2D& canvas = *r.canvas;
    GlContext& context = *r.Context();
    const int32_t w = GetWidth(), h = GetHeight();
    // Returns before any renderer is made, so a map hidden from the start takes no targets.
    if (system.settings.state == 2) {
        canvas.FillRect(x, y, w, h, 0x000000FFu);
        return;
    }
    // What was batched so far belongs to the interface's target and must be drawn before another
    // is bound.
    canvas.Flush();
    if (!renderer) {
        renderer = std::make_unique<MinimapRenderer>(&r, w, h);
        renderer->elements = system.elements;
        system.settings.renderer = renderer.get();
        system.renderers.push_back(renderer.get());
    } else if (w != renderer->width || h != renderer->height) {
        renderer->Resize(w, h);
    }
    // Targets are gone after a release or a lost context, while the renderer itself lives on.
    if (!renderer->TargetsUsable()) renderer->CreateTargets();
    WorldScene* scene = host.ActiveScene();
    if (scene == nullptr) return;
    int32_t level = 0, size = 1;
    float player[3] = {0, 0, 0};
    if (!host.LocalPlayer(level, player, size)) return;
    MinimapCentre centre;
    float focus[3] = {0, 0, 0};
    if (!host.CameraFocus(focus)) return;
    centre.level = level;
    // 32768 units is one map square of 64 tiles. With the focus farther than that from the player
    // on either axis, the map centres on the player instead.
    if (std::fabs(player[0] - focus[0]) > 32768.0f || std::fabs(player[2] - focus[2]) > 32768.0f) {
        centre.x = player[0];
        centre.y = player[1];
        centre.z = player[2];
    } else {
        centre.x = std::trunc(focus[0]);
        centre.z = std::trunc(focus[2]);
        int32_t ground = 0;
        centre.y =
            host.GroundHeight(level, static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.z), ground)
                ? static_cast<float>(ground)
                : focus[1];
    }
    float yaw = 0;
    if (!host.CameraYaw(yaw)) return;

    const Renderer::ClipRect clip = r.clipRect;
    {
        // The device's target, viewport and states and the canvas's size
        // come back as they were, whatever is drawn below.
        RenderTargetScope target(context);
        // These scopes unwind in reverse order, so the canvas state comes back first and the
        // render target last.
        ViewportScope viewport(context);
        ScissorScope scissor(context);
        RenderStateScope states(context);
        CanvasStateGuard canvasState(canvas);
        // Flooring before the shift gives the map square: 32767 is square 0, 32768 square 1 and -1
        // square -1. A centre in square (0, 0) composes nothing.
        const bool firstSquare = (static_cast<int32_t>(std::floor(centre.x)) >> 15) == 0 &&
                                 (static_cast<int32_t>(std::floor(centre.z)) >> 15) == 0;
        if (!firstSquare && host.SceneLoaded() && centre.level != -1) {
            if (MinimapRenderer::refreshRequested) {
                MinimapRenderer::refreshRequested = false;
                renderer->RefreshArea();
            }
            const uint64_t now = host.NowMs();
            renderer->UpdateZoom(system.settings.zoom, now);
            if (centre.level != renderer->currentLevel) {
                renderer->levelChanged = true;
                // The count is unchanged; the call is made for the rebuild flag it sets.
                renderer->SetSquaresAcross(renderer->squaresAcross);
            }
            renderer->currentLevel = centre.level;
            renderer->currentX = centre.x;
            renderer->currentY = centre.y;
            renderer->currentZ = centre.z;
            renderer->rotation = -yaw;
            if (renderer->area.level != -1) {
                // Only a centre nearing the area's border moves the area; otherwise just its
                // height follows, which the area camera uses.
                if (renderer->NeedsRecentre(centre.x, centre.z))
                    renderer->rebuild = true;
                else
                    renderer->area.y = centre.y;
            }
            // Finished squares are served again now and then, so that what
            // loaded after them is drawn too; their stages keep what is
            // drawn already from being drawn twice.
            const uint32_t tick = host.Tick();
            // Unsigned subtraction keeps the interval right when the tick counter wraps.
            if (renderer->previousArea.level != -1 && tick - renderer->lastReturnTick > 250u) {
                renderer->lastReturnTick = tick;
                for (MinimapSquareRecord& record : renderer->done)
                    renderer->active.push_back(std::move(record));
                renderer->done.clear();
                renderer->dirty = true;
            }
            renderer->elements = system.elements;
            // While the level is -1 there is no area yet: the first draw only lays out the squares
            // below, and later draws fill them.
            if (renderer->area.level != -1 && renderer->dirty) renderer->UpdateArea(*scene, now);
            if (renderer->rebuild) renderer->RebuildArea(centre);
            renderer->ClearChangeRects();
            // Goes first because it clears the picture and sets the camera that the icons and the
            // overlay project through.
            renderer->Compose(centre.x, centre.z, yaw);
            renderer->DrawIcons();
            if (overlay) overlay(*renderer, centre);
            // The batch must go out while the composite is still bound, or its sprites would land
            // in the target the scopes bring back.
            canvas.Flush();
            ++composed;
        }
    }
    // Composing leaves the clip at the composite's size; the copy needs the interface's own.
    r.clipRect = clip;
    // Outside the condition above, so when nothing new was composed the last picture is shown
    // again.
    renderer->CopyToCanvas(x, y, w, h);
}

}  // namespace kel
