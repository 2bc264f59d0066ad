// The world map: one area of the world-map data shown as a 2D map that pans
// and zooms. Its data lives in one WorldMapState held by the client's
// WorldMapSystem; the world map component (content type 1400) loads it in
// stages, eases and drags it and draws it, and the overview component (1401)
// shows the whole area with the part in view.
// Main thread only (every class here).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "defs/registry/object/definition.h"
#include "gl/resources/gl_resource.h"
#include "ui/container_component.h"
#include "ui/special/world_map_files.h"
#include "ui/sprite_texture_cache.h"

namespace kel {

class Canvas2D;
class ComponentCanvas;
class DefinitionSource;
class MapElementDefinition;
class MapMarkerDefinition;
class Texture;
class VariantVariables;
class WorldMapData;
class FontMetrics;
struct StartupRecord10;
struct WorldMapArea;

// What the world map reaches of the client; the application wires it.
class WorldMapHost {
public:
    virtual ~WorldMapHost() = default;
    virtual WorldMapData* Data() = 0;
    // Archive files (the map pictures).
    virtual DefinitionSource* Source() = 0;
    virtual bool RegistryReady() = 0;
    // How many map-element definitions there are once the registry is
    // ready; -1 while that type is not registered.
    virtual int32_t MapElementCount() { return 0; }
    // Whether the element cursor shows a definition: it is loaded, listed
    // and its variable conditions hold for the player.
    virtual bool ElementListed(int32_t definitionId) {
        (void)definitionId;
        return false;
    }
    // The tile data's group of archive 41 named by the hash: ready with the
    // group, not yet while the index loads, failed when the archive or the
    // name is not there.
    virtual LoadStatus FindTileGroup(int32_t nameHash, int32_t& group) = 0;
    // Reads the area's element list (the map-area group of `list`'s name)
    // on the first call that finds it; false while it loads. Data without
    // the map-area archive has an empty list.
    virtual bool RequestAreaElements(MapAreaData& list) {
        list.loaded = true;
        return true;
    }
    // Whether the elements marked restricted are placed too.
    virtual bool ShowsRestrictedElements() { return false; }
    // False while a map-element definition is still loading; one that is
    // not there counts as loaded.
    virtual bool MapElementLoaded(int32_t definitionId) {
        (void)definitionId;
        return true;
    }
    // The map-element definition of an id; empty while it loads, while the
    // registry is not ready and for an id it does not hold.
    virtual SharedRef<Definition> MapElement(int32_t definitionId) {
        (void)definitionId;
        return {};
    }
    // A scenery definition by id: ready with it, not yet while it loads,
    // failed when the data holds none of that id.
    virtual LoadStatus Loc(int32_t id, SharedRef<Definition>& out) {
        (void)id, (void)out;
        return LoadStatus::kFailed;
    }
    // A map-scene definition by id; null while it loads, and with `absent`
    // set when there is none to wait for.
    virtual const MapMarkerDefinition* MapScene(int32_t id, bool& absent) {
        (void)id;
        absent = true;
        return nullptr;
    }
    // The player's variables the elements' conditions read; null: none.
    virtual const VariantVariables* PlayerVariables() { return nullptr; }
    // Element sprites by sprite id, the cache the minimap's icons use too.
    virtual SpriteTextureCache* Sprites() { return nullptr; }
    // The world-map configuration: the default area, the label fonts by
    // label size and zoom band, the label shadow. Null until it is loaded.
    virtual const StartupRecord10* Config() { return nullptr; }
    // Draws the labels' text through the interface's fonts.
    virtual ComponentCanvas* TextCanvas() { return nullptr; }
    // The metrics of a font that can draw now; null while its sheet loads
    // and for an id there is no font of.
    virtual const FontMetrics* LabelFont(int32_t fontId) {
        (void)fontId;
        return nullptr;
    }
    // Raises an element's trigger (15 the pointer came onto it, 16 it left,
    // 17 it stays) with the pointer's place.
    virtual void RaiseElementTrigger(int32_t trigger, int32_t definitionId, int32_t category, int32_t x,
                                     int32_t y) {
        (void)trigger, (void)definitionId, (void)category, (void)x, (void)y;
    }
    // The client's interface language (0 English .. 6 Latin-American
    // Spanish) and its default interface font, -1 none: the loading text's.
    virtual int32_t LanguageIndex() { return 0; }
    virtual int32_t DefaultFontId() { return -1; }
    // Whether the login lets the player see the default area's restricted
    // cells.
    virtual bool SeesRestrictedCells() { return false; }
    // Files an element's operation n (1-5) in the right-click menu, with
    // the definition and its category as the entry's subject.
    virtual void AddElementOperation(const std::string& option, const std::string& target, int32_t operation,
                                     int32_t definitionId, int32_t category) {
        (void)option, (void)target, (void)operation, (void)definitionId, (void)category;
    }
    virtual Canvas2D* Canvas() = 0;
    // The pointer in canvas pixels.
    virtual void PointerPosition(float& x, float& y) = 0;
    // The local player's tile; false while there is none.
    virtual bool LocalPlayerTile(int32_t& level, int32_t& x, int32_t& z) = 0;
    // Whether a click on the map teleports instead of walking: the teleport
    // modifier (Control, bit value 4 of the modifier flags) is held and the
    // login's byte 1 is above 0.
    virtual bool ClickTeleports() { return false; }
    // Runs the console's teleport line for the game tile.
    virtual void Teleport(int32_t level, int32_t x, int32_t z) { (void)level, (void)x, (void)z; }
    // A press on the map ended without a drag: the right-click menu, when
    // it holds entries, finishes the press it held back while the map was
    // held (runs its left-click entry, or opens) at the press point.
    virtual void FinishMenuPress(int32_t x, int32_t y) { (void)x, (void)y; }
    // Queues the walk packet's four bytes; false without a game connection.
    virtual bool SendWalk(const uint8_t bytes[4]) = 0;
    virtual int64_t NowMs() = 0;
};

struct FlashEntry {
    int32_t key = 0;
    int32_t count = 0;
    int32_t timer = 0;
};

// One map element placed on the map, at a tile relative to the origin.
struct WorldMapElement {
    int32_t box[4] = {0, 0, 0, 0};
    bool hovered = false;
    // Until the element has a definition to show; skipped ones take no input.
    bool skip = true;
    int32_t level = 0;
    int32_t x = 0, z = 0;
    int32_t definitionId = -1;
};

// A covered cell in view this frame: its left and bottom edges on screen.
struct WorldMapCell {
    int32_t screenX = 0, screenY = 0;
    int32_t column = 0, row = 0;
    int32_t index = 0;
    uint8_t flag = 0;
};

// What covers one closed cell: rectangles and triangles in the fill or the
// line colour, in canvas pixels (y down).
struct CoveredCellShapes {
    struct Rect {
        int32_t x, y, w, h;
        bool line;
        bool operator==(const Rect&) const = default;
    };
    struct Polygon {
        std::vector<std::pair<int32_t, int32_t>> points;
        bool line;
    };
    std::vector<Rect> rects;
    std::vector<Polygon> polygons;
};

// The cover of the cell with its left edge at `left`, its bottom edge at
// `bottom` and `size` pixels square, given its open neighbours' bits.
CoveredCellShapes CoverCell(int32_t left, int32_t bottom, int32_t size, uint8_t openBits);

// A scenery symbol of a cell: the loc's map scene at a tile of the cell.
struct WorldMapIcon {
    uint8_t tileX = 0, tileZ = 0;  // within the cell, 0-7
    int32_t level = 0;
    int32_t x = 0, z = 0;
    int32_t mapScene = -1;
    int32_t loc = -1;
    uint8_t rotation = 0;
    uint8_t flags = 0;
};

// A wall line of a cell, its ends as fractions of the cell (z upward).
struct WorldMapLine {
    float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
    uint32_t colour = 0;  // RGBA
};

struct WorldMapSquareTexture {
    int32_t x = 0, z = 0;
    int64_t lastUsed = 0;
    int16_t resolution = -1;
    std::shared_ptr<Texture> texture;
};

// The pattern masks: 32 (8 shapes x 4 rotations), each at 8, 4, 2 and 1
// pixels square, rows top to bottom.
struct WorldMapMasks {
    std::array<std::array<std::vector<uint8_t>, 4>, 32> masks;
    // Size index 0 is 8 x 8, 1 is 4 x 4, 2 is 2 x 2, 3 is 1 x 1.
    const std::vector<uint8_t>& Mask(int32_t index, int32_t size) const;
    // Sizes and fills every mask, the 8 x 8 ones first.
    void Build();
};

// A shape handed to the canvas's indexed batch: its corners in canvas
// pixels and the triangles over them.
struct WorldMapShapeBuffer {
    std::vector<std::pair<int32_t, int32_t>> points;
    std::vector<int32_t> indices;
};

// Where an element's sprite spans along one axis against its point: low to
// high. Alignment 0 starts at the point, 1 centres it (each half
// (size + 1) / 2, so an odd size takes a pixel more), 2 ends at it.
void WorldMapSpan(int32_t point, int32_t size, int32_t alignment, int32_t& low, int32_t& high);
// Where a scenery symbol is drawn, from its cell's left and bottom edges
// at u pixels a cell and its tile in the cell: sized from its sprite, or
// from its loc's footprint (x and z tiles, swapped when turned a quarter)
// when the map scene is sized by its loc. Left, top, width, height.
std::array<int32_t, 4> WorldMapSymbolRect(int32_t cellX, int32_t cellY, int32_t u, int32_t tileX,
                                          int32_t tileZ, bool byLoc, int32_t spriteWidth,
                                          int32_t spriteHeight, int32_t locX, int32_t locZ, int32_t rotation);
// A flash's alpha at its timer: rising to the period's middle, then falling.
int32_t WorldMapFlashAlpha(int32_t timer, int32_t period);
// The label font band of a target zoom: 0 to 4, -1 below 2 (no labels).
int32_t WorldMapLabelBand(float targetZoom);

// Zoom for an area's default zoom percentage, and the percentage a zoom
// reads back as (float32 throughout, so 111 comes back as 110).
float WorldMapZoomForPercent(int32_t percent);
int32_t WorldMapPercentForZoom(float zoom);

// A GL owner of category 1: its ground textures go with the context.
class WorldMapState final : public GlResource {
public:
    explicit WorldMapState(WorldMapHost* host);
    ~WorldMapState() override;

    // The square textures and the whole-area picture are dropped; the next
    // ready frame builds again the ones it shows.
    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    // Makes the area current when the data holds it and it differs, resetting
    // the state when the id changed; the pending values are kept always.
    void SetArea(int32_t areaId, int32_t pendingX, int32_t pendingZ, bool centre);
    void Reset();
    // One load stage; false when it lacks data this frame.
    bool RunLoadStage(int32_t playerLevel, int32_t playerX, int32_t playerZ, bool havePlayer);
    // The per-frame easing, flash ticks and element-cache upkeep once loaded.
    void ReadyUpdate();
    // The screen point inside (x, y, w, h) as a game tile; false off the map.
    bool ScreenToGame(int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t w, int32_t h, int32_t& level,
                      int32_t& gameX, int32_t& gameZ) const;
    void TickFlashes(std::vector<FlashEntry>& list);
    // Restarts the flash of a key (inserted in key order when missing) with
    // the state's current count and period.
    void Flash(std::vector<FlashEntry>& list, int32_t key);
    // Adds an element unless one of the same definition stands on the same
    // tile; an absolute position is made relative to the origin first.
    void AddElement(int32_t definitionId, int32_t level, int32_t x, int32_t z, bool relative);
    // The cursor's next listed element; past the last an element of level -1.
    // The cursor keeps rising on every call.
    const WorldMapElement& NextElement();
    // Fills the empty element-cache slots of the placed elements with the
    // definition each shows, or leaves them empty while it is hidden.
    void RefreshElementCache();
    // Turns the tile data's objects, from the next one on, into wall lines,
    // scenery symbols and elements; false while a definition it needs loads.
    bool ProcessObjects();
    // Covers a cell without its flag in a square that is not all clear: the
    // cell at (screen left, screen bottom), u pixels square, bevelled
    // towards the open cells around it.
    void DrawCoveredCell(Canvas2D& canvas, int32_t cellX, int32_t cellY, int32_t u, int32_t column,
                         int32_t row);
    // The open neighbours of a cell as bits: 0 the cell above, then
    // clockwise (1 above right, 2 right, ... 7 above left); cells outside
    // the grid are closed.
    uint8_t OpenNeighbours(int32_t column, int32_t row) const;
    // Sets each map square's clear flag: no cell of it nor of the ring of
    // cells around it has its cell flag.
    void MarkClearSquares();
    // The definition an element shows this frame; null while its slot is empty.
    const MapElementDefinition* CachedElement(int32_t definitionId) const;
    void Draw(Canvas2D& canvas, int32_t x, int32_t y, int32_t w, int32_t h);
    // Builds the whole-area picture's texture; false while its file is pending.
    bool BuildOverviewTexture();

    WorldMapHost* host;
    int32_t loadState = 0;
    int32_t tileGroup = -1;
    int32_t areaId = -1;
    SharedRef<WorldMapArea> area;
    int32_t originX = -1, originZ = -1;
    int32_t width = -1, height = -1;
    int32_t cellsX = -1, cellsZ = -1;
    int32_t positionX = -1, positionZ = -1;
    int32_t targetX = -1, targetZ = -1;
    int32_t dragStartX = 0, dragStartZ = 0, dragAnchorX = 0, dragAnchorY = 0;
    float zoom = 0.8f, targetZoom = 0.8f;
    int32_t playerX = -1, playerZ = -1;
    int32_t pendingX = -1, pendingZ = -1;
    bool centreOnPending = false;
    int32_t visibleWidth = 0, visibleHeight = 0;
    float viewRect[4] = {0, 0, 0, 0};
    std::vector<FlashEntry> elementFlashes, categoryFlashes;
    int32_t flashPeriod = 50;
    int32_t flashCount = 3;
    bool flashForever = false;
    bool hideWalls = false, hideElements = false, hideMapScenes = false;
    bool hideLabelSize[3] = {false, false, false};
    bool scriptFlag = false;
    std::vector<WorldMapElement> elements;
    int32_t elementCursor = -1;
    // The area's own element list, read once per area.
    MapAreaData areaElements;
    // One byte per map-element definition id, sized when loading starts.
    std::vector<uint8_t> hiddenById;
    // Category -> hidden; scripts add entries, and every category the cache
    // meets gets one.
    std::map<int32_t, bool> categoryHidden;
    // One slot per map-element definition id: the (variant-resolved)
    // definition shown, empty while hidden or not decided yet.
    std::vector<SharedRef<Definition>> elementCache;
    // Label fonts by label size and zoom band; -1 none. Kept over resets,
    // like the fonts they name.
    int32_t labelFonts[3][5] = {{-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}};
    bool labelFontsTaken[3][5] = {};
    // When the element-visibility cache was last cleared (steady ms); 0
    // rebuilds it on the next frame.
    int64_t cacheRefreshMs = 0;
    std::vector<WorldMapObject> objects;
    size_t nextObject = 0;
    // Per cell (row * cells x + column): its symbols and wall lines.
    std::vector<std::vector<WorldMapIcon>> cellIcons;
    std::vector<std::vector<WorldMapLine>> cellLines;
    std::vector<uint8_t> coverage;
    std::vector<uint8_t> cellFlags;
    std::vector<uint8_t> squareClear;
    // The shown area is the configuration's default one; a new state
    // starts restricted.
    bool restrictedView = true;
    std::vector<WorldMapCell> visibleCells;
    WorldMapOverview overview;
    std::shared_ptr<Texture> overviewTexture;
    std::vector<WorldMapSquareTexture> squareTextures;
    // The masks the square textures' patterns are painted with.
    WorldMapMasks masks;
    // The covered cells' bevels go through these, three and four corners.
    WorldMapShapeBuffer triangleBuffer, quadBuffer;

private:
    void SetUpArea(int32_t playerLevel, int32_t playerX, int32_t playerZ, bool havePlayer);
    void DrawReady(Canvas2D& canvas, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawWalls(Canvas2D& canvas, int32_t u);
    void DrawSymbols(Canvas2D& canvas, int32_t u);
    void DrawElement(Canvas2D& canvas, WorldMapElement& element, int32_t x0, int32_t y0, int32_t u, int32_t x,
                     int32_t y, int32_t w, int32_t h);
    bool TakeLabelFonts();
    // Restricted view without the login's leave: cells without their flag
    // show no walls, symbols or elements. Set by each ready frame.
    bool restrictedMode_ = false;
    std::shared_ptr<Texture> BuildSquareTexture(int32_t sx, int32_t sz, int32_t resolution) const;
};

class WorldMapSystem {
public:
    // The system every world map component uses; set by the application.
    static void Set(WorldMapSystem* system);
    static WorldMapSystem* Get();

    WorldMapHost* host = nullptr;
    std::unique_ptr<WorldMapState> state;
    int32_t pressState = 0;
    bool hovered = false;
    bool walkPending = false;
};

class WorldMapComponent final : public ScrollableComponent {
public:
    WorldMapComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType);
    // Takes the state out of the system and destroys it, whichever world map
    // installed it: a world map owns the state for as long as it lives.
    ~WorldMapComponent() override;
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }

    // The factory makes these classes for content types 1400 and 1401.
    static void Register();

    int32_t clickedLevel = -1, clickedX = 0, clickedZ = 0;
    int32_t pressX = 0, pressY = 0;
    bool dragged = false;
};

class WorldMapOverviewComponent final : public ScrollableComponent {
public:
    WorldMapOverviewComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType);
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }
};

}  // namespace kel
