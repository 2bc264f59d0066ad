// What is drawn over players and NPCs in screen space after the world: the
// overhead text with its colours and motions, the health bars, the head
// icons and the hitmarks. The actors' side (positions, texts, hit slots, bar
// lists, icons) comes in as an `OverlayEntity` the application fills; the
// sprites, fonts and definitions through `EntityOverlayServices`. The
// divisors come from definitions and the server and may be 0; every one is
// guarded. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/math/matrix4.h"
#include "ui/component_canvas.h"

namespace kel {

class Font;
struct TextDrawer;

// Where a hitmark is drawn `remaining` cycles before its end: it starts 12
// units over its anchor, centred on its pen width, and has moved by
// (scroll x, -scroll y) at its end.
struct HitmarkPlace {
    int32_t x = 0, y = 0;
};
HitmarkPlace PlaceHitmark(int32_t scrollX, int32_t scrollY, int32_t remaining, int32_t duration,
                          int32_t anchorX, int32_t anchorY, int32_t penWidth);
// 255 until `remaining` falls under duration - fade start, then down to 0
// at the end; no fade start (-1) stays 255.
int32_t HitmarkAlpha(int32_t remaining, int32_t duration, int32_t fadeStart);

// One change of a health bar and what its definition says of it.
struct HealthBarChange {
    int32_t startCycle = 0;
    int32_t startFill = 0, endFill = 0;  // 0..255
    int32_t duration = 0;                // cycles
};
struct HealthBarTiming {
    int32_t fadeStart = -1;  // -1 none
    int32_t step = 0;
    int32_t stay = 0;
};
struct HealthBarLook {
    int32_t width = 0;  // of the fill sprite, at least 2 while the end fill is above 0
    int32_t alpha = 255;
};
HealthBarLook LookOfHealthBar(const HealthBarChange& change, const HealthBarTiming& timing, int32_t fillWidth,
                              int32_t now);

// The colour (0xRRGGBBAA) of an overhead text of colour kind `kind`, with
// `counter` the text's effect counter and `f` how far it is through its time.
uint32_t OverheadTextColour(int32_t kind, int32_t counter, float f);

// A health bar definition as the overlays read it.
struct HealthBarDefinition {
    int32_t fadeStart = -1;
    int32_t step = 0;
    int32_t stay = 0;
    // (fill, back) sprite ids by bar size 0, 1, 2; -1 none.
    int32_t fillSprite[3] = {-1, -1, -1};
    int32_t backSprite[3] = {-1, -1, -1};
};

// A hitmark definition, its variants already resolved.
struct HitmarkDefinition {
    int32_t fontId = -1;  // -1: the default font
    uint32_t textColour = 0xFFFFFF;
    int32_t leftSprite = -1, middleSprite = -1, rightSprite = -1, iconSprite = -1;
    int32_t scrollX = 0, scrollY = 0;
    int32_t fadeStart = -1;
    std::string textPattern = "%1";
    int32_t textYOffset = 0;
    int32_t xOffset = 0, yOffset = 0;
    int32_t multiplier = 1, divisor = 1;
};

// An overhead text as its entity holds it; the start time and the effect
// counter move as it is drawn.
struct OverheadText {
    std::string text;
    int32_t colourKind = 0;  // 0-11
    int32_t effectKind = 0;  // 0-5
    uint64_t endMs = 0, startMs = 0;
    int32_t counter = 0;
    uint64_t lastFrame = ~uint64_t{0};
};

// One hit of an entity; type -1 is an empty slot.
struct OverlayHit {
    int32_t type = -1, value = 0, endCycle = 0, secondType = -1, secondValue = 0, duration = 0;
};

// A health bar slot: its updates sorted by start.
struct OverlayBarUpdate {
    int32_t definition = -1;
    int32_t startCycle = 0, startFill = 0, endFill = 0, duration = 0;
};
struct OverlayBarSlot {
    std::vector<OverlayBarUpdate> updates;
};

// What the overlays read of one player or NPC for one frame.
struct OverlayEntity {
    float position[3] = {0, 0, 0};
    float overheadHeight = 0;  // added to the vertical coordinate
    bool hasView = true;
    int32_t slotId = 0;  // -1 draws nothing
    bool hideText = false;
    bool hidden = false;  // hides the health bars and head icons
    OverheadText* text = nullptr;
    std::vector<OverlayHit>* hits = nullptr;
    std::vector<OverlayBarSlot>* bars = nullptr;
    std::vector<int32_t> headIcons;  // sprite ids, -1 an icon without a picture
    int32_t barSize = 0;             // 0, 1 or 2; other values draw no bar
};

// An NPC's head marker: the sprite it shows and where the last marker pass
// put it. The record stays with its NPC while the NPC keeps its marker id.
struct NpcMarker {
    int32_t textureId = -1;
    int32_t x = 0, y = 0;
};

// What the marker pass reads of one NPC each tick.
struct MarkerEntity {
    float position[3] = {0, 0, 0};
    float overheadHeight = 0;
    bool hasView = true;
    // The definition's head marker sprite, else its base definition's; -1 none.
    int32_t markerId = -1;
    int32_t packedTile = 0;  // level << 28 | tile x << 14 | tile z
    bool hidden = false;
    NpcMarker* record = nullptr;  // kept by the caller with the NPC
    bool hasRecord = false;       // whether `record` holds a marker yet
};

// A sprite ready to draw: the texture rectangle and the image's own size.
struct OverlaySprite {
    PictureQuad quad;  // texture and texture rectangle; the corners are set per draw
    int32_t width = 0, height = 0;
    // Where the sprite's own image starts within its frame.
    int32_t offsetX = 0, offsetY = 0;
};

// The client as the overlays reach it.
class EntityOverlayServices {
public:
    virtual ~EntityOverlayServices() = default;
    // False while the sprite is not ready (asked again next frame) or -1.
    virtual bool Sprite(int32_t spriteId, OverlaySprite& out) = 0;
    // The font of a font id, -1 the default text font; null while not ready.
    virtual Font* OverlayFont(int32_t fontId) = 0;
    virtual const HealthBarDefinition* LoadHealthBarDefinition(int32_t id) = 0;
    virtual const HitmarkDefinition* LoadHitmarkDefinition(int32_t id) = 0;
};

class EntityOverlays {
public:
    // Without a text drawer no text is drawn.
    EntityOverlays(EntityOverlayServices& services, ComponentCanvas& canvas, TextDrawer* text)
        : services_(services), canvas_(canvas), text_(text) {}

    // The frame: the game view's rectangle and the camera's matrices (row
    // vectors), the time, the client cycle and the frame number. Also
    // empties the text rectangles of the last frame.
    void BeginFrame(const Matrix4& viewProjection, const Matrix4& view, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint64_t nowMs, int32_t cycle, uint64_t frame, bool effectsOn);
    void EndFrame() { Active = false; }

    // One player's or NPC's overlays in their order.
    void DrawEntityOverlays(OverlayEntity& entity);

    bool ProjectOverheadAnchor(const OverlayEntity& entity);
    void DrawOverheadText(OverlayEntity& entity);
    void DrawHealthBars(OverlayEntity& entity, int32_t now);
    void DrawHeadIcons(OverlayEntity& entity);
    void DrawHitmarks(OverlayEntity& entity, int32_t now);

    // Where a text of width `tw` at `y` goes among those placed this frame:
    // false when it is pushed past the view's bottom. On success `y` is
    // moved and the text's rectangle kept.
    bool PlaceText(int32_t x, int32_t& y, int32_t tw, int32_t upper, int32_t lower);

    // The head markers, once a tick: the pass starts empty, places each
    // NPC's marker beside the others on its tile (four to a column, 20 units
    // apart) from its overhead anchor in the last frame's view, and answers
    // whether the pointer lies over it, so that the caller offers the NPC's
    // entries. `npc.hasRecord` is cleared when the NPC has no marker.
    void BeginMarkerPass();
    bool NpcMarkerCallback(MarkerEntity& npc, int32_t pointerX, int32_t pointerY);
    // The game view's drawing of the markers the last pass placed.
    void DrawMarkers();

    struct TextRect {
        int32_t x, y, w, h;
    };

    bool Enabled = true;
    bool Active = false;
    bool AnchorProjected = false;
    int32_t AnchorX = 0, AnchorY = 0;
    int32_t ViewX = 0, ViewY = 0, ViewWidth = 0, ViewHeight = 0;
    int32_t OverheadLineHeight = -1;
    std::vector<TextRect> TextRects;
    struct PlacedMarker {
        NpcMarker marker;
        int32_t tile = 0;
        uint8_t hidden = 0;
    };
    std::map<int32_t, int32_t> TileMarkerCounts;
    std::vector<PlacedMarker> Markers;
    // The registry's hitmark offset table: what hit slot k adds to its
    // anchor; slots past its end add nothing.
    std::vector<int32_t> HitOffsetX, HitOffsetY;

private:
    struct HitmarkLayout {
        OverlaySprite left, middle, right, icon;
        bool hasLeft = false, hasMiddle = false, hasRight = false, hasIcon = false;
        Font* font = nullptr;
        std::string text;
        int32_t textWidth = 0;
        int32_t count = 0;
        int32_t leftX = 0, rightX = 0, iconX = 0, middleX = 0, textX = 0;
        int32_t shift = 0;
        int32_t textY = 0;
    };
    bool Project(const float point[3], bool hasView, float& x, float& y) const;
    void LayoutHitmark(const HitmarkDefinition& definition, int32_t value, int32_t& pen, HitmarkLayout& out);
    void DrawHitmark(const HitmarkLayout& layout, int32_t x, int32_t y, uint32_t colour, uint32_t textColour);
    void DrawOverheadTextAt(OverheadText& text, int32_t x, int32_t y, Font& font);
    void DrawSpriteAt(const OverlaySprite& sprite, int32_t x, int32_t y, int32_t w, int32_t h,
                      uint32_t colour);
    void DrawLine(const std::string& text, int32_t x, int32_t baselineY, Font& font, uint32_t colour,
                  const std::vector<int32_t>* offsets);

    EntityOverlayServices& services_;
    ComponentCanvas& canvas_;
    TextDrawer* text_;
    Matrix4 viewProjection_{};
    Matrix4 view_{};
    uint64_t nowMs_ = 0;
    int32_t cycle_ = 0;
    uint64_t frame_ = 0;
    bool effectsOn_ = true;
};

}  // namespace kel
