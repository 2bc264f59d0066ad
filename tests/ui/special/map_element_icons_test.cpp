// Map element icons on a real GL context: where an icon's sprite goes and
// how large it is at a zoom and an alignment, drawn and read back; a polygon
// element's fill and outline, and its absence when no variable store can
// tell its conditions; which area elements a square window takes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "defs/types/map_element_definition.h"
#include "gamedata/image_encoders.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "ui/special/minimap_renderer.h"
#include "ui/sprite_texture_cache.h"

namespace kel::test {
namespace {

TEST(MapElementIcons, TheSpanOfAnIconFollowsItsAlignmentAndTheZoom) {
    struct Case {
        int32_t size, align;
        float halfZoom;
        int32_t percent, offset, extent;
    };
    const Case cases[] = {
        {9, 1, 0.5f, 100, 4, 9},   // centred at zoom 1: sprite size, half to the left
        {9, 0, 0.5f, 100, 0, 9},   // starts at the point
        {9, 2, 0.5f, 100, 9, 9},   // ends at it
        {9, 5, 0.5f, 100, 0, 0},   // any other alignment: nothing
        {8, 1, 1.0f, 100, 6, 12},  // zoom 2: one and a half times
        {8, 0, 0.5f, 50, 0, 4},    // half size
        {8, 0, 0.5f, 0, 0, 16},    // no size: the default of 200 here
    };
    for (const Case& c : cases) {
        int32_t offset = -1, extent = -1;
        MapElementIconSpan(c.size, c.align, MapElementIconScale(c.halfZoom, c.percent, 200), offset, extent);
        EXPECT_EQ(offset, c.offset) << c.size << " align " << c.align << " zoom " << c.halfZoom;
        EXPECT_EQ(extent, c.extent) << c.size << " align " << c.align << " zoom " << c.halfZoom;
    }
}

std::vector<uint8_t> Sprite(uint16_t w, uint16_t h, uint32_t rgb) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = w;
    frame.height = h;
    frame.indices.assign(size_t(w) * h, 1);
    return gamedata::EncodePaletteSprite(w, h, {rgb}, {frame});
}

class MapElementDrawTest : public CanvasGlFixture {
protected:
    static constexpr int kSide = 64;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenCanvas(kSide, kSide));
        textures_ = std::make_unique<TextureManager>(&files_, 256);
        sprites_ = std::make_unique<SpriteTextureCache>(&files_, textures_.get());
        files_.Arrive(40, Sprite(4, 4, 0xFF0000));
        services_.sprites = sprites_.get();
        services_.definition = [this](int32_t id) -> const MapElementDefinition* {
            for (auto& e : elements_)
                if (e->Id() == id) return e.get();
            return nullptr;
        };
        minimap_ = std::make_unique<MinimapRenderer>(&renderer_, kSide, kSide);
        minimap_->elements = &services_;
        minimap_->compositeSize = kSide;
        // World x to canvas x and world z to canvas y, one unit a pixel.
        Matrix4 view = Matrix4::Zero, projection = Matrix4::Zero;
        view.m[0] = 1;
        view.m[2 * 4 + 1] = 1;
        view.m[15] = 1;
        projection.m[0] = 2.0f / kSide;
        projection.m[5] = 2.0f / kSide;
        projection.m[12] = -1;
        projection.m[13] = -1;
        projection.m[15] = 1;
        minimap_->iconView = view;
        minimap_->iconProjection = projection;
    }
    void TearDown() override {
        minimap_.reset();
        elements_.clear();
        sprites_.reset();
        textures_.reset();
        CanvasGlFixture::TearDown();
    }
    MapElementDefinition& Element(int32_t id) {
        elements_.push_back(std::make_unique<MapElementDefinition>(nullptr, id));
        return *elements_.back();
    }
    // The box of the texels mostly red (the zoomed sprite's edge is
    // filtered), or an empty one.
    void RedBox(int& x0, int& y0, int& x1, int& y1) {
        const std::vector<Rgba> pixels = Pixels();
        x0 = y0 = kSide;
        x1 = y1 = -1;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const Rgba& p = pixels[size_t(y) * kSide + size_t(x)];
                if (p[0] > 100 && p[1] < 40 && p[2] < 40) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
            }
    }
    testing::SpriteFileTable files_;
    std::unique_ptr<TextureManager> textures_;
    std::unique_ptr<SpriteTextureCache> sprites_;
    MapElementServices services_;
    std::vector<std::unique_ptr<MapElementDefinition>> elements_;
    std::unique_ptr<MinimapRenderer> minimap_;
};

TEST_F(MapElementDrawTest, ASpriteIconIsDrawnCentredOnItsPointAtItsZoomedSize) {
    MapElementDefinition& house = Element(3);
    house.spriteId = 40;
    struct Case {
        float halfZoom;
        int x0, y0, x1, y1;
    };
    // 4 x 4 at (20, 30): 2 each side at zoom 1; 6 x 6, 3 each side, at zoom 2.
    const Case cases[] = {{0.5f, 18, 28, 21, 31}, {1.0f, 17, 27, 22, 32}};
    for (const Case& c : cases) {
        Clear();
        minimap_->halfZoom = c.halfZoom;
        minimap_->DrawMapElementById(3, 20, 30);
        canvas_->Flush();
        int x0, y0, x1, y1;
        RedBox(x0, y0, x1, y1);
        EXPECT_EQ(x0, c.x0) << c.halfZoom;
        EXPECT_EQ(y0, c.y0) << c.halfZoom;
        EXPECT_EQ(x1, c.x1) << c.halfZoom;
        EXPECT_EQ(y1, c.y1) << c.halfZoom;
    }
    // Not drawable (opcode 7's first flag cleared), and an id with no
    // definition: nothing.
    house.flag7a = 0;
    Clear();
    minimap_->DrawMapElementById(3, 20, 30);
    minimap_->DrawMapElementById(99, 20, 30);
    canvas_->Flush();
    int x0, y0, x1, y1;
    RedBox(x0, y0, x1, y1);
    EXPECT_EQ(x1, -1) << "drew an element that is not drawable";
}

TEST_F(MapElementDrawTest, APolygonIsFilledAndOutlinedOnlyWhenItsConditionsCanBeTold) {
    MapElementDefinition& pond = Element(5);
    MapPolygon& polygon = pond.Polygon();
    polygon.points = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    polygon.triangles = {0, 1, 2, 0, 2, 3};
    polygon.fillColour = 0x2040FFFFu;  // 0xRRGGBBAA
    polygon.colours = {0xFFFFFFFFu};
    polygon.pointValues = {0, 0, 0, 0};
    minimap_->DrawMapElementById(5, 10, 10);
    canvas_->Flush();
    const Rgba inside = Pixel(18, 18);
    EXPECT_LT(inside[0], 60) << Show(inside);
    EXPECT_GT(inside[2], 200) << Show(inside);
    const Rgba edge = Pixel(18, 10);
    EXPECT_GT(edge[0], 200) << "no outline: " << Show(edge);
    EXPECT_EQ(Pixel(40, 40)[2], 0) << "filled outside the polygon";

    // A condition on a variable and no store to read it: the element would
    // still show as a sprite, but a polygon is left out.
    pond.condition1.varp = 7;
    Clear();
    minimap_->DrawMapElementById(5, 10, 10);
    canvas_->Flush();
    EXPECT_EQ(Pixel(18, 18)[2], 0) << "a polygon drawn with its conditions unknown";
}

TEST_F(MapElementDrawTest, AnAreaElementIsLeftOutOnlyWhenItsPolygonLiesWhollyOutsideTheWindow) {
    MapElementDefinition& field = Element(6);
    MapPolygon& polygon = field.Polygon();
    polygon.minX = 0;
    polygon.minY = 0;
    polygon.maxX = 4;
    polygon.maxY = 4;
    Element(7).spriteId = 40;
    // The window: squares 50..51 on both axes, tiles 3200 to 3264.
    struct Case {
        int32_t id, tileX, tileZ;
        bool staged;
    };
    const Case cases[] = {
        {6, 3196, 3210, true},                          // its box ends on the window's first tile
        {6, 3195, 3210, false},                         // one tile short
        {6, 3264, 3210, true},                          // starts on the last
        {6, 3265, 3210, false}, {7, 9000, 9000, true},  // a sprite element is always taken
    };
    for (const Case& c : cases) {
        minimap_->stagedAreaIcons.clear();
        EXPECT_TRUE(minimap_->AddAreaElement(c.tileX, c.tileZ, c.id, 50, 51, 50, 51));
        EXPECT_EQ(minimap_->stagedAreaIcons.size(), c.staged ? 1u : 0u) << c.tileX;
    }
    EXPECT_FALSE(minimap_->AddAreaElement(3200, 3200, 99, 50, 51, 50, 51)) << "an element not loaded";
}

}  // namespace
}  // namespace kel::test
