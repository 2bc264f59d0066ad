// The minimap's drawing engine: the map squares around the viewer rendered
// from straight above into the area texture "mb" (8 pixels a tile), square by
// square as their terrain settles, and the visible part of it composed,
// turned and zoomed, into the composition texture "mc" that the component
// copies onto the canvas. Both targets come from the renderer's pool and
// follow the GL context: dropped when it goes, made again when it is back.
// Main thread only, the renderer's GL context current.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"
#include "render/viewport.h"

namespace kel {

class MapElementDefinition;
class MapSquare;
class MapMarkerDefinition;
struct MapSquareGrid;
class RenderTarget;
class RenderDrawable;
class Renderer;
class SceneryObjectPlacement;
class SpriteTextureCache;
class TerrainDrawable;
class Texture;
class VariantVariables;
class WorldScene;

// The centre a minimap is drawn for: level and world position (512 a tile,
// 32,768 a map square).
struct MinimapCentre {
    int32_t level = -1;
    float x = 0, y = 0, z = 0;
};

// A map element placed on the minimap: world units (512 a tile) and the
// element's id.
struct MinimapIcon {
    int32_t x = 0, z = 0;
    int32_t mapElementId = -1;
};

// A minimap tile and the world point at its corner.
struct MinimapTile {
    int32_t level = 0;
    uint32_t x = 0, z = 0;
};
struct MinimapWorldPoint {
    int32_t level = 0;
    float x = 0, y = 0, z = 0;
};

// One map square of the area; stage 5 = nothing drawn into "mb" yet.
struct MinimapSquareRecord {
    int32_t x = -1, z = -1;
    int32_t level = 0;
    uint8_t stage = 5;
    // The map elements of the square's scenery, gathered once its scenery
    // is placed (which may be after its terrain was drawn).
    std::vector<MinimapIcon> icons;
    bool iconsCollected = false;
    // Map-scene symbols drawn since its terrain was last drawn (tests).
    int64_t symbols = 0;
    // The band each zone's models were drawn at, by the zone's row x 8 +
    // column in the square's scenery grid; 5 = not drawn.
    std::array<uint8_t, 64> zoneStages = MinimapSquareRecord::Undrawn();
    // Whether each tile's map-scene symbol is in "mb", by (tile x & 63) x 64
    // + (tile z & 63); 5 = not drawn.
    std::array<uint8_t, 4096> tileStages = MinimapSquareRecord::UndrawnTiles();
    // 5 while the walls are to be drawn (again) over what lies below them, 0 once they are.
    uint8_t wallsMark = 5;
    static std::array<uint8_t, 64> Undrawn() {
        std::array<uint8_t, 64> a;
        a.fill(5);
        return a;
    }
    static std::array<uint8_t, 4096> UndrawnTiles() {
        std::array<uint8_t, 4096> a;
        a.fill(5);
        return a;
    }
    // Everything over the terrain to be drawn again.
    void MarkMarksUndrawn() {
        zoneStages = Undrawn();
        tileStages = UndrawnTiles();
        wallsMark = 5;
        symbols = 0;
    }
};

// A server change of scenery as the minimap hears it: level, absolute
// tile, the object's definition id and its turn (0-3). Id -1 stands for a
// cleared zone of 8 x 8 tiles.
struct MinimapLocChange {
    int32_t level = 0;
    int32_t tileX = 0, tileZ = 0;
    int32_t locId = -1;
    int32_t rotation = 0;
};

// A rectangle of "mb" pixels whose depth is cleared before the area is drawn again.
struct MinimapChangeRect {
    int32_t x = 0, z = 0, width = 0, height = 0;
};

// What drawing a map element reaches: its definitions, the player's
// variables and the sprite textures. Any member may be empty; the
// application wires them.
struct MapElementServices {
    // The loaded definition; null while the registry or it is not ready.
    std::function<const MapElementDefinition*(int32_t id)> definition;
    // A scenery's map scene (its symbol on the map): the loaded definition,
    // else null with `absent` telling a missing one from one still loading.
    std::function<const MapMarkerDefinition*(int32_t id, bool& absent)> mapScene;
    // Null: the elements are drawn whatever their conditions say.
    const VariantVariables* variables = nullptr;
    SpriteTextureCache* sprites = nullptr;
    // The icon size in percent for elements that give none.
    int32_t defaultIconScale = 100;
    // A scenery definition's footprint in tiles (x, z) before any turn;
    // false while the definition is not loaded.
    std::function<bool(int32_t id, int32_t& sizeX, int32_t& sizeZ)> locFootprint;
};

// Where an icon's sprite goes along one axis: its offset from the point and
// its size, at scale (0.5 + halfZoom) x percent / 100. Alignment 0 starts at
// the point, 1 centres on it, 2 ends at it; any other gives nothing.
void MapElementIconSpan(int32_t size, int32_t align, float scale, int32_t& offset, int32_t& extent);
float MapElementIconScale(float halfZoom, int32_t sizePercent, int32_t defaultPercent);

// Squares across for a component of w x h pixels: one more than the squares
// its diagonal spans, at most 4, raised so that n x 512 is a power of two.
int32_t MinimapSquaresAcrossFor(int32_t width, int32_t height);
// n x 512 raised to a power of two, over 512.
int32_t MinimapNormaliseSquares(int32_t n);
// The smallest power of two not below v (1 for v <= 1).
int32_t MinimapPowerOfTwo(int32_t v);
// The sprite scale of dots and the flag at a zoom setting: 1 at zoom 1, 3 at 7.
float MinimapSpriteScale(float zoom);
// Every textured level of a terrain has its textures settled in their atlas;
// a level's answer, once true, is kept in its texture set. A square drawn
// before would keep unfinished ground in the area texture.
bool AllModelTexturesReady(const std::vector<TerrainDrawable*>& levels);

class MinimapRenderer final : public GlResource {
public:
    MinimapRenderer(Renderer* renderer, int32_t width, int32_t height);
    ~MinimapRenderer() override;

    // Set when the targets were released or made again: the component then
    // draws its area anew. One for every minimap.
    static bool refreshRequested;

    // The tile's corner in world units (512 a tile), the coordinates read as unsigned.
    static MinimapWorldPoint TileToWorld(const MinimapTile& tile) {
        return {tile.level, static_cast<float>(tile.x) * 512.0f, 0.0f, static_cast<float>(tile.z) * 512.0f};
    }

    // Acquires "mb" (P x P with depth) and "mc" (S x S), releasing the old ones.
    void CreateTargets();
    // Gives both targets back to the pool and asks for the area anew.
    void ReleaseTargets();
    void ReleaseGlObjects() override { ReleaseTargets(); }
    // The pool frees what the targets hold when the context goes, so they are
    // let go first and taken afresh once it is back.
    void OnContextEvent(int32_t code) override;
    // Both targets are held and still name their framebuffers.
    bool TargetsUsable() const;
    // A new component size: "mc" remade at the new composition size and the
    // area refreshed when the squares across change.
    void Resize(int32_t width, int32_t height);
    void SetSquaresAcross(int32_t n);
    // The same area built again from nothing.
    void RefreshArea();
    // Moves the area so that it is centred on `centre` and marks every square undrawn.
    void RebuildArea(const MinimapCentre& centre);
    // Whether the centre left the area or came within half a square of its edge.
    bool NeedsRecentre(float x, float z) const;
    // One update of "mb": the changes that waited for their definitions,
    // the terrain of every waiting square that has a better stage, then at
    // most nine squares' icons, zone models, symbols and walls. True when
    // it drew a square's terrain.
    bool UpdateArea(WorldScene& scene, uint64_t nowMs);
    // One update's turn of the active squares: up to nine from the front,
    // each finished one to the done list, the others to the back; true when
    // one was drawn.
    bool ServeSquares(const std::function<bool(MinimapSquareRecord&)>& draw);
    static constexpr size_t kSquaresPerUpdate = 9;
    // "mb" turned by the yaw and scaled by the displayed zoom into "mc", and
    // the icon camera set up for the overlay.
    void Compose(float x, float z, float yaw);
    // Draws a texture's rectangle of w x h pixels centred on the world
    // point, through the icon camera, into "mc", grown with the zoom.
    void DrawSpriteAtPoint(const Texture* texture, float u0, float v0, float u1, float v1, int32_t w,
                           int32_t h, float x, float z);
    // The same with the sprite's pixel (anchorX, anchorY) on the point; the
    // anchor may lie outside the sprite and grows with it.
    void DrawSpriteAtPointAnchored(const Texture* texture, float u0, float v0, float u1, float v1, int32_t w,
                                   int32_t h, float x, float z, int32_t anchorX, int32_t anchorY);
    // A marker's arrow on the minimap's edge toward the world point, turned
    // to point out by `toTarget` less the map's turn.
    void DrawEdgeArrow(const Texture* texture, float u0, float v0, float u1, float v1, int32_t w, int32_t h,
                       float x, float z, float toTarget);
    // The world point (x, 0, z) in "mc" pixels (y down, as the canvas draws).
    void ProjectPoint(float x, float z, float& px, float& py) const;
    // Map elements, into "mc" through the icon camera. The variant the
    // element resolved to goes to `resolved` when given.
    void DrawMapElement(const MapElementDefinition& element, int32_t x, int32_t z,
                        const MapElementDefinition** resolved = nullptr);
    // Nothing while the definition is not loaded.
    void DrawMapElementById(int32_t id, int32_t x, int32_t z);
    // Appends the map element of every scenery object of `placements` inside
    // the tile window that is on the record's level or whose tile shows it
    // there (a bridge's objects one level down) to the record's icons.
    bool CollectLocIcons(const std::vector<SharedRef<SceneryObjectPlacement>>& placements,
                         const MapSquareGrid& grid, MinimapSquareRecord& record);
    // The square's placements but those whose objects a server change has
    // taken away.
    static std::vector<SharedRef<SceneryObjectPlacement>> ShownPlacements(MapSquare& square);
    // The map elements of the objects server changes put into the square,
    // once they stand, inside the tile window.
    void CollectAddedIcons(MapSquare& square, MinimapSquareRecord& record);
    // Stages an area element at a tile unless its polygon lies wholly
    // outside the square window; false while its definition is not loaded.
    bool AddAreaElement(int32_t tileX, int32_t tileZ, int32_t mapElementId, int32_t xMin, int32_t xEnd,
                        int32_t zMin, int32_t zEnd);
    // A server change of scenery inside the area: every square is drawn
    // again, and the depth under the object's footprint cleared first so
    // that the ground shows where it stood. A change whose definition is
    // not loaded waits for the next update. Outside the area: nothing.
    void OnLocChanged(const MinimapLocChange& change);
    // Clears the depth of "mb" under every recorded change, last first.
    void ClearChangeRects();
    // The square's map-scene symbols (walls = false) or its walls (true)
    // over its terrain in "mb", through the area camera. A symbol is drawn
    // once a square draw (its tile stage); false while a symbol's
    // definition or sprite still loads, or once the update's draw calls
    // are spent. Only objects on the record's level whose tile shows that
    // level count.
    bool DrawSquareMarks(const std::vector<SharedRef<SceneryObjectPlacement>>& placements,
                         const MapSquareGrid& grid, MinimapSquareRecord& record, const Matrix4& view,
                         const Matrix4& projection, bool walls);
    // The models of every zone of the square that holds an object without
    // a symbol, or whose symbol is drawn with its zone, rendered into "mb"
    // when the zone's stage is better than the one drawn; false while a
    // symbol's definition loads, the draw calls are spent, or a zone drawn
    // before is not ready (it is then marked undrawn). A zone never drawn
    // that is not ready holds nothing back.
    bool DrawZoneModels(MapSquare& square, MinimapSquareRecord& record, const Matrix4& view,
                        const Matrix4& projection);
    // Every zone whose models the square draws is drawn (tests).
    bool ZonesDrawn(const MapSquare& square, const MinimapSquareRecord& record) const;
    // The record of the square under the current centre changes places with
    // the first waiting one, unless that one shares a row or column with it.
    void BringCentreToFront();
    // The record of a square in either list; null outside the area.
    const MinimapSquareRecord* FindRecord(int32_t x, int32_t z) const;
    // None of the four diagonal neighbours in the area waits for its
    // terrain (one outside the scene or failed has none to wait for): a
    // square's marks are drawn only then.
    bool DiagonalNeighboursDrawn(WorldScene& scene, const MinimapSquareRecord& record) const;
    // The icons of every square and of the area, drawn after the composition.
    void DrawIcons();
    // "mc" onto the canvas over the component's rectangle.
    void CopyToCanvas(int32_t x, int32_t y, int32_t w, int32_t h);

    // The displayed zoom (half the setting) at now, after retargeting the
    // tween when the setting changed.
    float UpdateZoom(float setting, uint64_t nowMs);

    Renderer* renderer;
    int32_t squaresAcross = 4;
    int32_t areaPixels = 2048;   // P
    int32_t areaUnits = 131072;  // A
    int32_t tileXMin = 0, tileXMax = 0, tileZMin = 0, tileZMax = 0;
    int32_t squareXMin = 0, squareXEnd = 0, squareZMin = 0, squareZEnd = 0;
    MinimapCentre area;
    MinimapCentre previousArea;
    int32_t currentLevel = -1;
    float currentX = 0, currentY = 0, currentZ = 0;
    float rotation = 0;
    FloatTween zoomTween = FloatTween::Holding(0.5f);
    float lastZoomTarget = 0;
    float halfZoom = 0.5f;
    float zoomSetting = 1.0f;
    uint32_t lastReturnTick = 0;
    bool rebuild = true, dirty = false, levelChanged = false;
    bool clearDepth = true, clearColour = true;
    // Something was drawn into "mb" since its mipmaps were last made: the
    // composition shrinks it into "mc" through them.
    bool mipmapsPending = false;
    SharedRef<RenderTarget> mb, mc;
    int32_t compositeSize = 256;
    int32_t width = 0, height = 0;
    std::vector<MinimapSquareRecord> active, done;
    // Changes waiting for their definition, and the rectangles of "mb"
    // whose depth is to be cleared.
    std::vector<MinimapLocChange> pendingLocChanges;
    std::vector<MinimapChangeRect> changeRects;
    bool locChanged = false;
    // The centre square's record is served first.
    bool centreFirst = true;
    // Draw calls of the current update; a square's object walk stops past
    // the limit, and the rest waits for a later update.
    int32_t drawCounter = 0;
    static constexpr int32_t kDrawLimit = 999;
    // The icon camera of the last composition (row vectors).
    Matrix4 iconView = Matrix4::Identity;
    Matrix4 iconProjection = Matrix4::Identity;
    // Squares drawn into "mb" so far (tests).
    int64_t squaresDrawn = 0;
    // Calls of RefreshArea so far (tests).
    int64_t areaRefreshes = 0;
    MapElementServices* elements = nullptr;
    std::vector<MinimapIcon> areaIcons, stagedAreaIcons;
    // Map elements drawn by the last DrawIcons (tests).
    int64_t iconsDrawn = 0;
    // Map-scene symbols and wall lines drawn into "mb" so far (tests).
    int64_t symbolsDrawn = 0, wallsDrawn = 0;
    // Zones whose models were drawn into "mb" so far (tests).
    int64_t zonesDrawn = 0;
    // Off: no zone's models are drawn, only the symbols and walls.
    bool drawZoneModels = true;

private:
    // The sprite grown with the zoom, its pixel (ox, oy) of the grown size on the point.
    void DrawSpriteScaled(const Texture* texture, float u0, float v0, float u1, float v1, int32_t w,
                          int32_t h, float x, float z, int32_t ox, int32_t oy);
    void CreateComposition();
    // Gives the targets back without asking for a refresh.
    void DropTargets();
    void DropTarget(SharedRef<RenderTarget>& target);
    void ResetSquareRecords(int32_t centreSquareX, int32_t centreSquareZ);
    // One turn of a square: with `render` its terrain, when a better stage
    // is there; with `collect` its icons, zone models, symbols and walls.
    // True once the square is finished.
    bool DrawSquare(WorldScene& scene, MinimapSquareRecord& record, const Matrix4& view,
                    const Matrix4& projection, bool render, bool collect);
    // Renders a drawable into "mb" through the area camera with the
    // minimap's fixed light, depth-tested against what is there.
    void RenderIntoArea(RenderDrawable& drawable, const Matrix4& view, const Matrix4& projection);
    // The zones of the square holding an object without a symbol, or whose
    // symbol is drawn with its zone; false while a symbol's definition loads.
    bool WantedZones(const MapSquare& square, std::array<bool, 64>& wanted) const;
};

}  // namespace kel
