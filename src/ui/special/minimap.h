// The minimap component (content type 1338): the world around the viewer
// from above, centred on the camera's focus, turned with its yaw and zoomed
// with the mouse wheel, with the dots of NPCs and players, the local
// player's square and the destination flag drawn over it; a click on it
// files the walk to the tile under the pointer.
// Main thread only (every class here).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ui/container_component.h"
#include "ui/special/minimap_renderer.h"

namespace kel {

class Renderer;
class Texture;
class WorldScene;

// One frame of a sprite group: its texture and the frame's rectangle in it.
struct MinimapSprite {
    const Texture* texture = nullptr;
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    int32_t width = 0, height = 0;
};

// A dot the overlay draws: a frame of the dot group at a world point, or,
// for an NPC whose definition names one, its map element.
struct MinimapDot {
    int32_t spriteIndex = 0;
    int32_t priority = 0;
    float x = 0, y = 0, z = 0;
    int32_t mapElementId = -1;
};

// A hint marker the server placed: its world point (the NPC's or player's
// for an entity marker) and its frame in the marker and arrow groups.
struct MinimapHintMarker {
    float x = 0, z = 0;
    int32_t spriteIndex = 0;
};

// What the minimap reaches of the client; the application wires it.
class MinimapHost {
public:
    virtual ~MinimapHost() = default;
    virtual Renderer* GetRenderer() = 0;
    // The active world's scene; null while there is none.
    virtual WorldScene* ActiveScene() = 0;
    // The scene has finished streaming in.
    virtual bool SceneLoaded() = 0;
    // The local player's level, scene position and size in tiles; false
    // while there is no local player entity.
    virtual bool LocalPlayer(int32_t& level, float position[3], int32_t& size) = 0;
    // The active camera's focus point; false while its controllers are inactive.
    virtual bool CameraFocus(float position[3]) = 0;
    // The active camera's yaw in radians; false while no camera answers.
    virtual bool CameraYaw(float& yaw) = 0;
    // The ground height under a world point on a level.
    virtual bool GroundHeight(int32_t level, int32_t x, int32_t z, int32_t& height) = 0;
    // The dots of the ground items, NPCs and other players on the level.
    virtual void CollectDots(int32_t level, std::vector<MinimapDot>& out) = 0;
    // Frame `index` of the dot (group 0), flag (1), hint marker (2) or edge
    // arrow (3) sprite group; false while the group is not loaded or has no
    // such frame.
    virtual bool Sprite(int32_t group, int32_t index, MinimapSprite& out) = 0;
    // The hint markers whose entity (if any) still exists; none by default.
    virtual void HintMarkers(std::vector<MinimapHintMarker>&) {}
    // The destination the last walk marked, world units; false without one.
    virtual bool Destination(int32_t& x, int32_t& z) = 0;
    // Where the flag's foot lies in its sprite frame, from the defaults
    // record; false while the record is not loaded (its defaults then hold).
    virtual bool FlagAnchor(int32_t&, int32_t&) { return false; }
    // The player reached the flag: the walk's destination goes, and the
    // change log's record (14, 0) is marked pending for the scripts.
    virtual void ClearDestination() = 0;
    // The pointer in canvas units and the wheel steps of this tick.
    virtual void PointerPosition(float& x, float& y) = 0;
    virtual int32_t WheelSteps() = 0;
    // The right-click menu is open over the interface.
    virtual bool MenuOpen() = 0;
    // Files the "Walk here" entry of a tile, as from the minimap.
    virtual void WalkTo(int32_t tileX, int32_t tileZ) = 0;
    // While the interface's target mode takes tiles: files the tile's
    // target entry (or ends the mode when its source is gone) and answers
    // true; false outside such a mode, when the click walks.
    virtual bool TargetTile(int32_t, int32_t) { return false; }
    virtual uint64_t NowMs() = 0;
    virtual uint32_t Tick() = 0;
};

// The client's minimap state: 0 or 1 draw, 2 hides; the renderer of the
// minimap made last; the zoom setting, kept within [1, 7].
struct MinimapSettings {
    int32_t state = 0;
    MinimapRenderer* renderer = nullptr;
    float zoom = 1.0f;
    // A state change of the client: shown again, the area drawn anew.
    void Reset();
};

class MinimapSystem {
public:
    // The system every minimap component uses; set by the application.
    static void Set(MinimapSystem* system);
    static MinimapSystem* Get();

    MinimapHost* host = nullptr;
    // The map elements' definitions, variables and sprites; null draws none.
    MapElementServices* elements = nullptr;
    MinimapSettings settings;
    // Every live renderer, so that their targets go before the GL context.
    std::vector<MinimapRenderer*> renderers;
    void ReleaseTargets();
};

// The zoom after `wheel` steps: clamp(zoom - wheel x 0.2, 1, 7).
float MinimapWheelZoom(float zoom, int32_t wheel);
// The tile under a minimap pixel (c, d) of a w x h component: turned back by
// the yaw and scaled by the displayed zoom, about the player's reference point.
void MinimapClickTile(int32_t c, int32_t d, int32_t width, int32_t height, float yaw, float halfZoom,
                      const float playerPosition[3], int32_t playerSize, int32_t& tileX, int32_t& tileZ);
// The player stands within 511 world units of the flag on both axes.
bool MinimapFlagReached(float playerX, float playerZ, int32_t flagX, int32_t flagZ);

// Hint markers blink: shown for 11 of every 20 client cycles.
bool MinimapMarkersShown(uint32_t cycle);
// Whether a marker (dx, dz) from the centre lies on a w x h minimap turned
// by `angle` at the displayed zoom.
bool MinimapMarkerInside(float dx, float dz, float angle, int32_t width, int32_t height, float halfZoom);
// How far from the minimap's centre the edge arrow of a marker at (dx, dz)
// stands, `toTarget` the direction to it from the overlay's centre.
float MinimapEdgeArrowDistance(float dx, float dz, float angle, float toTarget, int32_t width,
                               int32_t height);

// What decides a player's dot, tested in this order: the local player,
// shown as an NPC, status kind 1, status kind 2, the local player's team, a
// friend, the status flag, a name of the member list; the first that holds.
struct MinimapPlayerFacts {
    bool local = false;
    bool shownAsNpc = false;
    int32_t statusKind = 0;
    bool sameTeam = false;
    bool isFriend = false;
    bool statusFlag = false;
    bool member = false;
};
// The local player's entry: drawn as the white square, over every dot.
inline constexpr int32_t kMinimapLocalPriority = 8;
// The frame of the dot group and the drawing priority of a player.
void MinimapPlayerDot(const MinimapPlayerFacts& facts, int32_t& frame, int32_t& priority);

// The order the dots are drawn in: by ascending priority, dots of equal
// priority as they came. Writes indices into `dots` to `order`, whose room
// is kept from frame to frame.
void MinimapDotOrder(const std::vector<MinimapDot>& dots, std::vector<uint32_t>& order);

// What the minimap draws over its map.
class MinimapOverlay {
public:
    void Draw(MinimapHost& host, MinimapRenderer& renderer, const MinimapCentre& centre);

    int32_t flagX = -1, flagZ = -1;
    uint8_t flagKind = 0;
    std::vector<MinimapDot> dots;
    std::vector<uint32_t> dotOrder;
    std::vector<MinimapHintMarker> markers;
    // The flag's anchor in its sprite frame: the defaults record's, read on
    // every draw (its own defaults until the record is loaded).
    int32_t flagAnchorX = 0, flagAnchorY = 0;
};

class MinimapComponent final : public ScrollableComponent {
public:
    MinimapComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType);
    ~MinimapComponent() override;
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }

    // The factory makes this class for content type 1338.
    static void Register();

    std::unique_ptr<MinimapRenderer> renderer;
    std::function<void(MinimapRenderer&, const MinimapCentre&)> overlay;
    MinimapOverlay overlayState;
    // Frames that composed a picture (tests).
    int64_t composed = 0;

private:
    void DrawInner(MinimapHost& host, int32_t x, int32_t y);
};

}  // namespace kel
