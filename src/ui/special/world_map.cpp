// The world map's state: its pattern masks, the staged loading of an area
// from the world-map data and the archives' pictures, the screen mapping
// and its inverse, the easing, drag and walk of the component's input, the
// element cache, and the drawing of the loading bar, the ground from
// per-square textures, the walls and scenery symbols of the tile data's
// objects, and the elements with their sprites and labels.
#include "ui/special/world_map.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>

#include "asset/texture/texture_page.h"
#include "cache/client/archive_index.h"
#include "cache/image/image.h"
#include "cache/image/png_decoder.h"
#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "core/text/localised_text.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/records/startup_records.h"
#include "defs/types/map_element_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/scenery_definition.h"
#include "gl/textures/texture.h"
#include "render/canvas/canvas_2d.h"
#include "render/renderer.h"
#include "ui/component_canvas.h"
#include "ui/component_factory.h"
#include "ui/text/text_layout.h"
#include "world/scene/world_map_data.h"

namespace kel {

namespace {

// The picture and overview groups of the world-map archive hold one file per area, requested by
// area id. The tile archive is addressed differently: its group is looked up from the hash of the
// area's name, and file 0 of that group is read.
constexpr uint32_t kWorldMapArchive = 23;
constexpr uint32_t kTileArchive = 41;
constexpr uint32_t kPictureGroup = 2;
constexpr uint32_t kOverviewGroup = 4;

// The atomic covers the pointer alone. The system behind it, its state and its host are used
// without a lock here, and this pointer owns nothing.
std::atomic<WorldMapSystem*> worldMapSystem{nullptr};

// The 8 x 8 rows of the 32 masks, one byte a row, highest bit x = 0.
constexpr uint8_t kMask8[32][8] = {
    {0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF}, {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80},
    {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01}, {0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF},
    {0xF0, 0xF0, 0xE0, 0xE0, 0xC0, 0xC0, 0x80, 0x80}, {0xFF, 0x3F, 0x0F, 0x03, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x01, 0x03, 0x03, 0x07, 0x07, 0x0F, 0x0F}, {0x00, 0x00, 0x00, 0x00, 0xC0, 0xF0, 0xFC, 0xFF},
    {0x0F, 0x0F, 0x07, 0x07, 0x03, 0x03, 0x01, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x03, 0x0F, 0x3F, 0xFF},
    {0x80, 0x80, 0xC0, 0xC0, 0xE0, 0xE0, 0xF0, 0xF0}, {0xFF, 0xFC, 0xF0, 0xC0, 0x00, 0x00, 0x00, 0x00},
    {0x1F, 0x1F, 0x3F, 0x3F, 0x7F, 0x7F, 0xFF, 0xFF}, {0x80, 0xE0, 0xF8, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFE, 0xFE, 0xFC, 0xFC, 0xF8, 0xF8}, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x07, 0x01},
    {0xF8, 0xF8, 0xFC, 0xFC, 0xFE, 0xFE, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xF8, 0xE0, 0x80},
    {0xFF, 0xFF, 0x7F, 0x7F, 0x3F, 0x3F, 0x1F, 0x1F}, {0x01, 0x07, 0x1F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00},
    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}, {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x80, 0xC0, 0xE0, 0xF0}, {0xF0, 0xE0, 0xC0, 0x80, 0x00, 0x00, 0x00, 0x00},
    {0x0F, 0x07, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x07, 0x0F},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x3F, 0x1F}, {0x1F, 0x3F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0xF8, 0xFC, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFC, 0xF8}};
// The 4 x 4 rows, one hex digit a row, highest bit x = 0.
constexpr uint8_t kMask4[32][4] = {
    {8, 12, 14, 15},  {15, 14, 12, 8}, {15, 7, 3, 1},    {1, 3, 7, 15},   {12, 12, 8, 8},   {15, 3, 0, 0},
    {1, 1, 3, 3},     {0, 0, 12, 15},  {3, 3, 1, 1},     {0, 0, 3, 15},   {8, 8, 12, 12},   {15, 12, 0, 0},
    {7, 7, 15, 15},   {8, 14, 15, 15}, {15, 15, 14, 14}, {15, 15, 7, 1},  {14, 14, 15, 15}, {15, 15, 14, 8},
    {15, 15, 7, 7},   {1, 7, 15, 15},  {14, 14, 14, 14}, {15, 15, 15, 0}, {3, 3, 3, 3},     {0, 0, 15, 15},
    {0, 0, 8, 12},    {12, 8, 0, 0},   {3, 1, 0, 0},     {0, 0, 1, 3},    {15, 15, 15, 7},  {7, 15, 15, 15},
    {14, 15, 15, 15}, {15, 15, 15, 14}};
// The 2 x 2 rows, two bits a row, left pixel first.
constexpr uint8_t kMask2[32][2] = {{2, 3}, {3, 2}, {3, 1}, {1, 3}, {2, 2}, {3, 0}, {1, 1}, {0, 3},
                                   {1, 1}, {0, 3}, {2, 2}, {3, 0}, {3, 3}, {2, 3}, {3, 3}, {3, 1},
                                   {3, 3}, {3, 2}, {3, 3}, {1, 3}, {3, 3}, {3, 3}, {1, 1}, {0, 3},
                                   {0, 2}, {2, 0}, {1, 0}, {0, 1}, {3, 3}, {3, 3}, {3, 3}, {3, 3}};

// Rounds towards minus infinity, where plain division rounds towards zero, so map squares left of
// or below zero still snap to their own lower edge. With b = 64, -1 gives -1, -64 gives -1 and -65
// gives -2. The divisor must be positive.
int32_t FloorDiv(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Cells of 8 tiles are U pixels; the screen x of column 0 and the screen y
// of row 0's bottom edge.
struct Mapping {
    // The size of a cell in pixels, then the screen point of the map's lower left corner. Screen y
    // grows downward while map z grows upward, so rows are subtracted from y0.
    int32_t u, x0, y0;
};
// Puts the tile at the given position in the middle of the view. At zoom 2 a cell is 8 pixels;
// position (80, 80) in a 400 x 400 view at the screen's origin gives x0 = 200 - 80 = 120 and y0 =
// 80.5 + 200, cut to 280. ScreenToGame repeats this arithmetic with the same rounding, so a change
// here must be made there too, or clicks miss the drawn tiles.
Mapping MapFor(float zoom, int32_t positionX, int32_t positionZ, int32_t x, int32_t y, int32_t w, int32_t h) {
    Mapping m;
    // Rounding up to whole pixels keeps neighbouring cells flush at fractional zooms, since their
    // edges are then whole multiples of one integer.
    m.u = static_cast<int32_t>(std::ceil(4.0f * zoom));
    m.x0 = x + static_cast<int32_t>(static_cast<float>(w) * 0.5f -
                                    static_cast<float>(positionX) * 0.125f * static_cast<float>(m.u));
    m.y0 =
        y + static_cast<int32_t>((static_cast<float>(positionZ) + 0.5f) * 0.125f * static_cast<float>(m.u) +
                                 static_cast<float>(h) * 0.5f);
    return m;
}

// The image flag that asks for plain RGBA8 texels.
constexpr uint32_t kRgba8Flags = 0x20;

// The edge in texels of a 64-tile square's texture. Such a square is 8 cells wide, so it covers 64
// pixels at zoom 2 and 512 at zoom 16. The steps are coarse on purpose of the caller's test:
// DrawReady rebuilds a texture when this value changes, so easing the zoom within a step costs
// nothing.
int32_t ResolutionFor(float zoom) {
    if (zoom > 8.0f) return 512;
    if (zoom > 6.0f) return 256;
    if (zoom > 4.0f) return 128;
    if (zoom >= 3.0f) return 64;
    return 32;
}

// Expects w * h * 4 bytes of RGBA. A failed creation gives an empty pointer, which callers take as
// "no texture" and draw something else or nothing.
std::shared_ptr<Texture> MakeTexture(const uint8_t* rgba, int32_t w, int32_t h, bool mipmaps) {
    auto texture = std::make_shared<Texture>();
    if (!texture->CreateFromImage(static_cast<uint32_t>(w), static_cast<uint32_t>(h), rgba, 1, w * h * 4,
                                  mipmaps, true, false, kRgba8Flags))
        return {};
    return texture;
}

}  // namespace

// Picks the mask for a block of `size` pixels a side. The four slots follow the order Build fills
// them in: 8, 4, 2, 1. An index outside 0 to 31 is clamped, which a pattern byte with its low six
// bits zero relies on, as it yields a negative index.
const std::vector<uint8_t>& WorldMapMasks::Mask(int32_t index, int32_t size) const {
    const int32_t s = size >= 8 ? 0 : size >= 4 ? 1 : size >= 2 ? 2 : 3;
    return masks[static_cast<size_t>(std::clamp(index, 0, 31))][static_cast<size_t>(s)];
}

// Unpacks the bit rows into one byte per pixel, so that BuildSquareTexture can index a mask
// directly. It has to run before a mask is read; the state's constructor does that.
void WorldMapMasks::Build() {
    for (int32_t s = 0; s < 4; ++s) {
        const int32_t n = 8 >> s;
        for (int32_t i = 0; i < 32; ++i) {
            std::vector<uint8_t>& mask = masks[size_t(i)][size_t(s)];
            mask.assign(size_t(n) * size_t(n), 0);
            for (int32_t row = 0; row < n; ++row)
                for (int32_t col = 0; col < n; ++col) {
                    // The 1 x 1 mask has no table: its single pixel is set, so a pattern at that
                    // size shows its second colour. For the other sizes the leftmost pixel is the
                    // highest bit; 0xC0 in an 8-pixel row sets columns 0 and 1.
                    uint8_t bit = 1;
                    if (n == 8) bit = (kMask8[i][row] >> (7 - col)) & 1;
                    if (n == 4) bit = (kMask4[i][row] >> (3 - col)) & 1;
                    if (n == 2) bit = (kMask2[i][row] >> (1 - col)) & 1;
                    mask[size_t(row) * size_t(n) + size_t(col)] = bit;
                }
        }
    }
}

// Lays a length against an anchor point: starting at it, centred on it or ending at it. Another
// alignment gives an empty span at the point. The centred half is rounded up, so an odd size grows
// by a pixel: size 15 at point 100 spans 92 to 108.
void WorldMapSpan(int32_t point, int32_t size, int32_t alignment, int32_t& low, int32_t& high) {
    switch (alignment) {
        case 0:
            low = point;
            high = point + size;
            return;
        case 1: {
            const int32_t half = (size + 1) >> 1;
            low = point - half;
            high = point + half;
            return;
        }
        case 2:
            low = point - size;
            high = point;
            return;
        default:
            low = high = point;
    }
}

// Returns left, top, width and height of a symbol, where cellY is the cell's bottom edge on
// screen. With u = 32, tile (3, 2) and a loc of 2 x 3 tiles at rotation 1, the sides swap to w =
// 12 and h = 8. The lift is 12 + 2 = 14, so the result is (cellX + 11, cellY - 16, 12, 8).
std::array<int32_t, 4> WorldMapSymbolRect(int32_t cellX, int32_t cellY, int32_t u, int32_t tileX,
                                          int32_t tileZ, bool byLoc, int32_t spriteWidth,
                                          int32_t spriteHeight, int32_t locX, int32_t locZ,
                                          int32_t rotation) {
    // The lift from the cell's bottom edge to the upper edge of the tile; the symbol is then
    // centred vertically around it, give or take the small constants below.
    int32_t w = 0, h = 0, o = ((tileZ + 1) * u) >> 3;
    if (!byLoc) {
        h = static_cast<int32_t>(static_cast<float>(((spriteHeight - 2) * u) >> 3) * 0.2857143f);
        w = static_cast<int32_t>(static_cast<float>(((spriteWidth - 2) * u) >> 3) * 0.2857143f);
    } else {
        // A quarter turn swaps the loc's footprint, so its z size becomes the width on the map.
        const bool across = rotation == 1 || rotation == 3;
        h = ((across ? locX : locZ) * u) >> 3;
        w = ((across ? locZ : locX) * u) >> 3;
        o += static_cast<int32_t>(static_cast<float>(h) * 0.35f);
    }
    return {((tileX * u) >> 3) + cellX - 1, cellY - o - (h >> 1) + 2, w, h};
}

// A triangle wave over one period: the timer counts down, and its upper half is mirrored onto the
// lower. With period 100 the alpha is 0 at 100, 63 at 75, 127 at 50 and 63 again at 25. A period
// of zero or less gives 0 and so avoids the division.
int32_t WorldMapFlashAlpha(int32_t timer, int32_t period) {
    if (period <= 0) return 0;
    if (timer > period / 2) timer = period - timer;
    return std::clamp(timer * 255 / period, 0, 255);
}

// Chooses the column of labelFonts for a zoom. Below zoom 2 it gives -1, which callers must test
// before indexing; DrawElement then leaves the label out.
int32_t WorldMapLabelBand(float targetZoom) {
    if (targetZoom >= 8.0f) return 4;
    if (targetZoom >= 6.0f) return 3;
    if (targetZoom >= 4.0f) return 2;
    if (targetZoom >= 3.0f) return 1;
    if (targetZoom >= 2.0f) return 0;
    return -1;
}

// Linear between the two ends: 25 percent is zoom 2, 100 percent is 75 * 0.08 + 2 = 8, and 200
// percent is 16. Values beyond the ends stay at them.
float WorldMapZoomForPercent(int32_t p) {
    if (p <= 25) return 2.0f;
    if (p >= 200) return 16.0f;
    return static_cast<float>(p - 25) * 0.08f + 2.0f;
}

// The inverse of WorldMapZoomForPercent: zoom 8 gives 6 * 12.5 + 25 = 100. Because the result is
// floored, the factor's tiny excess keeps a product that belongs on a whole percent from slipping
// to the one below.
int32_t WorldMapPercentForZoom(float zoom) {
    // 12.500001 is the float just above 12.5, as the conversion has it.
    return static_cast<int32_t>(std::floor((zoom - 2.0f) * 12.500001f + 25.0f));
}

// ---------------------------------------------------------------- state

WorldMapState::WorldMapState(WorldMapHost* h) : GlResource(1), host(h) {
    masks.Build();
    // The index lists stay fixed from here on and DrawCoveredCell overwrites just the points. The
    // quad is cut along its first and third point, so its four points must be given in order
    // around the outline.
    triangleBuffer.points.assign(3, {0, 0});
    triangleBuffer.indices = {0, 1, 2};
    quadBuffer.points.assign(4, {0, 0});
    quadBuffer.indices = {0, 1, 2, 0, 2, 3};
}

WorldMapState::~WorldMapState() = default;

// Drops the textures and keeps the load stage and decoded pixels. The next frame makes new square
// entries and builds their textures from the overview, and both drawing paths ask for the
// whole-area picture again when it is missing.
void WorldMapState::ReleaseGlObjects() {
    squareTextures.clear();
    overviewTexture.reset();
}

void WorldMapState::OnContextEvent(int32_t code) {
    if (code == kGlContextLost) ReleaseGlObjects();
}

// Takes the state back to the first load stage. The area itself, the pending point, the hidden
// categories and the label fonts already taken survive. Sizes and position keep their old values
// until SetUpArea runs, so the emptied coverage is what tells Draw that there is nothing to show
// yet.
void WorldMapState::Reset() {
    loadState = 0;
    elementFlashes.clear();
    categoryFlashes.clear();
    coverage.clear();
    cellFlags.clear();
    squareClear.clear();
    objects.clear();
    nextObject = 0;
    cellIcons.clear();
    cellLines.clear();
    elements.clear();
    elementCache.clear();
    areaElements = MapAreaData{};
    squareTextures.clear();
    overview = WorldMapOverview{};
    overviewTexture.reset();
}

// Switches to the area with this id. If the world-map data is not ready or holds no such area, the
// current area stays, yet the requested point is still recorded. SetUpArea uses that point when
// the load reaches it.
void WorldMapState::SetArea(int32_t id, int32_t px, int32_t pz, bool centre) {
    WorldMapData* data = host ? host->Data() : nullptr;
    const int32_t before = areaId;
    if (data != nullptr && data->EnsureLoaded() == LoadStatus::kReady) {
        for (const SharedRef<WorldMapArea>& a : data->Areas()) {
            if (!a || a->areaId != id) continue;
            // Compared by object, not by id: a different object for the same id replaces the held
            // one without a reload, since the reset below depends on the id having changed.
            if (a.Get() != area.Get()) {
                area = a;
                areaId = id;
                // Without the configuration no area is the default one.
                const StartupRecord10* config = host ? host->Config() : nullptr;
                restrictedView = config != nullptr && id == config->value1;
            }
            break;
        }
    }
    if (areaId != before) Reset();
    pendingX = px;
    pendingZ = pz;
    centreOnPending = centre;
}

// Finds the 64-tile squares that restricted mode may paint with one rectangle. A square qualifies
// when no flagged cell lies in it or in the ring of cells around it. It must run after the tile
// data has filled the cell flags.
void WorldMapState::MarkClearSquares() {
    const int32_t sqx = width / 64, sqz = height / 64;
    squareClear.assign(size_t(std::max(0, sqx * sqz)), 1);
    // Without a flag for each cell the squares keep the value 1, so they count as clear and are
    // filled whole in restricted mode.
    if (cellFlags.size() < size_t(std::max(0, cellsX * cellsZ))) return;
    for (int32_t sz = 0; sz < sqz; ++sz)
        for (int32_t sx = 0; sx < sqx; ++sx) {
            bool any = false;
            // The window reaches one cell past the square on each side: square 1 looks at rows 7
            // to 16. A flag just outside matters because CoverCell draws a border towards an open
            // neighbour, and a plain square fill would lose it.
            for (int32_t r = std::max(8 * sz - 1, 0); r < std::min(8 * sz + 9, cellsZ) && !any; ++r)
                for (int32_t c = std::max(8 * sx - 1, 0); c < std::min(8 * sx + 9, cellsX); ++c)
                    if (cellFlags[size_t(r) * size_t(cellsX) + size_t(c)]) {
                        any = true;
                        break;
                    }
            squareClear[size_t(sz) * size_t(sqx) + size_t(sx)] = any ? 0 : 1;
        }
}

// Derives everything that depends on the area's bounds: origin and size, the empty per-cell
// tables, the opening position and zoom, and the coverage. Later stages index those tables by
// cell, so this has to come before the tile data is decoded.
void WorldMapState::SetUpArea(int32_t level, int32_t px, int32_t pz, bool havePlayer) {
    const WorldMapArea& a = *area;
    const MapRect& b = a.mapBounds;
    // Grows the bounds outward to whole 64-tile squares. Bounds from x = 100 with width 50 give
    // origin 64 and width 128 - 64 + 64 = 128, so the map runs from 64 to 192. The cell counts are
    // therefore multiples of 8.
    originX = FloorDiv(b.x, 64) * 64;
    originZ = FloorDiv(b.z, 64) * 64;
    width = FloorDiv(b.x + b.width, 64) * 64 - originX + 64;
    height = FloorDiv(b.z + b.height, 64) * 64 - originZ + 64;
    cellsX = width / 8;
    cellsZ = height / 8;
    cellIcons.assign(size_t(cellsX) * size_t(cellsZ), {});
    cellLines.assign(size_t(cellsX) * size_t(cellsZ), {});
    int32_t mx = 0, mz = 0;
    // -1 marks a player that is not on this map, so the range test below fails and the next choice
    // of position is tried.
    playerX = playerZ = -1;
    if (havePlayer && a.GameToMap(level, px, pz, mx, mz)) {
        playerX = mx - originX;
        playerZ = mz - originZ;
    }
    // The opening position comes from the requested point, else the player if on the map, else the
    // area's own origin. A requested point that does not map leaves the position as it was, and
    // the request is used up either way.
    if (centreOnPending) {
        if (a.GameToMap(0, pendingX, pendingZ, mx, mz)) {
            positionX = mx - originX;
            positionZ = mz - originZ;
        }
        pendingX = pendingZ = -1;
        centreOnPending = false;
    } else if (playerX >= 0 && playerX < width && playerZ >= 0 && playerZ < height) {
        positionX = playerX;
        positionZ = playerZ;
    } else if (a.origin.level != -1 && a.GameToMap(a.origin.level, static_cast<int32_t>(a.origin.x),
                                                   static_cast<int32_t>(a.origin.z), mx, mz)) {
        positionX = mx - originX;
        positionZ = mz - originZ;
    }
    // Target and position are set alike, and clamped alike below, so the map opens at its place
    // instead of easing towards it from the last area's.
    targetX = positionX;
    targetZ = positionZ;
    zoom = targetZoom = WorldMapZoomForPercent(a.value);
    positionX = targetX = std::clamp(positionX, 0, width);
    positionZ = targetZ = std::clamp(positionZ, 0, height);

    // Marks the cells that the area's sections fill; cells outside them are not drawn. For a
    // section at map x = 70 with width 20 and origin 64, c0 is 0 and c1 is 21 / 8 = 2, so columns
    // 0 and 1 are covered.
    coverage.assign(size_t(cellsX) * size_t(cellsZ), 0);
    for (const WorldMapSection& s : a.sections) {
        const int32_t c0 = s.map.x / 8 - originX / 8, r0 = s.map.z / 8 - originZ / 8;
        // Upper ends exclusive: a rectangle narrower than 7 tiles covers no cell.
        const int32_t c1 = std::min(c0 + (s.map.width + 1) / 8, cellsX);
        const int32_t r1 = std::min(r0 + (s.map.height + 1) / 8, cellsZ);
        for (int32_t r = std::max(r0, 0); r < r1; ++r)
            for (int32_t c = std::max(c0, 0); c < c1; ++c)
                coverage[size_t(r) * size_t(cellsX) + size_t(c)] = 1;
    }
    cellFlags.assign(size_t(cellsX) * size_t(cellsZ), 0);
}

// Loads the picture of the whole area. False means "ask again later"; true means that there is
// nothing more to wait for, not that a picture exists. With an absent or unreadable file
// overviewTexture stays empty, and loading goes on without it.
bool WorldMapState::BuildOverviewTexture() {
    DefinitionSource* source = host ? host->Source() : nullptr;
    if (source == nullptr || areaId < 0) return false;
    SharedRef<ByteBuffer> file;
    const LoadStatus s =
        source->RequestFile(file, kWorldMapArchive, kPictureGroup, static_cast<uint32_t>(areaId), 1);
    if (s == LoadStatus::kNotYet) return false;
    if (s == LoadStatus::kReady && file) {
        file->SetPosition(0);
        Image image;
        if (DecodePngRgba(image, *file) && image.width > 0)
            overviewTexture = MakeTexture(image.pixels, image.width, image.height, false);
    }
    return true;
}

// Does at most one stage of the load per call and returns true when it moved on. A false result
// leaves loadState where it was, so the next call tries the same stage again; that is how waiting
// for files works without blocking. HandleInput calls it until stage 8, where the map counts as
// ready.
bool WorldMapState::RunLoadStage(int32_t level, int32_t px, int32_t pz, bool havePlayer) {
    if (!area) return false;
    DefinitionSource* source = host ? host->Source() : nullptr;
    switch (loadState) {
        case 0: {
            if (source == nullptr) return false;
            // The tile data's group is named by the area's name; without the
            // archive it stays unset and the map has no cell flags.
            tileGroup = -1;
            int32_t group = -1;
            const LoadStatus found = host->FindTileGroup(NameHash(area->firstName.CStr()), group);
            if (found == LoadStatus::kNotYet) return false;
            if (found == LoadStatus::kReady) tileGroup = group;
            if (!host->RegistryReady()) return false;
            // A negative count means that the number of definitions is not known yet. It must be
            // known here, because both tables below are indexed by definition id and other methods
            // skip ids beyond their size.
            const int32_t definitions = host->MapElementCount();
            if (definitions < 0) return false;
            hiddenById.assign(size_t(definitions), 0);
            elementCache.assign(size_t(definitions), SharedRef<Definition>{});
            loadState = 1;
            return true;
        }
        case 1:
            // Runs once per load and not again while stage 2 waits, so the marks that
            // ProcessObjects has gathered in the cell tables are not wiped.
            SetUpArea(level, px, pz, havePlayer);
            loadState = 2;
            return true;
        case 2: {
            // Objects left from an earlier frame resume where they stopped.
            if (objects.empty() && tileGroup >= 0 && source != nullptr) {
                SharedRef<ByteBuffer> file;
                const LoadStatus s =
                    source->RequestFile(file, kTileArchive, static_cast<uint32_t>(tileGroup), 0, 1);
                if (s == LoadStatus::kNotYet) return false;
                if (s == LoadStatus::kReady && file) {
                    nextObject = 0;
                    // The decoder reports damaged data by throwing. Catching it here lets the load
                    // finish with the cell flags and objects read so far.
                    try {
                        DecodeWorldMapTiles(file->Data(), file->Length(), originX, originZ, cellsX, cellsZ,
                                            cellFlags, objects);
                    } catch (const KelException&) {
                        // What was read before the damage stays.
                    }
                }
            }
            // May stop partway through the list for a definition that is still loading. The list
            // is then not empty, so the next call skips the decoding and goes on from nextObject.
            if (!ProcessObjects()) return false;
            // Emptying the list does more than free memory: DrawElement and the overview's dots
            // take a non-empty list to mean that the objects are still being processed, and show
            // nothing until it is gone.
            objects.clear();
            nextObject = 0;
            loadState = 3;
            return true;
        }
        case 3: {
            // Needs the complete cell flags, which is why it follows the tile stage.
            MarkClearSquares();
            loadState = 4;
            return true;
        }
        case 4: {
            if (host == nullptr) return false;
            // The list is named as the tile data's group is.
            if (!areaElements.loaded) areaElements.groupName = area->firstName.CStr();
            if (!host->RequestAreaElements(areaElements)) return false;
            const bool restricted = host->ShowsRestrictedElements();
            // Two passes on purpose: the first makes sure that each wanted definition is loaded,
            // the second adds the elements. Waiting therefore happens before the list is touched.
            // The coordinates are map coordinates, so AddElement is told to subtract the origin.
            for (const MapAreaElement& e : areaElements.elements)
                if ((restricted || e.flag == 0) && !host->MapElementLoaded(e.value)) return false;
            for (const MapAreaElement& e : areaElements.elements)
                if (restricted || e.flag == 0)
                    AddElement(e.value, e.coordinate.level, static_cast<int32_t>(e.coordinate.x),
                               static_cast<int32_t>(e.coordinate.z), false);
            loadState = 5;
            return true;
        }
        case 5:
            // Holds the load until the configured label fonts are there, so DrawElement can
            // measure and draw names from the first ready frame.
            if (!TakeLabelFonts()) return false;
            loadState = 6;
            return true;
        case 6:
            if (!BuildOverviewTexture()) return false;
            loadState = 7;
            return true;
        case 7: {
            if (source == nullptr) return false;
            SharedRef<ByteBuffer> file;
            const LoadStatus s =
                source->RequestFile(file, kWorldMapArchive, kOverviewGroup, static_cast<uint32_t>(areaId), 1);
            if (s == LoadStatus::kNotYet) return false;
            if (s == LoadStatus::kReady && file) {
                // Without decoded pixels BuildSquareTexture returns nothing and DrawReady falls
                // back to pieces of the whole-area picture.
                try {
                    DecodeWorldMapOverview(file->Data(), file->Length(), width, overview);
                } catch (const KelException&) {
                    // A damaged file leaves the squares to the whole-area picture.
                }
            }
            loadState = 8;
            return true;
        }
        default:
            return false;
    }
}

// Turns the decoded objects into wall lines, symbols and elements. It returns false when a
// definition is not loaded yet. Those returns come before the current object has left a mark, so
// taking the same object up again later adds no line or symbol twice.
bool WorldMapState::ProcessObjects() {
    if (host == nullptr) return objects.empty();
    const VariantVariables* variables = host->PlayerVariables();
    for (; nextObject < objects.size(); ++nextObject) {
        const WorldMapObject& o = objects[nextObject];
        SharedRef<Definition> found;
        const LoadStatus status = host->Loc(o.id, found);
        if (status == LoadStatus::kNotYet) return false;
        const SceneryDefinition* loc = DefinitionAs<SceneryDefinition>(found);
        // A loc the data does not hold has nothing to show.
        if (status != LoadStatus::kReady || loc == nullptr) continue;
        // With variants the element id comes from the variant chosen by the player's variables,
        // not from the base definition. A variant that cannot be resolved gives -1, which means no
        // element.
        int32_t elementId = loc->value107;
        if (!loc->variants.empty()) {
            SharedRef<Definition> shown;
            const LoadStatus resolved = loc->ResolveVariant(shown, variables);
            if (resolved == LoadStatus::kNotYet) return false;
            const SceneryDefinition* variant = DefinitionAs<SceneryDefinition>(shown);
            elementId = resolved == LoadStatus::kReady && variant ? variant->value107 : -1;
        }
        // The last point at which an object may still wait. Everything from here on changes the
        // cell tables, so a new wait condition belongs above this line.
        if (elementId != -1 && !host->MapElementLoaded(elementId)) return false;
        // Objects off the map keep their element but draw no marks.
        const bool inside = o.x >= 0 && o.z >= 0 && o.x < width && o.z < height;
        const size_t cell = inside ? size_t(o.z / 8) * size_t(cellsX) + size_t(o.x / 8) : 0;
        const int32_t tx = o.x & 7, tz = o.z & 7;
        // The low six bits are the shape and the two above them the turn. 0x42 splits into shape 2
        // and turn 1.
        const int32_t shape = o.shape & 0x3F, r = (o.shape >> 6) & 3;
        // A loc with its own map symbol is drawn as that symbol in place of lines; the test
        // further down takes the opposite case.
        if (inside && cell < cellLines.size() && loc->value102 == -1) {
            // Line ends are kept as fractions of a cell, an eighth per tile, so DrawWalls can
            // scale them by the cell size at whatever zoom is current. Tile 2 runs from 0.25 to
            // 0.375.
            const float x0 = static_cast<float>(tx) / 8.0f, x1 = x0 + 0.125f;
            const float z0 = static_cast<float>(tz) / 8.0f, z1 = z0 + 0.125f;
            // Doors and other walls the player works are red.
            const uint32_t colour = loc->interactivity == 1 ? 0xCC0000FFu : 0xCCCCCCFFu;
            std::vector<WorldMapLine>& lines = cellLines[cell];
            auto add = [&](float ax, float az, float bx, float bz) {
                lines.push_back(WorldMapLine{ax, az, bx, bz, colour});
            };
            if (shape == 0 || shape == 2) {
                // The wall's side by its turn: west, north, east, south; a
                // corner adds the side after it.
                switch (r) {
                    case 0:
                        add(x0, z0, x0, z1);
                        if (shape == 2) add(x0, z1, x1, z1);
                        break;
                    case 1:
                        add(x0, z1, x1, z1);
                        if (shape == 2) add(x1, z1, x1, z0);
                        break;
                    case 2:
                        add(x1, z0, x1, z1);
                        if (shape == 2) add(x0, z0, x1, z0);
                        break;
                    default:
                        add(x0, z0, x1, z0);
                        if (shape == 2) add(x0, z0, x0, z1);
                        break;
                }
            } else if (shape == 9) {
                // An even turn draws the diagonal from south-west to north-east, an odd one from
                // south-east to north-west.
                if ((r & 1) == 0)
                    add(x0, z0, x1, z1);
                else
                    add(x1, z0, x0, z1);
            }
        }
        if (inside && cell < cellIcons.size() && loc->value102 != -1) {
            WorldMapIcon icon;
            icon.tileX = static_cast<uint8_t>(tx);
            icon.tileZ = static_cast<uint8_t>(tz);
            icon.level = o.level;
            icon.x = o.x;
            icon.z = o.z;
            icon.mapScene = loc->value102;
            icon.loc = o.id;
            // The object's turn plus the definition's own, wrapped to four: turn 3 plus 2 gives 1.
            // WorldMapSymbolRect swaps the sides for 1 and 3.
            icon.rotation = loc->flag97 ? static_cast<uint8_t>((r + loc->byte101) & 3) : 0;
            icon.flags = loc->flag105;
            cellIcons[cell].push_back(icon);
            // Asked for now, so that the sprite is there by the first draw.
            bool absent = false;
            const MapMarkerDefinition* scene = host->MapScene(icon.mapScene, absent);
            if (scene != nullptr && scene->sprite != -1)
                if (SpriteTextureCache* sprites = host->Sprites())
                    sprites->Get(SpriteReference{scene->sprite, -1});
        }
        if (elementId != -1) {
            const MapElementDefinition* element =
                DefinitionAs<MapElementDefinition>(host->MapElement(elementId));
            // Object coordinates already count from the map's origin, hence the relative flag;
            // subtracting the origin again would move the element off its place.
            if (element != nullptr && element->flag8 != 0) AddElement(elementId, o.level, o.x, o.z, true);
        }
    }
    return true;
}

// Counts each flash down by one step. An entry with count 2 and period 50 runs 50 steps, starts
// over with count 1, runs 50 more and is removed, so the count is the number of pulses. With
// flashForever set, entries restart however low the count has gone.
void WorldMapState::TickFlashes(std::vector<FlashEntry>& list) {
    for (size_t i = 0; i < list.size();) {
        FlashEntry& e = list[i];
        const int32_t old = e.timer--;
        if (old <= 1) {
            if (e.count >= 2 || flashForever) {
                --e.count;
                e.timer = flashPeriod;
            } else {
                // The index stays put after an erase, because the next entry has moved into this
                // place.
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
        }
        ++i;
    }
}

// Starts a flash, or restarts one that is already running for the key. Inserting at the lower
// bound keeps the list sorted and free of duplicate keys, which the binary search here and in
// FindFlash depends on.
void WorldMapState::Flash(std::vector<FlashEntry>& list, int32_t key) {
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const FlashEntry& e, int32_t k) { return e.key < k; });
    if (it == list.end() || it->key != key) it = list.insert(it, FlashEntry{key, 0, 0});
    it->count = flashCount;
    it->timer = flashPeriod;
}

// Stores an element in coordinates relative to the map's origin. The same definition on the same
// tile and level is kept once, so it does not matter that a loc and the area's list may both name
// it.
void WorldMapState::AddElement(int32_t definitionId, int32_t level, int32_t x, int32_t z, bool relative) {
    if (!relative) {
        x -= originX;
        z -= originZ;
    }
    for (const WorldMapElement& e : elements)
        if (e.level == level && e.x == x && e.z == z && e.definitionId == definitionId) return;
    WorldMapElement e;
    e.level = level;
    e.x = x;
    e.z = z;
    e.definitionId = definitionId;
    elements.push_back(e);
}

// Steps through the elements the host lists. The cursor moves before it reads, so a cursor of -1
// yields the first element. The end is a shared record with level -1. Other results refer into the
// element list and are valid until that list changes.
const WorldMapElement& WorldMapState::NextElement() {
    static const WorldMapElement kEnd = [] {
        WorldMapElement e;
        e.level = -1;
        return e;
    }();
    while (true) {
        ++elementCursor;
        if (elementCursor < 0 || static_cast<size_t>(elementCursor) >= elements.size()) return kEnd;
        const WorldMapElement& e = elements[static_cast<size_t>(elementCursor)];
        if (host != nullptr && host->ElementListed(e.definitionId)) return e;
    }
}

// One step of the ready map: zoom and position ease towards their targets, flashes tick and the
// shown elements are refreshed. Speeds and flash periods count calls of this method, not
// milliseconds.
void WorldMapState::ReadyUpdate() {
    bool settled = false;
    if (zoom != targetZoom) {
        // The zoom changes by a tenth per step and stops exactly at the target, so the comparison
        // of floats above ends the easing. From 4 to 8 takes eight steps: 4.4, 4.84 and so on
        // until the product would pass 8.
        if (targetZoom <= zoom) {
            const float z = zoom * 0.9f;
            zoom = targetZoom <= z ? z : targetZoom;
        } else {
            const float z = zoom * 1.1f;
            zoom = z <= targetZoom ? z : targetZoom;
        }
        settled = zoom == targetZoom;
    }
    bool moved = false;
    // Moves an eighth of the distance, or a single tile once fewer than 8 remain: 20 away moves 2,
    // -5 away moves -1. It cannot overshoot, and the equality test first keeps the divisor from
    // being zero.
    auto ease = [&](int32_t& p, int32_t t) {
        if (p == t) return;
        const int32_t d = t - p;
        p += d / std::min(std::abs(d), 8);
        moved = true;
    };
    ease(positionX, targetX);
    ease(positionZ, targetZ);
    // The position is forced back onto the map together with its target; a target left outside
    // would pull it out again on the next step.
    if (moved || settled) {
        if (positionX < 0) positionX = targetX = 0;
        if (positionX > width) positionX = targetX = width;
        if (positionZ < 0) positionZ = targetZ = 0;
        if (positionZ > height) positionZ = targetZ = height;
    }
    TickFlashes(elementFlashes);
    TickFlashes(categoryFlashes);
    // Every 10 s the shown elements are decided again; commands that hide
    // or show elements zero the time to force it.
    const int64_t now = host ? host->NowMs() : 0;
    // The cache is emptied and refilled within the same call, so elements do not vanish for a
    // frame when the time is up.
    if (now - cacheRefreshMs > 9999) {
        cacheRefreshMs = now;
        std::fill(elementCache.begin(), elementCache.end(), SharedRef<Definition>{});
    }
    RefreshElementCache();
}

// Decides which definition each element shows, leaving a slot empty for one that is not to be
// drawn. Slots are indexed by the id the element carries, although the definition stored may be a
// variant with an id of its own. Elements sharing an id share the decision.
void WorldMapState::RefreshElementCache() {
    if (host == nullptr) return;
    const VariantVariables* variables = host->PlayerVariables();
    for (const WorldMapElement& e : elements) {
        if (e.definitionId < 0 || static_cast<size_t>(e.definitionId) >= elementCache.size()) continue;
        SharedRef<Definition>& slot = elementCache[static_cast<size_t>(e.definitionId)];
        // A shown element stays shown until the next refresh; a hidden one
        // is decided again every frame.
        if (slot) continue;
        const SharedRef<Definition> found = host->MapElement(e.definitionId);
        const MapElementDefinition* base = DefinitionAs<MapElementDefinition>(found);
        if (base == nullptr) continue;
        SharedRef<Definition> shown = found;
        if (!base->variants.empty()) base->ResolveVariant(shown, variables);
        const MapElementDefinition* d = DefinitionAs<MapElementDefinition>(shown);
        if (d == nullptr) continue;
        // The conditions live on the definition the variant was chosen by.
        bool visible = false;
        if (d->flag8 == 0 || base->IsVisible(visible, variables) != LoadStatus::kReady || !visible) continue;
        // Hiding by id goes by the definition actually shown, so hiding the base id does not hide
        // a variant with another id.
        const int32_t id = d->Id();
        if (id >= 0 && static_cast<size_t>(id) < hiddenById.size() &&
            hiddenById[static_cast<size_t>(id)] != 0)
            continue;
        // The lookup also enters a category seen for the first time as not hidden, so the map
        // comes to hold the categories met here.
        if (categoryHidden.try_emplace(d->value19, false).first->second) continue;
        // Hiding a label size removes the whole element, sprite included, but applies just to
        // elements with a name and a size from 0 to 2.
        if (!d->name.empty() && d->value6 >= 0 && d->value6 <= 2 && hideLabelSize[d->value6]) continue;
        slot = shown;
    }
}

// Null means "do not draw": the id is out of range, the element is hidden, or its slot has not
// been decided yet.
const MapElementDefinition* WorldMapState::CachedElement(int32_t definitionId) const {
    if (definitionId < 0 || static_cast<size_t>(definitionId) >= elementCache.size()) return nullptr;
    return DefinitionAs<MapElementDefinition>(elementCache[static_cast<size_t>(definitionId)]);
}

// Collects a font id for each of the three label sizes in the five zoom bands. It returns false at
// the first font still loading; places already taken are remembered, so a later call resumes
// there, also after a change of area.
bool WorldMapState::TakeLabelFonts() {
    const StartupRecord10* config = host ? host->Config() : nullptr;
    for (int32_t size = 0; size < 3; ++size)
        for (int32_t band = 0; band < 5; ++band) {
            if (labelFontsTaken[size][band]) continue;
            // A configuration without a font for the place leaves it bare:
            // elements of that size show no label at that zoom.
            const int32_t id = config ? config->table[size][band] : -1;
            // An id of 0 or more can come just from the configuration, which came from the host,
            // so the host is known to exist here.
            if (id >= 0 && host->LabelFont(id) == nullptr) return false;
            labelFonts[size][band] = id;
            labelFontsTaken[size][band] = true;
        }
    return true;
}

// The inverse of the mapping the map is drawn with, followed by the area's conversion to game
// coordinates. At zoom 2 with left = 120, a pointer at x = 200 is (200 - 120) / 8 * 8 + 0.5,
// floored to tile 80, plus the origin. Points off the map return false before the outputs are
// written.
bool WorldMapState::ScreenToGame(int32_t sx, int32_t sy, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t& level, int32_t& gameX, int32_t& gameZ) const {
    if (!area) return false;
    const float e = std::ceil(4.0f * zoom);
    const int32_t left =
        static_cast<int32_t>(static_cast<float>(w) * 0.5f - static_cast<float>(positionX) * 0.125f * e) + x;
    const int32_t bottom = static_cast<int32_t>((static_cast<float>(positionZ) + 0.5f) * 0.125f * e +
                                                static_cast<float>(h) * 0.5f) +
                           y;
    const int32_t ie = static_cast<int32_t>(e);
    if (sx < left || sy > bottom) return false;
    // The map's right and top edges, from whole cells times the cell size, matching the extent
    // DrawReady lays out.
    if (sx > left + ie * static_cast<int32_t>(static_cast<float>(width) * 0.125f) ||
        sy < bottom - ie * static_cast<int32_t>(static_cast<float>(height) * 0.125f))
        return false;
    const int32_t mapX =
        static_cast<int32_t>(std::floor(static_cast<float>(sx - left) / e * 8.0f + 0.5f)) + originX;
    const int32_t mapZ =
        static_cast<int32_t>(std::floor(static_cast<float>(bottom - sy) / e * 8.0f + 0.5f)) + originZ;
    return area->MapToGame(mapX, mapZ, level, gameX, gameZ);
}

// Builds one 64-tile square at r x r texels: first the tile colours, scaled to fit, then the
// patterns over them. It returns an empty pointer when the decoded overview does not hold the
// square, which sends DrawReady to the whole-area picture.
std::shared_ptr<Texture> WorldMapState::BuildSquareTexture(int32_t sx, int32_t sz, int32_t r) const {
    const int32_t w = overview.width;
    if (overview.pixels.empty() || (sx + 1) * 64 > w || (sz + 1) * 64 > overview.height) return {};
    std::vector<uint8_t> out(size_t(r) * size_t(r) * 4);
    auto src = [&](int32_t col, int32_t j) {
        // Texture row 0 is the square's highest z.
        const int32_t row = (sz + 1) * 64 - 1 - j;
        return &overview.pixels[(size_t(row) * size_t(w) + size_t(sx * 64 + col)) * 4];
    };
    // From 64 up, r is a multiple of 64 and each tile becomes a block of s x s equal texels; r =
    // 256 gives blocks of 4.
    if (r >= 64) {
        const int32_t s = r / 64;
        for (int32_t j = 0; j < 64; ++j)
            for (int32_t i = 0; i < 64; ++i) {
                const uint8_t* p = src(i, j);
                for (int32_t dy = 0; dy < s; ++dy)
                    for (int32_t dx = 0; dx < s; ++dx)
                        std::memcpy(&out[(size_t(j * s + dy) * size_t(r) + size_t(i * s + dx)) * 4], p, 4);
            }
    } else {
        // The one resolution below 64 is 32, which the fixed row length here assumes. Each texel
        // is the mean of a 2 x 2 block of tiles and is made opaque.
        for (int32_t j = 0; j < 32; ++j)
            for (int32_t i = 0; i < 32; ++i) {
                uint8_t* o = &out[(size_t(j) * 32 + size_t(i)) * 4];
                for (int c = 0; c < 3; ++c)
                    o[c] = static_cast<uint8_t>((src(2 * i, 2 * j)[c] + src(2 * i + 1, 2 * j)[c] +
                                                 src(2 * i, 2 * j + 1)[c] + src(2 * i + 1, 2 * j + 1)[c]) /
                                                4);
                o[3] = 255;
            }
    }
    const size_t index = size_t(sz) * size_t(overview.squaresX) + size_t(sx);
    if (index < overview.patterns.size()) {
        // The number of texels a tile has along one side, which is also the size of the mask used
        // for it. At 64 and 32 it is 1, so patterns shrink to a single colour.
        const int32_t s = r == 512 ? 8 : r == 256 ? 4 : r == 128 ? 2 : 1;
        for (const WorldMapPattern& p : overview.patterns[index]) {
            // The low six bits of the pattern number the shape from 1, the bits above them give
            // the turn, and each shape has four masks in a row. Pattern 69 is shape 5 with turn 1,
            // so mask (5 - 1) * 4 + 1 = 17.
            const std::vector<uint8_t>& mask = masks.Mask(((p.pattern & 63) - 1) * 4 + (p.pattern >> 6), s);
            for (int32_t j = 0; j < s; ++j)
                for (int32_t i = 0; i < s; ++i) {
                    int32_t tx = p.x * s + i, ty = (63 - p.z) * s + j;
                    // At 32 texels two tiles share a texel along each side. When several patterns
                    // fall on one texel they are applied in list order, the later over the
                    // earlier.
                    if (r == 32) {
                        tx = p.x / 2;
                        ty = (63 - p.z) / 2;
                    }
                    const uint8_t* c = mask[size_t(j) * size_t(s) + size_t(i)] ? p.colourB : p.colourA;
                    uint8_t* o = &out[(size_t(ty) * size_t(r) + size_t(tx)) * 4];
                    // A blended pattern mixes with the ground by its own alpha and leaves the
                    // texel opaque: 200 over 100 at alpha 128 gives (25600 + 12700) >> 8 = 149. An
                    // unblended one replaces the texel, alpha included.
                    if (p.blend) {
                        const uint32_t a = c[3];
                        for (int k = 0; k < 3; ++k)
                            o[k] = static_cast<uint8_t>((c[k] * a + o[k] * (255 - a)) >> 8);
                        o[3] = 255;
                    } else {
                        std::memcpy(o, c, 4);
                    }
                }
        }
    }
    return MakeTexture(out.data(), r, r, true);
}

// Draws the loading bar before stage 8 and the map from then on.
void WorldMapState::Draw(Canvas2D& canvas, int32_t x, int32_t y, int32_t w, int32_t h) {
    canvas.Flush();
    // The view's size in tiles. A cell of 8 tiles is about 4 * zoom pixels, so w pixels show w * 8
    // / (4 * zoom) tiles: 400 pixels at zoom 2 show 400 tiles, at zoom 8 they show 100.
    visibleWidth = static_cast<int32_t>(static_cast<float>(w) * 2.0f / zoom);
    visibleHeight = static_cast<int32_t>(static_cast<float>(h) * 2.0f / zoom);
    if (loadState < 8) {
        // Coverage is filled when the area is set up, so nothing is drawn before that and the bar
        // first appears at stage 2, with 20 percent.
        if (!area || coverage.empty()) return;
        canvas.FillRect(x, y, w, h, 0x000000FFu);
        static constexpr int32_t kPercent[9] = {0, 10, 20, 50, 60, 70, 80, 90, 100};
        const int32_t cx = (w + 2 * x) / 2, cy = (h + 2 * y) / 2;
        const int32_t p = kPercent[std::clamp(loadState, 0, 8)];
        canvas.DrawRectOutline(cx - 152, cy - 17, 304, 34, 2, 0x8C1111FFu, 1);
        // Three pixels per percent fill the 300 pixels that the 2-pixel outline leaves free inside
        // its 304.
        canvas.FillRect(cx - 150, cy - 15, static_cast<int32_t>(static_cast<float>(p) * 3.0f), 31,
                        0x8C1111FFu);
        ComponentCanvas* text = host ? host->TextCanvas() : nullptr;
        const int32_t font = host ? host->DefaultFontId() : -1;
        if (text != nullptr && font != -1 && text->FontReady(font)) {
            // The text goes through another canvas, so the bar is flushed first to lie beneath it.
            canvas.Flush();
            text->DrawTextBox(LocalisedText::Get(LocalisedText::kLoading, host->LanguageIndex()), cx - 152,
                              cy - 17, font, 304, 34, kAlignCentre, kAlignMiddle, 0, 0, 0xFFFFFFFFu, nullptr,
                              0);
        }
        return;
    }
    DrawReady(canvas, x, y, w, h);
}

// Paints from the bottom up: background, ground squares, walls, symbols, the cover over closed
// cells, then elements. The walls and symbols need visibleCells and restrictedMode_, so both are
// set before those calls. It also records viewRect for the overview component and the element
// boxes for the pointer test.
void WorldMapState::DrawReady(Canvas2D& canvas, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The area's colour is forced to full alpha, so nothing of the last frame shows through beside
    // the map.
    canvas.FillRect(x, y, w, h, area ? (area->colour | 0xFFu) : 0x000000FFu);
    const Mapping m = MapFor(zoom, positionX, positionZ, x, y, w, h);
    const int32_t u = m.u;
    const float mapW = static_cast<float>(u * cellsX), mapH = static_cast<float>(u * cellsZ);
    // The view as fractions of the whole map, measured from the map's top left: left, top, width,
    // height. With a map 800 pixels wide, x0 = 120 and a 400-pixel view at x = 0, left is -0.15
    // and width 0.5. A view reaching past the map gives values below 0 or above 1.
    viewRect[0] = static_cast<float>(x - m.x0) / mapW;
    viewRect[1] = (mapH - static_cast<float>(m.y0 - y)) / mapH;
    viewRect[2] = static_cast<float>(w) / mapW;
    viewRect[3] = static_cast<float>(h) / mapH;

    // The covered cells in view, found from the mapping: rows run upward
    // from the map's bottom edge, columns rightward from its left.
    visibleCells.clear();
    if (coverage.size() >= size_t(std::max(0, cellsX * cellsZ))) {
        for (int32_t row = 0; row < cellsZ; ++row) {
            // Higher rows lie higher on screen, so rows below the view are passed over and the
            // first one above it ends the loop. Columns work the same way from left to right.
            const int32_t bottom = m.y0 - row * u;
            if (bottom - u >= y + h) continue;
            if (bottom <= y) break;
            for (int32_t column = 0; column < cellsX; ++column) {
                const int32_t left = m.x0 + column * u;
                if (left >= x + w) break;
                if (left + u <= x) continue;
                const int32_t index = row * cellsX + column;
                if (!coverage[size_t(index)]) continue;
                const uint8_t flag = size_t(index) < cellFlags.size() ? cellFlags[size_t(index)] : 0;
                visibleCells.push_back(WorldMapCell{left, bottom, column, row, index, flag});
            }
        }
    }

    const int64_t now = host ? host->NowMs() : 0;
    // Runs parallel to squareTextures and says which squares this frame needs. The two must grow
    // and shrink together, or a texture would be paired with another square's mark.
    std::vector<uint8_t> used(squareTextures.size(), 0);
    const int32_t sqx = overview.squaresX, sqz = overview.squaresZ;
    for (int32_t sz = 0; sz < sqz; ++sz) {
        const int32_t bottom = m.y0 - sz * 8 * u;
        if (bottom - 8 * u >= y + h) continue;
        if (bottom <= y) break;
        for (int32_t sx = 0; sx < sqx; ++sx) {
            const int32_t left = m.x0 + sx * 8 * u;
            if (left >= x + w) break;
            if (left + 8 * u <= x) continue;
            // Squares without a covered cell get no texture, and the background stays visible
            // there.
            bool covered = false;
            for (int32_t r = sz * 8; r < sz * 8 + 8 && !covered; ++r)
                for (int32_t c = sx * 8; c < sx * 8 + 8; ++c)
                    if (r < cellsZ && c < cellsX && coverage[size_t(r) * size_t(cellsX) + size_t(c)]) {
                        covered = true;
                        break;
                    }
            if (!covered) continue;
            auto it = std::find_if(squareTextures.begin(), squareTextures.end(),
                                   [&](const WorldMapSquareTexture& t) { return t.x == sx && t.z == sz; });
            if (it == squareTextures.end()) {
                // Resolution -1 matches no value of ResolutionFor, so the new entry is built in
                // the loop below.
                squareTextures.push_back(WorldMapSquareTexture{sx, sz, now, -1, {}});
                used.push_back(1);
            } else {
                it->lastUsed = now;
                used[static_cast<size_t>(it - squareTextures.begin())] = 1;
            }
        }
    }
    const int32_t resolution = ResolutionFor(zoom);
    for (size_t i = 0; i < squareTextures.size();) {
        WorldMapSquareTexture& t = squareTextures[i];
        // A square out of view keeps its texture for 200 ms, so small movements back and forth at
        // an edge do not rebuild it.
        if (now - t.lastUsed > 200) {
            squareTextures.erase(squareTextures.begin() + static_cast<std::ptrdiff_t>(i));
            used.erase(used.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The resolution is recorded even if building gave no texture. The square then uses the
        // whole-area picture and is not built again until the zoom calls for another resolution.
        if (used[i] && t.resolution != resolution) {
            t.texture = BuildSquareTexture(t.x, t.z, resolution);
            t.resolution = static_cast<int16_t>(resolution);
        }
        ++i;
    }
    for (size_t i = 0; i < squareTextures.size(); ++i) {
        if (!used[i]) continue;
        const WorldMapSquareTexture& t = squareTextures[i];
        const int32_t left = m.x0 + t.x * 8 * u, top = m.y0 - t.z * 8 * u - 8 * u;
        if (t.texture) {
            canvas.DrawQuadClipped(left, top, left + 8 * u, top + 8 * u, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f,
                                   t.texture.get(), 1);
        } else {
            // The picture may be missing after the graphics context was lost, so it is asked for
            // again here. In it v grows with map z, so the square's top edge takes t.z + 1; a
            // square's own texture has its highest z in row 0 and needs no such swap.
            if (!overviewTexture) BuildOverviewTexture();
            if (overviewTexture && sqx > 0 && sqz > 0)
                canvas.DrawQuadClipped(left, top, left + 8 * u, top + 8 * u, 0xFFFFFFFFu,
                                       static_cast<float>(t.x) / sqx, static_cast<float>(t.z + 1) / sqz,
                                       static_cast<float>(t.x + 1) / sqx, static_cast<float>(t.z) / sqz,
                                       overviewTexture.get(), 1);
        }
    }
    canvas.Flush();
    // The ground's batch draws unblended; what lies over it blends, so it
    // starts batches of its own.
    canvas.opaqueBatch = 0;
    // Worked out once a frame and shared by the walls, the symbols and the elements, so that they
    // agree on which cells are closed.
    restrictedMode_ = restrictedView && !(host != nullptr && host->SeesRestrictedCells());
    if (!hideWalls) DrawWalls(canvas, u);
    if (!hideMapScenes) DrawSymbols(canvas, u);
    if (restrictedMode_) {
        const int32_t sqx = width / 64;
        // Closed cells are covered in two ways. Those in a square near an open cell are shaped one
        // by one, so they can show borders and cut corners. The squares marked clear are filled
        // whole further down. The two conditions on squareClear exclude each other, so no cell is
        // covered twice.
        for (const WorldMapCell& c : visibleCells) {
            if (c.flag != 0) continue;
            const size_t square = size_t(c.row / 8) * size_t(sqx) + size_t(c.column / 8);
            if (square < squareClear.size() && squareClear[square] == 0)
                DrawCoveredCell(canvas, c.screenX, c.screenY, u, c.column, c.row);
        }
        const StartupRecord10* config = host ? host->Config() : nullptr;
        const uint32_t fill = config ? static_cast<uint32_t>(config->colour2) : 0x000000FFu;
        for (int32_t sz = 0; sz < height / 64; ++sz) {
            const int32_t bottom = m.y0 - sz * 8 * u;
            if (bottom - 8 * u >= y + h) continue;
            if (bottom <= y) break;
            for (int32_t sx = 0; sx < sqx; ++sx) {
                const int32_t left = m.x0 + sx * 8 * u;
                if (left >= x + w) break;
                if (left + 8 * u <= x) continue;
                const size_t square = size_t(sz) * size_t(sqx) + size_t(sx);
                if (square < squareClear.size() && squareClear[square] != 0)
                    canvas.FillRect(left, bottom - 8 * u, 8 * u, 8 * u, fill);
            }
        }
        canvas.Flush();
    }
    if (!hideElements) {
        // The elements are taken by reference because drawing writes to them: skip and box are
        // what HandleInput tests the pointer against.
        for (WorldMapElement& e : elements) DrawElement(canvas, e, m.x0, m.y0, u, x, y, w, h);
        canvas.Flush();
    }
}

void WorldMapState::DrawWalls(Canvas2D& canvas, int32_t u) {
    const float fu = static_cast<float>(u);
    for (const WorldMapCell& c : visibleCells) {
        if ((restrictedMode_ && c.flag == 0) || size_t(c.index) >= cellLines.size()) continue;
        const float cx = static_cast<float>(c.screenX), cy = static_cast<float>(c.screenY);
        // Scales the stored cell fractions by the cell size. z is subtracted because screenY is
        // the cell's bottom edge: at u = 32, z = 0.25 lies 8 pixels above it.
        for (const WorldMapLine& l : cellLines[size_t(c.index)])
            canvas.DrawLine(l.colour, 0, 0, cx + fu * l.x0, cy - fu * l.z0, cx + fu * l.x1, cy - fu * l.z1,
                            1.0f);
    }
    canvas.Flush();
}

void WorldMapState::DrawSymbols(Canvas2D& canvas, int32_t u) {
    SpriteTextureCache* sprites = host ? host->Sprites() : nullptr;
    if (sprites == nullptr) return;
    for (const WorldMapCell& c : visibleCells) {
        if ((restrictedMode_ && c.flag == 0) || size_t(c.index) >= cellIcons.size()) continue;
        for (const WorldMapIcon& icon : cellIcons[size_t(c.index)]) {
            // What is not there yet is left out this frame.
            bool absent = false;
            const MapMarkerDefinition* scene = host->MapScene(icon.mapScene, absent);
            if (scene == nullptr || scene->sprite == -1) continue;
            const SharedRef<TextureEntry>& entry = sprites->Get(SpriteReference{scene->sprite, -1});
            if (!entry || !entry->IsValid() || !entry->page->texture ||
                static_cast<size_t>(entry->slot) >= entry->page->slots.size())
                continue;
            const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
            // The loc's size matters just for markers drawn to the size of their scenery; for the
            // others WorldMapSymbolRect ignores it and goes by the sprite.
            int32_t locX = 1, locZ = 1;
            if (scene->sizeToScenery) {
                SharedRef<Definition> found;
                if (host->Loc(icon.loc, found) != LoadStatus::kReady) continue;
                const SceneryDefinition* loc = DefinitionAs<SceneryDefinition>(found);
                if (loc == nullptr) continue;
                locX = loc->value14;
                locZ = loc->value15;
            }
            const std::array<int32_t, 4> r =
                WorldMapSymbolRect(c.screenX, c.screenY, u, icon.tileX, icon.tileZ, scene->sizeToScenery,
                                   slot.imageWidth, slot.imageHeight, locX, locZ, icon.rotation);
            const int32_t left = r[0], top = r[1], w = r[2], h = r[3];
            canvas.DrawQuadClipped(left, top, left + w, top + h, kCanvasWhite, slot.u, slot.v,
                                   slot.u + slot.du, slot.v + slot.dv, entry->page->texture.Get(), 0);
        }
    }
    canvas.Flush();
}

// Collects which of the eight surrounding cells are flagged. Even bits are the sides (0 above, 2
// right, 4 below, 6 left) and odd bits the diagonals between them; open cells above and to the
// right give 5. CoverCell relies on this numbering. Cells beyond the map count as not open.
uint8_t WorldMapState::OpenNeighbours(int32_t column, int32_t row) const {
    // Bit n's neighbour, clockwise from the cell above (rows run upward).
    static constexpr int32_t kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static constexpr int32_t kDy[8] = {1, 1, 0, -1, -1, -1, 0, 1};
    uint8_t bits = 0;
    for (int32_t n = 0; n < 8; ++n) {
        const int32_t c = column + kDx[n], r = row + kDy[n];
        if (c < 0 || r < 0 || c >= cellsX || r >= cellsZ) continue;
        const size_t index = size_t(r) * size_t(cellsX) + size_t(c);
        if (index < cellFlags.size() && cellFlags[index] != 0) bits = static_cast<uint8_t>(bits | (1u << n));
    }
    return bits;
}

// Cuts a closed cell into rectangles and corner polygons. The cell has its left edge at a, its
// bottom edge at b and side c; the bits come from OpenNeighbours. Shapes are listed in painting
// order, so a border line follows the fill it lies on.
CoveredCellShapes CoverCell(int32_t a, int32_t b, int32_t c, uint8_t bits) {
    CoveredCellShapes out;
    const int32_t top = b - c;
    // t is the side of a corner piece, a quarter of the cell but at most 10, and f the thickness
    // of the border. A cell of 32 gives t = 8 and f = 2, one of 12 gives t = 3 and f = 1, and one
    // of 64 gives t = 10 and f = 2.
    const int32_t t = c / 4 <= 9 ? c / 4 : 10;
    const int32_t f = c / 4 > 9 ? 2 : (t / 4 > 1 ? t / 4 : 1);
    auto rect = [&](int32_t x, int32_t y, int32_t w, int32_t h, bool line) {
        out.rects.push_back({x, y, w, h, line});
    };
    // With no open neighbour there is neither border nor cut corner, so one rectangle does.
    if (bits == 0) {
        rect(a, top, c, c, false);
        return out;
    }
    auto bit = [&](int32_t n) { return (bits >> n) & 1; };
    // The three fills form a cross that leaves the four t x t corners free. The corner loop deals
    // with those, so the fills do not overlap.
    rect(a + t, top, c - 2 * t, c, false);
    rect(a, top + t, t, c - 2 * t, false);
    rect(a + c - t, top + t, t, c - 2 * t, false);
    // A border runs along each side that faces an open cell. It stops t short of both ends,
    // because the corner may be cut off there.
    if (bit(0)) rect(a + t, top, c - 2 * t, f, true);
    if (bit(2)) rect(a + c - f, top + t, f, c - 2 * t, true);
    if (bit(4)) rect(a + t, b - f, c - 2 * t, f, true);
    if (bit(6)) rect(a, top + t, f, c - 2 * t, true);
    // Each corner from its own point of the cell, dx and dy growing inward:
    // top-left, top-right, bottom-right, bottom-left, with the bits of its
    // row side, its column side and its diagonal.
    struct Corner {
        int32_t x, y, sx, sy, rowSide, columnSide, diagonal;
    };
    const Corner corners[4] = {{a, top, 1, 1, 0, 6, 7},
                               {a + c, top, -1, 1, 0, 2, 1},
                               {a + c, b, -1, -1, 4, 2, 3},
                               {a, b, 1, -1, 4, 6, 5}};
    for (const Corner& k : corners) {
        auto point = [&](int32_t dx, int32_t dy) {
            return std::pair<int32_t, int32_t>{k.x + k.sx * dx, k.y + k.sy * dy};
        };
        // The rectangle dx in [0, w), dy in [0, h) of this corner.
        auto cornerRect = [&](int32_t w, int32_t h, bool line) {
            // Rectangles need their top left point, so at corners whose inward direction is
            // negative the size is subtracted: width 8 at a right edge of 100 starts at 92.
            const int32_t x = k.sx > 0 ? k.x : k.x - w;
            const int32_t y = k.sy > 0 ? k.y : k.y - h;
            rect(x, y, w, h, line);
        };
        const bool rowSide = bit(k.rowSide), columnSide = bit(k.columnSide), diagonal = bit(k.diagonal);
        // With both sides open the corner is cut off diagonally. The triangle fills the inner
        // half, the quad draws the border along the cut, and the outer half stays uncovered.
        if (rowSide && columnSide) {
            out.polygons.push_back({{point(0, t), point(t, 0), point(t, t)}, false});
            out.polygons.push_back({{point(0, t), point(t, 0), point(t, f), point(f, t)}, true});
            continue;
        }
        // An uncut corner is filled whole. The open side's border is then carried on to the cell's
        // edge, and when just the diagonal neighbour is open a small f x f square joins the
        // borders of the cells beside this one.
        cornerRect(t, t, false);
        if (rowSide)
            cornerRect(t, f, true);
        else if (columnSide)
            cornerRect(f, t, true);
        else if (diagonal)
            cornerRect(f, f, true);
    }
    return out;
}

// Paints the shapes of one closed cell in the configured fill and line colours, or in black for
// both when there is no configuration.
void WorldMapState::DrawCoveredCell(Canvas2D& canvas, int32_t cellX, int32_t cellY, int32_t u, int32_t column,
                                    int32_t row) {
    const StartupRecord10* config = host ? host->Config() : nullptr;
    const uint32_t fill = config ? static_cast<uint32_t>(config->colour2) : 0x000000FFu;
    const uint32_t line = config ? static_cast<uint32_t>(config->colour3) : 0x000000FFu;
    const CoveredCellShapes shapes = CoverCell(cellX, cellY, u, OpenNeighbours(column, row));
    for (const CoveredCellShapes::Rect& r : shapes.rects)
        if (r.w > 0 && r.h > 0) canvas.FillRect(r.x, r.y, r.w, r.h, r.line ? line : fill);
    for (const CoveredCellShapes::Polygon& p : shapes.polygons) {
        // CoverCell makes polygons of three or four points, one reusable buffer for each kind.
        // Another number of points would need a buffer with its own indices.
        WorldMapShapeBuffer& buffer = p.points.size() == 3 ? triangleBuffer : quadBuffer;
        assert(p.points.size() == buffer.points.size());
        std::copy(p.points.begin(), p.points.end(), buffer.points.begin());
        canvas.AddGeometry(buffer.points, buffer.indices, p.line ? line : fill, false);
    }
}

namespace {

// A placed sprite's pixels and its place in the atlas page; null texture
// while the sprite is not placed yet.
struct ElementSprite {
    // Borrowed from the atlas page, not owned, and used just for the drawing under way.
    const Texture* texture = nullptr;
    int32_t width = 0, height = 0;  // the image
    int32_t fullHeight = 0;         // with the sprite's padding
    int32_t fullWidth = 0;
    float u = 0, v = 0, du = 0, dv = 0;
};

// Looks a sprite up and copies its place in the atlas. For id -1, or a sprite that is not ready,
// the result has a null texture and zero sizes, so callers can go on measuring and need to test
// the texture just before drawing.
ElementSprite SpriteOf(SpriteTextureCache* sprites, int32_t id, int32_t alternative, bool useAlternative) {
    ElementSprite out;
    if (sprites == nullptr || id == -1) return out;
    const SharedRef<TextureEntry>& entry = sprites->Get(SpriteReference{id, alternative}, useAlternative);
    if (!entry || !entry->IsValid() || !entry->page->texture ||
        static_cast<size_t>(entry->slot) >= entry->page->slots.size())
        return out;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    out.texture = entry->page->texture.Get();
    out.width = slot.imageWidth;
    out.height = slot.imageHeight;
    out.fullWidth = slot.imageWidth + slot.margins[0] + slot.margins[2];
    out.fullHeight = slot.imageHeight + slot.margins[1] + slot.margins[3];
    out.u = slot.u;
    out.v = slot.v;
    out.du = slot.du;
    out.dv = slot.dv;
    return out;
}

int32_t AlignOffset(int32_t size, int32_t alignment) {
    return alignment == 1 ? size >> 1 : alignment == 2 ? size : 0;
}

struct Box {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty = true;
    void Add(int32_t l, int32_t t, int32_t r, int32_t b) {
        // The first box is taken as it is. Merging it with the initial zeros would stretch the
        // result to the screen's origin.
        if (empty) {
            *this = {l, t, r, b, false};
            return;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
};

// A binary search, valid because Flash keeps the list sorted by key. The pointer refers into the
// list and must not be kept past a change to it.
const FlashEntry* FindFlash(const std::vector<FlashEntry>& list, int32_t key) {
    auto it = std::lower_bound(list.begin(), list.end(), key,
                               [](const FlashEntry& e, int32_t k) { return e.key < k; });
    return it != list.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

// Works in two halves: it first measures polygon, sprite and label into one box, then draws them
// if that box touches the view. Measuring comes first because the box is also what the pointer is
// tested against.
void WorldMapState::DrawElement(Canvas2D& canvas, WorldMapElement& e, int32_t x0, int32_t y0, int32_t u,
                                int32_t x, int32_t y, int32_t w, int32_t h) {
    const MapElementDefinition* d = objects.empty() ? CachedElement(e.definitionId) : nullptr;
    // Set afresh in each call; a skipped element takes no part in hovering or in the menu options.
    e.skip = d == nullptr;
    if (d == nullptr) return;
    if (restrictedMode_) {
        const int32_t column = e.x >> 3, row = e.z >> 3;
        const bool inside = e.x >= 0 && e.z >= 0 && column < cellsX && row < cellsZ;
        const size_t index = inside ? size_t(row) * size_t(cellsX) + size_t(column) : 0;
        if (!inside || index >= cellFlags.size() || cellFlags[index] == 0) return;
    }
    const int32_t px = x0 + ((e.x * u) >> 3), py = y0 - ((e.z * u) >> 3);
    Box box;
    // Polygon points are world units, 512 to a tile; z grows upward.
    std::vector<std::pair<int32_t, int32_t>> points;
    if (d->polygon) {
        for (const MapPolygon::Point& p : d->polygon->points) {
            // The shift of 12 joins 9 bits for the 512 units of a tile and 3 for the 8 tiles of a
            // cell. At u = 32 a point 1024 units out, two tiles, lies 1024 * 32 >> 12 = 8 pixels
            // away.
            const int32_t sx = px + ((p.x * u) >> 12), sy = py - ((p.y * u) >> 12);
            points.emplace_back(sx, sy);
            box.Add(sx, sy, sx, sy);
        }
    }
    SpriteTextureCache* sprites = host ? host->Sprites() : nullptr;
    ElementSprite sprite;
    int32_t spriteBox[4] = {0, 0, 0, 0};
    if (d->spriteId != -1) {
        sprite = SpriteOf(sprites, d->spriteId, d->secondSpriteId, e.hovered);
        if (sprite.texture != nullptr) {
            WorldMapSpan(px, sprite.width, d->value29, spriteBox[0], spriteBox[2]);
            WorldMapSpan(py, sprite.height, d->value30, spriteBox[1], spriteBox[3]);
            box.Add(spriteBox[0], spriteBox[1], spriteBox[2], spriteBox[3]);
        }
    }
    // The label, in the font of its size at the target zoom's band.
    int32_t fontId = -1, tw = 0, th = 0, labelLeft = 0, labelTop = 0;
    const FontMetrics* metrics = nullptr;
    // Going by the target zoom, the label takes its final font at once instead of changing fonts
    // while the zoom eases.
    const int32_t band = WorldMapLabelBand(targetZoom);
    if (!d->name.empty() && d->value6 >= 0 && d->value6 <= 2 && band >= 0) {
        fontId = labelFonts[d->value6][band];
        metrics = fontId >= 0 && host ? host->LabelFont(fontId) : nullptr;
        if (metrics != nullptr) {
            const int32_t length = static_cast<int32_t>(d->name.size());
            th = MeasureWrappedTextHeight(d->name.data(), length, w, 0, *metrics, 0);
            tw = MeasureWrappedTextWidth(d->name.data(), length, w, *metrics);
            labelLeft = px - tw / 2;
            // Above the sprite when there is one; one not placed yet has no height.
            labelTop = d->spriteId == -1 ? py - th / 2 : py - (sprite.fullHeight / 2 + th);
            box.Add(labelLeft, labelTop, labelLeft + tw, labelTop + th);
        }
    }
    if (box.empty) {
        e.box[0] = e.box[1] = e.box[2] = e.box[3] = 0;
        return;
    }
    e.box[0] = box.left;
    e.box[1] = box.top;
    e.box[2] = box.right - box.left;
    e.box[3] = box.bottom - box.top;
    // The view test comes after the box is stored, so an element that has moved out of view does
    // not keep an old box under the pointer.
    if (box.right <= x || box.left >= x + w || box.bottom <= y || box.top >= y + h) return;

    if (!points.empty()) {
        const MapPolygon& polygon = *d->polygon;
        // The fill is flushed before the edges are drawn, so that they lie on top of it.
        canvas.AddGeometry(points, polygon.triangles, polygon.fillColour, true);
        canvas.Flush();
        const size_t n = points.size();
        for (size_t i = 0; i < n && n > 1; ++i) {
            // Each edge in the colour its first point names; an index past
            // the table draws no edge.
            if (i >= polygon.pointValues.size()) break;
            const int32_t k = polygon.pointValues[i];
            if (k < 0 || static_cast<size_t>(k) >= polygon.colours.size()) continue;
            // The last point joins back to the first, which closes the outline.
            const size_t j = i + 1 < n ? i + 1 : 0;
            canvas.DrawLine(polygon.colours[static_cast<size_t>(k)], 0, 0,
                            static_cast<float>(points[i].first), static_cast<float>(points[i].second),
                            static_cast<float>(points[j].first), static_cast<float>(points[j].second), 1.0f);
        }
    }
    // Flashing by the definition, else by its category.
    const FlashEntry* flash = FindFlash(elementFlashes, e.definitionId);
    if (flash == nullptr) flash = FindFlash(categoryFlashes, d->value19);
    const uint32_t flashColour =
        flash ? 0xFFFF0000u | static_cast<uint32_t>(WorldMapFlashAlpha(flash->timer, flashPeriod)) : 0u;
    const int32_t ax = AlignOffset(sprite.width, d->value29), ay = AlignOffset(sprite.width, d->value30);
    if (flash != nullptr && d->id18 == -1) {
        // A halo of five widening squares behind the sprite.
        for (const int32_t i0 : {0, 1, 3, 5, 7})
            canvas.FillRect(px - ax - i0, py - ay - i0, sprite.width + 2 * i0, sprite.width + 2 * i0,
                            flashColour);
    }
    if (sprite.texture != nullptr)
        canvas.DrawQuadClipped(spriteBox[0], spriteBox[1], spriteBox[2], spriteBox[3], kCanvasWhite, sprite.u,
                               sprite.v, sprite.u + sprite.du, sprite.v + sprite.dv, sprite.texture, 0);
    if (flash != nullptr && d->id18 != -1) {
        const ElementSprite f = SpriteOf(sprites, d->id18, -1, false);
        if (f.texture != nullptr) {
            const int32_t fa = d->value29 == 0 ? f.fullWidth : d->value29 == 1 ? f.fullWidth >> 1 : 0;
            const int32_t fb = d->value30 == 1   ? ((f.fullHeight >> 1) + sprite.fullHeight) >> 1
                               : d->value30 == 2 ? (f.fullHeight + sprite.fullHeight) >> 1
                                                 : 0;
            canvas.DrawQuadClipped(px - fa, py - fb, px - fa + f.fullWidth, py - fb + f.fullHeight,
                                   flashColour, f.u, f.v, f.u + f.du, f.v + f.dv, f.texture, 0);
        }
    }
    if (metrics != nullptr) {
        if (d->colourC != 0) canvas.FillRect(labelLeft - 5, labelTop + 2, tw + 10, th - 1, d->colourC);
        if (d->colourD != 0)
            canvas.DrawRectOutline(labelLeft - 5, labelTop + 2, tw + 10, th - 1, 1, d->colourD, 0);
        ComponentCanvas* text = host ? host->TextCanvas() : nullptr;
        if (text != nullptr) {
            // 0xFFFFFFFF as the hover colour stands for "none": the normal colour is then kept
            // under the pointer.
            const uint32_t colour = e.hovered && d->colourB != 0xFFFFFFFFu ? d->colourB : d->colourA;
            const StartupRecord10* config = host->Config();
            const uint32_t effect = config ? static_cast<uint32_t>(config->colour3) : 0u;
            text->DrawTextBox(d->name, labelLeft, labelTop, fontId, tw, th, kAlignCentre, kAlignMiddle, 0, 0,
                              colour, &effect, 0);
        }
    }
}

// ---------------------------------------------------------------- system and components

void WorldMapSystem::Set(WorldMapSystem* system) {
    worldMapSystem.store(system);
}
WorldMapSystem* WorldMapSystem::Get() {
    return worldMapSystem.load();
}

namespace {

// Builds the state along with the component, so an area has to be set again afterwards. Without a
// system the component is still made; its input and drawing then do nothing.
ComponentRef MakeWorldMap(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    auto component = std::make_shared<WorldMapComponent>(host, owner, type, contentType);
    // Each new world map starts a new state, replacing the one before.
    if (WorldMapSystem* system = WorldMapSystem::Get())
        system->state = std::make_unique<WorldMapState>(system->host);
    return component;
}
ComponentRef MakeOverview(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    return std::make_shared<WorldMapOverviewComponent>(host, owner, type, contentType);
}

}  // namespace

void WorldMapComponent::Register() {
    SetSpecialComponentMaker(1400, &MakeWorldMap);
    SetSpecialComponentMaker(1401, &MakeOverview);
}

WorldMapComponent::WorldMapComponent(ComponentHost*, InterfaceCache* owner, uint8_t type,
                                     uint16_t contentType)
    : ScrollableComponent(owner, type, contentType) {
    inputStep = 1;
}

WorldMapComponent::~WorldMapComponent() {
    if (WorldMapSystem* system = WorldMapSystem::Get()) system->state.reset();
}

// Besides the pointer this drives the map itself: the load stages and the easing are stepped at
// its end. The step on which a click arrives, and those while the button stays held after it,
// return earlier, so loading, easing and flashes pause during a drag.
void WorldMapComponent::HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool) {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (system == nullptr || !system->state || system->host == nullptr) return;
    WorldMapState& state = *system->state;
    WorldMapHost& host = *system->host;
    float fx = 0, fy = 0;
    host.PointerPosition(fx, fy);
    const int32_t mx = static_cast<int32_t>(fx), my = static_cast<int32_t>(fy);
    // Elements under the pointer, by the boxes the last frame drew them in.
    // A trigger's script may change the map: indexes, not references, and
    // a state replaced meanwhile ends the step.
    bool remembered = false;
    int32_t rememberedId = -1, rememberedCategory = -1;
    for (size_t i = 0; i < state.elements.size(); ++i) {
        WorldMapElement& e = state.elements[i];
        if (e.skip) continue;
        const int32_t id = e.definitionId;
        const SharedRef<Definition> found = host.MapElement(id);
        const MapElementDefinition* d = DefinitionAs<MapElementDefinition>(found);
        const int32_t category = d ? d->value19 : -1;
        const bool under =
            e.box[0] <= mx && mx <= e.box[0] + e.box[2] && e.box[1] <= my && my <= e.box[1] + e.box[3];
        if (under) {
            if (d != nullptr && !d->options.empty())
                for (int32_t n = 5; n >= 1; --n) {
                    const size_t slot = size_t(n - 1);
                    if (slot < d->options.size() && !d->options[slot].empty())
                        host.AddElementOperation(d->options[slot], d->name, n, id, category);
                }
            // With overlapping elements the last one in the list wins, which is also the one drawn
            // last.
            remembered = true;
            rememberedId = id;
            rememberedCategory = category;
            // Trigger 15 is raised on the step the pointer enters an element and 16 on the step it
            // leaves. Trigger 17 follows on each step the pointer is over one.
            if (e.hovered) continue;
            e.hovered = true;
            host.RaiseElementTrigger(15, id, category, mx, my);
        } else {
            if (!e.hovered) continue;
            e.hovered = false;
            host.RaiseElementTrigger(16, id, category, mx, my);
        }
        // Just the address is compared, since the state that the reference names may be gone once
        // a script has run.
        if (system->state.get() != &state) return;
    }
    if (remembered) {
        host.RaiseElementTrigger(17, rememberedId, rememberedCategory, mx, my);
        if (system->state.get() != &state) return;
    }
    if (hovered) system->hovered = true;
    if (clicked) {
        int32_t level = 0, gx = 0, gz = 0;
        // A click beside the map sets no walk, but the press still begins below, so a drag can
        // start there.
        if (state.ScreenToGame(mx, my, x, y, GetWidth(), GetHeight(), level, gx, gz)) {
            clickedLevel = level;
            clickedX = gx;
            clickedZ = gz;
            // A teleport leaves the press as it was: no drag, no walk.
            if (host.ClickTeleports()) {
                host.Teleport(level, gx, gz);
                return;
            }
            system->walkPending = true;
        }
        // The press goes through three values: 0 for none, 1 for pressed and not moved, 2 for
        // dragging.
        system->pressState = 1;
        dragged = false;
        pressX = mx;
        pressY = my;
        return;
    }
    if (held && system->pressState > 0) {
        if (system->pressState == 1) {
            // A press that has not moved may still be a plain click. Once it moves, the drag is
            // anchored at the press point and not at the current one, so the first movement is not
            // lost.
            if (mx == pressX && my == pressY) return;
            state.dragStartX = state.positionX;
            state.dragStartZ = state.positionZ;
            state.dragAnchorX = pressX;
            state.dragAnchorY = pressY;
            system->pressState = 2;
        }
        if (system->pressState == 2) {
            dragged = true;
            const float u = std::ceil(4.0f * state.zoom);
            // Pixels are divided by the pixels per tile. At zoom 2 a tile is one pixel, so pulling
            // 20 pixels to the left moves the position 20 tiles to the right and the ground
            // follows the pointer. The z step is subtracted further down because screen y runs
            // against map z.
            const int32_t dx =
                static_cast<int32_t>(std::floor(static_cast<float>(state.dragAnchorX - mx) / (u * 0.125f)));
            const int32_t dz =
                static_cast<int32_t>(std::floor(static_cast<float>(state.dragAnchorY - my) / (u * 0.125f)));
            // std::clamp needs its lower bound not to exceed the upper, which the inner max
            // ensures while the map has no size yet.
            const int32_t nx = std::clamp(state.dragStartX + dx, 0, std::max(0, state.width - 1));
            const int32_t nz = std::clamp(state.dragStartZ - dz, 0, std::max(0, state.height - 1));
            // The targets move along, or the next easing step would pull the map back to where it
            // was before the drag.
            state.positionX = state.targetX = nx;
            state.positionZ = state.targetZ = nz;
        }
        return;
    }
    // Releasing after a drag must not choose a menu entry, so the press is finished just when the
    // pointer did not move it.
    if (!held && system->pressState > 0 && !dragged) host.FinishMenuPress(pressX, pressY);
    system->pressState = 0;
    int32_t level = 0, px = 0, pz = 0;
    // Without a player tile neither loading nor easing goes on, and a pending walk waits as well.
    if (!host.LocalPlayerTile(level, px, pz)) return;
    if (state.loadState == 8)
        state.ReadyUpdate();
    else if (state.area)
        state.RunLoadStage(level, px, pz, true);
    if (system->walkPending) {
        // Packs the tile as level from bit 28, x from bit 14 and z below. Level 1 at (3200, 3200)
        // is 0x13200C80, which goes out in the order 0x20, 0x13, 0x80, 0x0C.
        const uint32_t p = static_cast<uint32_t>(clickedLevel) << 28 | static_cast<uint32_t>(clickedX) << 14 |
                           static_cast<uint32_t>(clickedZ);
        const uint8_t bytes[4] = {uint8_t(p >> 16), uint8_t(p >> 24), uint8_t(p), uint8_t(p >> 8)};
        // The walk stays pending until the host accepts it, so it is tried again on the next step.
        // A newer click replaces the target.
        if (host.SendWalk(bytes)) system->walkPending = false;
    }
}

void WorldMapComponent::Draw(int32_t x, int32_t y) {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (system == nullptr || !system->state || system->host == nullptr) return;
    Canvas2D* canvas = system->host->Canvas();
    if (canvas == nullptr) return;
    system->state->Draw(*canvas, x, y, GetWidth(), GetHeight());
}

WorldMapOverviewComponent::WorldMapOverviewComponent(ComponentHost*, InterfaceCache* owner, uint8_t type,
                                                     uint16_t contentType)
    : ScrollableComponent(owner, type, contentType) {
    inputStep = 1;
}

// While the button is held, moves the world map's centre to the point under the pointer. The map
// is set there directly, targets included, so it jumps and does not ease.
void WorldMapOverviewComponent::HandleInput(int32_t x, int32_t y, bool, bool held, bool, bool) {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (!held || system == nullptr || !system->state || system->host == nullptr) return;
    WorldMapState& s = *system->state;
    if (s.width <= 0 || s.height <= 0) return;
    const int32_t w = GetWidth(), h = GetHeight();
    float rx = static_cast<float>(x), ry = static_cast<float>(y), rw = static_cast<float>(w),
          rh = static_cast<float>(h);
    // Fits the map's shape into the component and centres it, as Draw does for the picture; the
    // two must agree for a press to hit what is seen. A map of 640 x 320 in a 200 x 200 box
    // becomes 200 x 100, starting 50 pixels down.
    const float e = static_cast<float>(s.height) / static_cast<float>(s.width);
    if (e < 1.0f) {
        rh = static_cast<float>(w) * e;
        ry += (static_cast<float>(h) - rh) / 2.0f;
    } else {
        rw = static_cast<float>(h) / e;
        rx += (static_cast<float>(w) - rw) / 2.0f;
    }
    float mx = 0, my = 0;
    system->host->PointerPosition(mx, my);
    const float fx = (mx - rx) / rw, fy = (my - ry) / rh;
    // The clamp catches presses in the empty strips beside the picture, where the fraction is
    // below 0 or above 1.
    s.positionX = s.targetX = std::clamp(static_cast<int32_t>(fx * static_cast<float>(s.width)), 0, s.width);
    s.positionZ = s.targetZ =
        std::clamp(static_cast<int32_t>((1.0f - fy) * static_cast<float>(s.height)), 0, s.height);
}

void WorldMapOverviewComponent::Draw(int32_t x, int32_t y) {
    WorldMapSystem* system = WorldMapSystem::Get();
    if (system == nullptr || !system->state || system->host == nullptr) return;
    Canvas2D* canvas = system->host->Canvas();
    if (canvas == nullptr) return;
    WorldMapState& s = *system->state;
    const int32_t w = GetWidth(), h = GetHeight();
    canvas->Flush();
    canvas->FillRect(x, y, w, h, 0x000000FFu);
    // Until the map is ready the box stays black; the height-to-width ratio below also needs a
    // width above zero.
    if (s.loadState != 8 || s.width <= 0) return;
    const float e = static_cast<float>(s.height) / static_cast<float>(s.width);
    int32_t ix = x, iy = y, iw = w, ih = h;
    if (e < 1.0f) {
        ih = static_cast<int32_t>(e * static_cast<float>(w));
        iy += (h - ih) >> 1;
    } else {
        iw = static_cast<int32_t>(static_cast<float>(h) / e);
        ix += (w - iw) / 2;
    }
    if (!s.overviewTexture) s.BuildOverviewTexture();
    if (s.overviewTexture)
        canvas->DrawQuadClipped(ix, iy, ix + iw, iy + ih, 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f, 0.0f,
                                s.overviewTexture.get(), 1);
    // The picture's batch draws unblended, and a quad joining a batch takes
    // its blending: the view rectangle starts a blended batch of its own, or
    // it would cover the map in opaque red instead of tinting it.
    canvas->Flush();
    canvas->opaqueBatch = 0;
    // Turns the fractions that the world map stored when it last drew into pixels of the fitted
    // picture.
    const int32_t vl = ix + static_cast<int32_t>(static_cast<float>(iw) * s.viewRect[0]);
    const int32_t vt = iy + static_cast<int32_t>(static_cast<float>(ih) * s.viewRect[1]);
    const int32_t vw = static_cast<int32_t>(s.viewRect[2] * static_cast<float>(iw));
    const int32_t vh = static_cast<int32_t>(s.viewRect[3] * static_cast<float>(ih));
    // Zoomed out, the world map shows more than the whole area and the
    // rectangle reaches far past the box: only its part inside is drawn.
    Renderer& renderer = canvas->renderer;
    // The clip belongs to the renderer and is shared with other drawing, so the old one is saved
    // here and put back after the rectangle.
    const Renderer::ClipRect saved = renderer.clipRect;
    renderer.SetClipRect(x, y, w, h, false);
    if (renderer.clipRect.width > 0 && renderer.clipRect.height > 0) {
        canvas->FillRect(vl, vt, vw, vh, 0xFF000088u);
        canvas->DrawRectOutline(vl, vt, vw, vh, 1, 0xFF000088u, 0);
    }
    renderer.clipRect = saved;
    // The flashing elements as yellow dots, once the tile objects are done.
    if (s.objects.empty() && s.height > 0) {
        for (const WorldMapElement& e : s.elements) {
            // An element that is hidden on the world map has no cached definition, and so gets no
            // dot here either.
            const MapElementDefinition* d = s.CachedElement(e.definitionId);
            if (d == nullptr) continue;
            // The same precedence as on the world map: a flash of the definition itself comes
            // before one of its category.
            const FlashEntry* flash = FindFlash(s.elementFlashes, e.definitionId);
            if (flash == nullptr) flash = FindFlash(s.categoryFlashes, d->value19);
            if (flash == nullptr) continue;
            // Map z grows upward, the picture downward.
            const int32_t dx =
                ix + static_cast<int32_t>(static_cast<float>(e.x) / static_cast<float>(s.width) *
                                          static_cast<float>(iw));
            const int32_t dy =
                iy + static_cast<int32_t>(static_cast<float>(ih) *
                                          (1.0f - static_cast<float>(e.z) / static_cast<float>(s.height)));
            canvas->FillRect(
                dx - 2, dy - 2, 4, 4,
                0xFFFF0000u | static_cast<uint32_t>(WorldMapFlashAlpha(flash->timer, s.flashPeriod)));
        }
    }
    canvas->Flush();
}

}  // namespace kel
