// Graphic components drawing their sprites on llvmpipe: the sprite comes from
// the texture manager's page like in the running client, goes through the
// interface canvas and is read back from the window pixel for pixel: plain,
// mirrored, tinted, tiled, turned (directly and under the scissor), clipped,
// with margins, outlined and shadowed, and the icon and count steps of object
// components.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "defs/types/models/entity_model_composer.h"
#include "gamedata/image_encoders.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "ui/component_host.h"
#include "ui/graphic_component.h"
#include "ui/text/interface_canvas.h"

namespace kel::test {
namespace {

// r red, g green, b blue, w white, . clear.
std::vector<uint8_t> SpriteOf(const std::vector<std::string>& rows, uint16_t canvasWidth = 0,
                              uint16_t canvasHeight = 0, uint16_t left = 0, uint16_t top = 0) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = static_cast<uint16_t>(rows[0].size());
    frame.height = static_cast<uint16_t>(rows.size());
    frame.left = left;
    frame.top = top;
    const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (const std::string& row : rows)
        for (char c : row) frame.indices.push_back(c == 'r' ? 1 : c == 'g' ? 2 : c == 'b' ? 3 : c == 'w' ? 4 : 0);
    return gamedata::EncodePaletteSprite(canvasWidth ? canvasWidth : frame.width,
                                         canvasHeight ? canvasHeight : frame.height, colours, {frame});
}

class CanvasHost final : public ComponentHost {
public:
    explicit CanvasHost(ComponentCanvas* target) : canvas(target) {}
    ComponentCanvas* Canvas() override { return canvas; }
    int32_t LanguageIndex() const override { return 0; }
    bool IsAwaitingComponent(const InterfaceComponent&) const override { return false; }
    bool FindItem(int32_t itemId, std::string& name, bool& found) override {
        name = "item";
        found = itemId == stackableItem;
        return true;
    }
    void DrawComponentList(const std::vector<ComponentEntry>&, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t) override {}
    const AttachedInterface* FindAttachedInterface(int32_t) const override { return nullptr; }
    const std::vector<ComponentEntry>* GroupRootList(int32_t) override { return nullptr; }
    ComponentCanvas* canvas;
    int32_t stackableItem = -1;
};

class GraphicDrawTest : public CanvasGlFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CanvasGlFixture::SetUp());
        textures_ = std::make_unique<TextureManager>(&files_, 256);
        interface_ = std::make_unique<InterfaceCanvas>(*canvas_);
        interface_->context = context_.Get();
        host_ = std::make_unique<CanvasHost>(interface_.get());
        services_.textures = textures_.get();
        GraphicComponent::SetServices(&services_);
        files_.Arrive(1, SpriteOf({"rrgg", "bbww"}));
        files_.Arrive(2, SpriteOf({"wwww", "wwww"}));
        files_.Arrive(3, SpriteOf({"rrrrrrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrrr"}));
        // A 4 x 2 picture on an 11 x 12 canvas: margins 2, 3, 5, 7.
        files_.Arrive(4, SpriteOf({"rrgg", "bbww"}, 11, 12, 2, 3));
    }
    void TearDown() override {
        GraphicComponent::SetServices(nullptr);
        components_.clear();
        host_.reset();
        interface_.reset();
        textures_.reset();
        CanvasGlFixture::TearDown();
    }

    GraphicComponent& Make(int32_t sprite, int32_t width, int32_t height) {
        components_.push_back(std::make_unique<GraphicComponent>(host_.get(), nullptr, 5, 0));
        GraphicComponent& g = *components_.back();
        g.spriteId = sprite;
        g.computedWidth = width;
        g.computedHeight = height;
        return g;
    }
    LoadStatus DrawAndFlush(GraphicComponent& g, int32_t x, int32_t y) {
        const LoadStatus status = g.DrawGraphic(x, y);
        canvas_->Flush();
        return status;
    }
    // The letters of a row of pixels: r, g, b, w, k black, ? anything else.
    // Page textures filter linearly, and a repeat's wrap is computed from
    // 16-bit source rectangles, so a texel may come back a few steps off.
    std::string Row(int x0, int y, int n) const {
        std::string out;
        for (int x = x0; x < x0 + n; ++x) {
            const Rgba p = Pixel(x, y);
            auto near = [](int a, int b) { return a - b <= 8 && b - a <= 8; };
            auto is = [&](int r, int g, int b) { return near(p[0], r) && near(p[1], g) && near(p[2], b); };
            out += is(255, 0, 0) ? 'r' : is(0, 255, 0) ? 'g' : is(0, 0, 255) ? 'b' : is(255, 255, 255) ? 'w'
                   : is(0, 0, 0) ? 'k' : '?';
        }
        return out;
    }

    testing::SpriteFileTable files_;
    std::unique_ptr<TextureManager> textures_;
    std::unique_ptr<InterfaceCanvas> interface_;
    std::unique_ptr<CanvasHost> host_;
    GraphicServices services_;
    std::vector<std::unique_ptr<GraphicComponent>> components_;
};

TEST_F(GraphicDrawTest, PlainAndMirroredSpritesLandTexelForTexel) {
    struct Case {
        uint8_t horizontal, vertical;
        const char* top;
        const char* bottom;
    } cases[] = {
        // A clear orientation byte mirrors that axis.
        {1, 1, "krrggk", "kbbwwk"},
        {0, 1, "kggrrk", "kwwbbk"},
        {1, 0, "kbbwwk", "krrggk"},
        {0, 0, "kwwbbk", "kggrrk"},
    };
    for (const Case& c : cases) {
        Clear();
        GraphicComponent& g = Make(1, 4, 2);
        g.horizontalOrientation = c.horizontal;
        g.verticalOrientation = c.vertical;
        ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady);
        EXPECT_EQ(Row(9, 10, 6), c.top) << int(c.horizontal) << int(c.vertical);
        EXPECT_EQ(Row(9, 11, 6), c.bottom) << int(c.horizontal) << int(c.vertical);
        EXPECT_EQ(Row(9, 12, 6), "kkkkkk");
    }
}

TEST_F(GraphicDrawTest, TintMultipliesAndZeroAlphaDrawsNothingButReportsReady) {
    GraphicComponent& g = Make(2, 4, 2);
    g.colour = 0x00FF80;
    ASSERT_EQ(DrawAndFlush(g, 0, 0), LoadStatus::kReady);
    const Rgba p = Pixel(1, 1);
    EXPECT_EQ(p[0], 0) << Show(p);
    EXPECT_EQ(p[1], 255) << Show(p);
    EXPECT_NEAR(p[2], 128, 1) << Show(p);

    Clear();
    GraphicComponent& clear = Make(2, 4, 2);
    clear.opacity = 0;
    EXPECT_EQ(DrawAndFlush(clear, 0, 0), LoadStatus::kReady);
    EXPECT_EQ(Row(0, 0, 4), "kkkk");

    // Half clear over black.
    Clear();
    GraphicComponent& half = Make(2, 4, 2);
    half.opacity = 128;
    DrawAndFlush(half, 0, 0);
    EXPECT_NEAR(Pixel(0, 0)[0], 128, 2) << Show(Pixel(0, 0));
}

TEST_F(GraphicDrawTest, TiledSpriteRepeatsAcrossTheComponentAndIsCutAtItsEdge) {
    GraphicComponent& g = Make(1, 10, 3);
    g.tiled = 1;
    ASSERT_EQ(DrawAndFlush(g, 5, 20), LoadStatus::kReady);
    EXPECT_EQ(Row(4, 20, 12), "krrggrrggrrk");
    EXPECT_EQ(Row(4, 21, 12), "kbbwwbbwwbbk");
    EXPECT_EQ(Row(4, 22, 12), "krrggrrggrrk");
    EXPECT_EQ(Row(4, 23, 12), "kkkkkkkkkkkk") << "the clip stops the tiles at the component's height";
    EXPECT_EQ(renderer_.clipRect.left, -1) << "the clip rectangle is restored";
}

TEST_F(GraphicDrawTest, HalfTurnDrawsDirectlyAsBothFlips) {
    GraphicComponent& g = Make(1, 4, 2);
    g.angle = 0x8000;
    renderer_.SetClipRect(0, 0, 12, 12, true);  // the circle would not fit: 0x8000 draws directly anyway
    ASSERT_EQ(DrawAndFlush(g, 9, 10), LoadStatus::kReady);
    EXPECT_EQ(Row(8, 10, 6), "kwwbbk");
    EXPECT_EQ(Row(8, 11, 6), "kggrrk");
}

TEST_F(GraphicDrawTest, QuarterTurnOfAnOblongLeavingTheClipIsScissored) {
    // 8 x 4 red turned a quarter: it covers x 22-25, y 18-25 around (24, 22).
    GraphicComponent& g = Make(3, 8, 4);
    g.angle = 0x4000;
    renderer_.SetClipRect(0, 0, 64, 22, true);
    ASSERT_EQ(DrawAndFlush(g, 20, 20), LoadStatus::kReady);
    EXPECT_EQ(Row(21, 19, 6), "krrrrk");
    EXPECT_EQ(Row(21, 21, 6), "krrrrk");
    // The CPU keeps any quad that touches the clip; only the scissor cuts
    // the rows below it.
    EXPECT_EQ(Row(21, 22, 6), "kkkkkk");
    EXPECT_EQ(Row(21, 24, 6), "kkkkkk");

    // The same with room for its circle draws every row.
    Clear();
    renderer_.SetClipRect(0, 0, 64, 48, true);
    DrawAndFlush(g, 20, 20);
    EXPECT_EQ(Row(21, 24, 6), "krrrrk");
}

TEST_F(GraphicDrawTest, PlainSpriteIsCutByTheClipRectangle) {
    GraphicComponent& g = Make(1, 4, 2);
    renderer_.SetClipRect(0, 0, 12, 48, true);
    DrawAndFlush(g, 10, 10);
    EXPECT_EQ(Row(9, 10, 6), "krrkkk");
}

TEST_F(GraphicDrawTest, BothFlipsSwapTheMargins) {
    GraphicComponent& g = Make(4, 11, 12);
    ASSERT_EQ(DrawAndFlush(g, 30, 5), LoadStatus::kReady);
    // Margins 2 left, 3 top.
    EXPECT_EQ(Row(31, 8, 6), "krrggk");
    Clear();
    g.horizontalOrientation = 0;
    g.verticalOrientation = 0;
    DrawAndFlush(g, 30, 5);
    // Left margin 5, top margin 7: the picture's top row is its bottom row.
    EXPECT_EQ(Row(34, 12, 6), "kwwbbk");
    EXPECT_EQ(Row(34, 13, 6), "kggrrk");
}

TEST_F(GraphicDrawTest, MarginsScaleWithAComponentOfAnotherSize) {
    // Canvas 11 x 12 drawn at 22 x 24: everything doubles.
    GraphicComponent& g = Make(4, 22, 24);
    DrawAndFlush(g, 0, 0);
    // x 4-11: four texels two pixels wide each; the middle pair blends.
    const std::string top = Row(3, 6, 10), bottom = Row(3, 9, 10);
    EXPECT_EQ(top.substr(0, 4), "krrr") << top;
    EXPECT_EQ(top.substr(6), "gggk") << top;
    EXPECT_EQ(bottom.substr(0, 4), "kbbb") << bottom;
    EXPECT_EQ(bottom.substr(6), "wwwk") << bottom;
    EXPECT_EQ(Row(3, 5, 10), "kkkkkkkkkk") << "the top margin scales to 6";
}

TEST_F(GraphicDrawTest, ACanvasSmallerThanItsPictureIsNoCanvasOnThatAxis) {
    // Damaged sprites: 4 x 2 pictures whose canvas leaves no room for them,
    // so their right and bottom margins are negative.
    auto damaged = [](uint16_t canvasWidth, uint16_t canvasHeight, uint16_t top) {
        gamedata::PaletteSpriteFrame frame;
        frame.width = 4;
        frame.height = 2;
        frame.top = top;
        frame.indices = {1, 1, 2, 2, 3, 3, 4, 4};
        return gamedata::EncodePaletteSprite(canvasWidth, canvasHeight, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                             {frame});
    };
    files_.Arrive(5, damaged(0, 0, 0));
    files_.Arrive(6, damaged(0, 12, 3));
    struct Case {
        int32_t sprite, width, height;
        int topRow, bottomRow;  // rows inside the picture's two texel rows
        int above;              // a row above the picture that stays clear
        int mirroredTopRow;     // the first picture row with both flips
    } cases[] = {
        // No canvas at all: the picture fills the component.
        {5, 8, 4, 10, 13, -1, 10},
        // No canvas across; down, margins 3 and 7 of 12 scale to 6 and 14 of 24.
        {6, 8, 24, 16, 19, 15, 24},
    };
    for (const Case& c : cases) {
        Clear();
        GraphicComponent& g = Make(c.sprite, c.width, c.height);
        ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady) << "sprite " << c.sprite;
        const std::string top = Row(9, c.topRow, 10), bottom = Row(9, c.bottomRow, 10);
        EXPECT_EQ(top.substr(0, 4), "krrr") << "sprite " << c.sprite << ": " << top;
        EXPECT_EQ(top.substr(6), "gggk") << "sprite " << c.sprite << ": " << top;
        EXPECT_EQ(bottom.substr(0, 4), "kbbb") << "sprite " << c.sprite << ": " << bottom;
        EXPECT_EQ(bottom.substr(6), "wwwk") << "sprite " << c.sprite << ": " << bottom;
        if (c.above >= 0) {
            EXPECT_EQ(Row(9, c.above, 10), "kkkkkkkkkk") << "sprite " << c.sprite;
        }
        // Mirrored, the swapped margins must not divide by nothing either.
        g.horizontalOrientation = 0;
        g.verticalOrientation = 0;
        Clear();
        ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady) << "sprite " << c.sprite << " mirrored";
        const std::string mirrored = Row(9, c.mirroredTopRow, 10);
        EXPECT_EQ(mirrored.substr(0, 4), "kwww") << "sprite " << c.sprite << " mirrored: " << mirrored;
    }
}

TEST_F(GraphicDrawTest, UnknownOrMissingSpritesReportTheirStatus) {
    GraphicComponent& none = Make(-1, 4, 4);
    EXPECT_EQ(DrawAndFlush(none, 0, 0), LoadStatus::kFailed);
    GraphicComponent& pending = Make(9, 4, 4);
    EXPECT_EQ(DrawAndFlush(pending, 0, 0), LoadStatus::kNotYet);
    files_.Arrive(9, SpriteOf({"rr", "rr"}));
    textures_->RunPendingStep();
    EXPECT_EQ(DrawAndFlush(pending, 0, 0), LoadStatus::kReady);
    files_.Unlist(10);
    GraphicComponent& unlisted = Make(10, 4, 4);
    EXPECT_EQ(DrawAndFlush(unlisted, 0, 0), LoadStatus::kFailed);
}

// An icon renderer of the test's own: hands out the entry of sprite 1 under
// a key it is told.
class FixedIconRenderer final : public ObjectIconRenderer {
public:
    LoadStatus Render(const ObjectIconRequest& request, ObjectIcon& icon, bool& newIcon) override {
        ++renders;
        lastAppearance = request.appearance;
        icon.sprite = textures->Acquire(1);
        newIcon = icon.key != key;
        icon.key = key;
        return LoadStatus::kReady;
    }
    TextureManager* textures = nullptr;
    uint64_t key = 0;
    int renders = 0;
    EntityModelComposer* lastAppearance = nullptr;
};

TEST_F(GraphicDrawTest, ObjectIconsAreDrawnAndNewKeysListed) {
    FixedIconRenderer icons;
    icons.textures = textures_.get();
    icons.key = 77;
    ObjectIconList list;
    services_.iconRenderer = &icons;
    services_.iconList = &list;
    GraphicComponent& g = Make(-1, 4, 2);
    g.SetObjectId(500);
    ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady);
    EXPECT_EQ(Row(10, 10, 4), "rrgg");
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.KeyAt(0), 77u);
    // The same key again is no new icon.
    list.changed = false;
    DrawAndFlush(g, 10, 10);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_FALSE(list.changed);
    EXPECT_EQ(g.PrepareObjectIcon(), LoadStatus::kReady) << "an icon exists: nothing to prepare";
    EXPECT_EQ(icons.renders, 2);

    // Icons in the player's appearance stay out of the list.
    EntityModelComposer appearance;
    services_.localAppearance = [&] { return &appearance; };
    GraphicComponent& own = Make(-1, 4, 2);
    own.usePlayerAppearance = 1;
    own.SetObjectId(501);
    icons.key = 78;
    EXPECT_EQ(own.PrepareObjectIcon(), LoadStatus::kReady);
    EXPECT_EQ(icons.lastAppearance, &appearance);
    EXPECT_FALSE(list.Holds(78));
}

TEST_F(GraphicDrawTest, WithoutAnIconRendererObjectsFailAndDrawNothing) {
    GraphicComponent& g = Make(1, 4, 2);
    g.SetObjectId(500);
    EXPECT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kFailed);
    EXPECT_EQ(Row(10, 10, 4), "kkkk");
}

TEST_F(GraphicDrawTest, OutlineAndShadowChangeThePictureOnTheNextDraw) {
    files_.Arrive(5, SpriteOf({"rrrr", "rrrr"}));
    // Grey behind, so a black outline and the clear corners both show.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    struct Case {
        const char* what;
        uint8_t outline;
        uint32_t shadow;
        int32_t width, height;  // the variant's own size: one texel a pixel
        std::vector<std::string> rows;
    } cases[] = {
        {"plain", 0, 0, 4, 2, {"??????", "?rrrr?", "?rrrr?", "??????"}},
        {"black then white", 2, 0, 8, 6,
         {"??????????", "?wkkkkkkw?", "?krrrrrrk?", "?krrrrrrk?", "?krrrrrrk?", "?krrrrrrk?", "?wkkkkkkw?",
          "??????????"}},
        {"black, its corners clear, grown by the shadow", 1, 0x00FF00, 8, 6,
         {"??????????", "??kkkkkk??", "?krrrrrrk?", "?krrrrrrk?", "?krrrrrrk?", "?krrrrrrk?", "??kkkkkk??",
          "??????????"}},
        {"both outlines and the shadow", 2, 0x00FF00, 10, 8,
         {"????????????", "???wwwwww???", "??wkkkkkkw??", "?wkrrrrrrkw?", "?wkrrrrrrkw?", "?wkrrrrrrkw?",
          "?wkrrrrrrkw?", "??wkkkkkkw??", "???wwwwww???", "????????????"}},
    };
    // One component through every variant: a changed field makes its next
    // draw ask for the new image.
    GraphicComponent& g = Make(5, 4, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        context_->ClearColour(grey);
        g.variantLevel = c.outline;
        g.variantWord = c.shadow;
        g.computedWidth = c.width;
        g.computedHeight = c.height;
        ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady);
        EXPECT_EQ(g.graphicEntry->key, static_cast<int64_t>(g.VariantKey()));
        for (size_t r = 0; r < c.rows.size(); ++r)
            EXPECT_EQ(Row(9, 9 + int(r), c.width + 2), c.rows[r]) << "row " << r;
    }
}

TEST_F(GraphicDrawTest, OutlinesHugTheOpaqueTexelsInsideAClearMargin) {
    files_.Arrive(6, SpriteOf({"......", "......", "..rr..", "..rr..", "......", "......"}));
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    context_->ClearColour(grey);
    // Two rings grow the 6 x 6 sprite to 10 x 10 drawn texels.
    GraphicComponent& g = Make(6, 10, 10);
    g.variantLevel = 2;
    ASSERT_EQ(DrawAndFlush(g, 10, 10), LoadStatus::kReady);
    const char* rows[] = {"??????????", "??????????", "????ww????", "???wkkw???", "??wkrrkw??",
                          "??wkrrkw??", "???wkkw???", "????ww????", "??????????", "??????????"};
    for (int r = 0; r < 10; ++r) EXPECT_EQ(Row(10, 10 + r, 10), rows[r]) << "row " << r;
}

TEST_F(GraphicDrawTest, ImageFrameAsksForTheImageAndGivesItsSizeOnceLoaded) {
    int32_t frame[4] = {1, 1, 1, 1};
    GraphicComponent& none = Make(-1, 4, 4);
    none.ImageFrame(frame);
    EXPECT_EQ(std::vector<int32_t>(frame, frame + 4), (std::vector<int32_t>{0, 0, 0, 0}));

    // Asked for without a draw; an outline grows the texels, not the size.
    GraphicComponent& g = Make(1, 40, 40);
    g.variantLevel = 2;
    g.ImageFrame(frame);
    EXPECT_EQ(frame[2], 4);
    EXPECT_EQ(frame[3], 2);
    ASSERT_TRUE(g.graphicEntry);
    EXPECT_EQ(g.graphicEntry->key, static_cast<int64_t>(g.VariantKey()));

    GraphicComponent& pending = Make(9, 4, 4);
    pending.ImageFrame(frame);
    EXPECT_EQ(std::vector<int32_t>(frame, frame + 4), (std::vector<int32_t>{0, 0, 0, 0})) << "not loaded yet";
    files_.Arrive(9, SpriteOf({"rrr", "rrr", "rrr"}));
    textures_->RunPendingStep();
    pending.ImageFrame(frame);
    EXPECT_EQ(frame[2], 3);
    EXPECT_EQ(frame[3], 3);
}

TEST(GraphicCountText, FormsByCountModeAndLanguage) {
    const uint32_t colours[3] = {0xFFFF00, 0xFFFFFF, 0x00FF80};
    struct Case {
        int32_t count;
        uint8_t mode;
        bool stackable;
        int32_t language;
        const char* text;
    } cases[] = {
        {99999, 1, false, 0, "<col=00FFFF00>99999</col>"},
        {100000, 1, false, 0, "<col=00FFFFFF>100K</col>"},
        {100000, 1, false, 1, "<col=00FFFFFF>100T</col>"},
        {9999999, 1, false, 0, "<col=00FFFFFF>9999K</col>"},
        {10000000, 1, false, 0, "<col=0000FF80>10M</col>"},
        {10000000, 1, false, 4, "<col=0000FF80>10</col>"},
        {1, 2, false, 0, ""},
        {1, 2, true, 0, "<col=00FFFF00>1</col>"},
        {2, 2, false, 0, "<col=00FFFF00>2</col>"},
        {-1, 1, true, 0, ""},
        {5, 0, true, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphicCountText(c.count, c.mode, c.stackable, colours, c.language), c.text)
            << c.count << " mode " << int(c.mode);
}

}  // namespace
}  // namespace kel::test
