// An item icon rendered on llvmpipe: the default sword's model file, built
// to the ready state, drawn with its item camera into "ObjectSprite0" and
// its 36 x 32 picture read back against a golden (MYR_UPDATE_GOLDEN=1
// remakes it). The same model seen without its turn, without its sideways
// offset, or from twice as far, does not pass the golden. The outline and
// drop shadow are checked pixel by pixel on hand-drawn shapes.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset/golden_image.h"
#include "core/text/byte_buffer.h"
#include "defs/types/item_definition.h"
#include "gamedata/game_data_source.h"
#include "gamedata/model_encoder.h"
#include "gl/device/gl_context.h"
#include "gl/device/program_cache.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "render/passes/renderer_passes.h"
#include "render/program_request.h"
#include "render/renderer.h"
#include "scene_draw/object_sprite_renderer.h"
#include "scene_draw/offscreen_model_render.h"
#include "shader/post/outline_and_shadow_effect.h"
#include "model/model.h"

namespace kel {
namespace {

constexpr uint32_t kModelArchive = 47;
constexpr uint32_t kSwordModel = 1210;

std::vector<uint8_t> SwordFile() {
    for (const kx9peer::SourceArchive& archive : gamedata::DefaultGameData()) {
        if (archive.id != kModelArchive) continue;
        for (const kx9peer::SourceGroup& group : archive.groups)
            if (group.id == kSwordModel && group.files.count(0) != 0)
                return {group.files.at(0).begin(), group.files.at(0).end()};
    }
    return {};
}

// Pixels more than `tolerance` apart in any channel, coverage included: the
// picture's clear texels are part of it.
int64_t OutsideRgba(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t outside = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance) {
                ++outside;
                break;
            }
    return outside;
}

class ObjectSpriteRenderGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::OpenGlTestContext(window_, device_, context_, 64, 48));
        renderer_ = std::make_unique<Renderer>();
        renderer_->programs = std::make_unique<ShaderProgramCache>();
        // The passes hold targets of the pool: they go before it does.
        renderer_->passes.reset();
        renderer_->passes =
            std::make_unique<RendererPasses>(renderer_->targetPool.get(), &renderer_->postChain);
        renderer_->worldLayouts = WorldVertexLayouts::Build();
        for (int bit : {65, 67, 68}) renderer_->features.Enable(bit);
        sprites_ = std::make_unique<ObjectSpriteRenderer>(renderer_.get(), nullptr, nullptr, nullptr);
        sprites_->UseContext(context_.Get());
        sprites_->UseProgramCache(&outlinePrograms_);
        const std::vector<uint8_t> file = SwordFile();
        ASSERT_FALSE(file.empty()) << "the default set has the sword's model";
        ByteBuffer bytes(file.size());
        std::memcpy(bytes.Data(), file.data(), file.size());
        model_ = std::make_unique<Model>();
        ASSERT_TRUE(model_->Build(*renderer_, bytes));
        ASSERT_EQ(model_->State(), kModelReady);
        // The sword's inventory camera in the default set: tip up to the
        // right, its middle moved to the picture's.
        sword_.spriteZoom = 2100;
        sword_.spriteAngleC = 1792;
        sword_.spriteOffsetA = -30;
        sword_.spriteOffsetB = -26;
    }
    void TearDown() override {
        ProgramRequest::FinishPostLinks();
        if (sprites_) sprites_->ReleaseGlObjects();
        sprites_.reset();
        model_.reset();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        test::CloseGlTestContext(window_, device_, context_);
    }

    // Renders until every program is built and reads the picture back;
    // without effects the model alone.
    test::Rgba8Image Render(const ItemDefinition& item, uint32_t outlineMode = 0, uint32_t colour = 0,
                            bool effects = false) {
        EXPECT_TRUE(sprites_->EnsureTargets());
        RenderTarget& target = *sprites_->Target(0);
        bool ready = false;
        for (int i = 0; i < 6 && !ready; ++i) {
            sprites_->ClearTarget(target);
            ready = sprites_->RenderModel(item, *model_, target, outlineMode, colour, false, effects);
            ProgramRequest::FinishPostLinks();
        }
        EXPECT_TRUE(ready) << "the model's programs were built";
        test::Rgba8Image image{ObjectSpriteRenderer::kSpriteWidth, ObjectSpriteRenderer::kSpriteHeight,
                               sprites_->ReadSprite(target)};
        BindRenderTarget(*context_, nullptr);
        return image;
    }

    static std::string GoldenPath() {
        // Appended in steps: GCC 12 warns falsely on a chain of string +.
        std::string path(kel::test_paths::kSceneGoldenDir);
        path += "/object_sprite_sword.png";
        return path;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<ObjectSpriteRenderer> sprites_;
    std::unique_ptr<Model> model_;
    ItemDefinition sword_{nullptr, 4};
    ProgramCache outlinePrograms_;
};

// Gives `to` the inventory camera of `from`.
void CopyCamera(ItemDefinition& to, const ItemDefinition& from) {
    to.spriteZoom = from.spriteZoom;
    to.spriteAngleA = from.spriteAngleA;
    to.spriteAngleB = from.spriteAngleB;
    to.spriteAngleC = from.spriteAngleC;
    to.spriteOffsetA = from.spriteOffsetA;
    to.spriteOffsetB = from.spriteOffsetB;
}

int64_t Opaque(const test::Rgba8Image& image) {
    int64_t n = 0;
    for (size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] != 0;
    return n;
}

TEST_F(ObjectSpriteRenderGl, TheSwordsIconIsDrawnAsItsGolden) {
    const test::Rgba8Image icon = Render(sword_);
    EXPECT_GT(Opaque(icon), 10) << "the sword covers part of the picture";
    EXPECT_LT(Opaque(icon), 36 * 32 - 40) << "and leaves the rest clear";
    if (test::UpdatingGoldens()) {
        ASSERT_TRUE(test::WritePng(GoldenPath(), icon));
    }
    test::Rgba8Image golden;
    ASSERT_TRUE(test::ReadPng(GoldenPath(), golden)) << "no golden " << GoldenPath();
    const int64_t allowed = 36 * 32 / 1000;
    EXPECT_LE(OutsideRgba(icon, golden, 2), allowed);

    // The golden guards the camera: the turn, the offsets and the distance.
    ItemDefinition unturned(nullptr, 4);
    CopyCamera(unturned, sword_);
    unturned.spriteAngleC = 0;
    EXPECT_GT(OutsideRgba(Render(unturned), golden, 2), allowed) << "an unturned sword passes";
    ItemDefinition centred(nullptr, 4);
    CopyCamera(centred, sword_);
    centred.spriteOffsetA = 0;
    EXPECT_GT(OutsideRgba(Render(centred), golden, 2), allowed) << "a sword not moved sideways passes";
    ItemDefinition far(nullptr, 4);
    CopyCamera(far, sword_);
    far.spriteZoom = 4200;
    EXPECT_GT(OutsideRgba(Render(far), golden, 2), allowed) << "a sword twice as far passes";
}

TEST_F(ObjectSpriteRenderGl, ThePictureIsTheBlockAtTheTargetsOriginWithAClearFrame) {
    const test::Rgba8Image icon = Render(sword_);
    // The model is drawn into the viewport at (1, 1): the picture's bottom
    // row and left column lie outside it and stay clear.
    for (int x = 0; x < 36; ++x) EXPECT_EQ(icon.pixels[(size_t(31) * 36 + size_t(x)) * 4 + 3], 0) << x;
    for (int y = 0; y < 32; ++y) EXPECT_EQ(icon.pixels[(size_t(y) * 36) * 4 + 3], 0) << y;
}

// An icon's effects as the sprite renders them: the colour its components
// ask for is the shadow or-ed with 0xFF000001, so even without a shadow the
// sword gets a near-black one a pixel right and down, and every texel ends
// fully opaque or clear. An outline ring of mode 1 is near-black too, mode 2
// adds a white ring outside it.
TEST_F(ObjectSpriteRenderGl, TheEffectsAddTheShadowAndTheRingsAroundTheSword) {
    const test::Rgba8Image plain = Render(sword_);
    auto at = [](const test::Rgba8Image& image, int x, int y) {
        return image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    };
    auto covered = [&](const test::Rgba8Image& image, int x, int y) {
        return x >= 0 && y >= 0 && x < image.width && y < image.height && at(image, x, y)[3] > 5;
    };
    struct Case {
        const char* what;
        uint32_t outline;
        uint32_t shadow;
        uint8_t grown[3];  // the colour of the texels that were clear
    };
    const Case cases[] = {
        {"no shadow asked for", 0, 0, {0, 0, 1}},
        {"a red shadow", 0, 0xC00000, {0xC0, 0, 1}},
        {"an outline", 1, 0, {0, 0, 2}},
    };
    for (const Case& c : cases) {
        const test::Rgba8Image icon = Render(sword_, c.outline, c.shadow | 0xFF000001u, true);
        int64_t grown = 0;
        for (int y = 0; y < icon.height; ++y)
            for (int x = 0; x < icon.width; ++x) {
                const uint8_t* p = at(icon, x, y);
                ASSERT_TRUE(p[3] == 0 || p[3] == 255)
                    << c.what << ": texel " << x << ", " << y << " half covered";
                if (covered(plain, x, y)) {
                    EXPECT_EQ(p[3], 255) << c.what << ": the sword's texel " << x << ", " << y << " went";
                    continue;
                }
                if (p[3] == 0) continue;
                ++grown;
                // A shadow texel has the shape at its upper left (rows run
                // top down here); with an outline every new texel lies
                // within the ring and its own shadow, two texels out.
                bool near = false;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) near = near || covered(plain, x + dx, y + dy);
                if (c.outline == 0) {
                    EXPECT_TRUE(covered(plain, x - 1, y - 1)) << c.what << ": texel " << x << ", " << y;
                } else {
                    EXPECT_TRUE(near) << c.what << ": texel " << x << ", " << y;
                }
                if (c.outline == 0) {
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int(p[k]), int(c.grown[k]), 1) << c.what;
                }
            }
        EXPECT_GT(grown, 10) << c.what << ": the effects grew nothing";
    }
    // Mode 2: the second ring is white.
    const test::Rgba8Image two = Render(sword_, 2, 0xFF000001u, true);
    int64_t white = 0;
    for (size_t i = 0; i < two.pixels.size(); i += 4)
        white += two.pixels[i] == 255 && two.pixels[i + 1] == 255 && two.pixels[i + 2] == 255;
    EXPECT_GT(white, 10) << "outline mode 2 draws a white ring";
}

// The icon's outline and drop shadow on a hand-drawn shape: each pass grows
// the shape by one pixel; the shadow only where the upper-left neighbour is
// in it, so it falls right and down.
TEST_F(ObjectSpriteRenderGl, TheOutlineAndShadowGrowAroundTheShape) {
    ASSERT_TRUE(sprites_->EnsureTargets());
    RenderTarget& target = *sprites_->Target(0);
    const Texture& colour = *target.colourTextures[0];
    const int w = static_cast<int>(colour.desc.width), h = static_cast<int>(colour.desc.height);
    struct Pixel {
        int x, y;  // GL's rows, bottom up
        uint8_t rgba[4];
    };
    const uint8_t red[4] = {255, 0, 0, 255};
    struct Case {
        const char* what;
        int32_t steps;
        uint32_t shadow;
        std::vector<std::pair<int, int>> shape;
        std::vector<Pixel> expected;  // every other pixel is clear
    };
    const Case cases[] = {
        {"one ring around a pixel",
         1,
         0,
         {{10, 10}},
         {{10, 10, {255, 0, 0, 255}},
          {9, 10, {0, 0, 2, 255}},
          {11, 10, {0, 0, 2, 255}},
          {10, 9, {0, 0, 2, 255}},
          {10, 11, {0, 0, 2, 255}}}},
        {"a shadow of a square",
         0,
         0xFF00FF00u,
         {{10, 10}, {11, 10}, {10, 11}, {11, 11}},
         {{10, 10, {255, 0, 0, 255}},
          {11, 10, {255, 0, 0, 255}},
          {10, 11, {255, 0, 0, 255}},
          {11, 11, {255, 0, 0, 255}},
          {12, 10, {0, 255, 0, 255}},
          {11, 9, {0, 255, 0, 255}}}},
        {"a half-covered pixel is made opaque, a faint one clear", 0, 0, {}, {{5, 5, {255, 0, 0, 255}}}},
    };
    ProgramCache programs;
    for (const Case& c : cases) {
        sprites_->ClearTarget(target);
        glEnable(GL_SCISSOR_TEST);
        for (const auto& [x, y] : c.shape) {
            glScissor(x, y, 1, 1);
            glClearColor(red[0] / 255.0f, red[1] / 255.0f, red[2] / 255.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        if (c.shape.empty()) {
            glScissor(5, 5, 1, 1);
            glClearColor(1.0f, 0.0f, 0.0f, 0.5f);
            glClear(GL_COLOR_BUFFER_BIT);
            glScissor(7, 7, 1, 1);
            glClearColor(1.0f, 0.0f, 0.0f, 0.01f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        glDisable(GL_SCISSOR_TEST);
        OutlineAndShadowEffect effect;
        effect.programs = &programs;
        effect.outlineSteps = c.steps;
        effect.shadowColour = c.shadow;
        effect.Render(*context_, target, colour, w, h, *renderer_->targetPool);
        BindRenderTarget(*context_, &target);
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t want[4] = {0, 0, 0, 0};
                for (const Pixel& p : c.expected)
                    if (p.x == x && p.y == y) std::memcpy(want, p.rgba, 4);
                const uint8_t* got = pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
                for (int k = 0; k < 4; ++k)
                    ASSERT_NEAR(int(got[k]), int(want[k]), 1)
                        << c.what << ": pixel " << x << ", " << y << " channel " << k;
            }
    }
    BindRenderTarget(*context_, nullptr);
}

// A closed cube of the builder's text, its faces wound as the text's
// comment says.
constexpr const char* kCube = R"(mesh
v -500 -500 -500
v 500 -500 -500
v 500 500 -500
v -500 500 -500
v -500 -500 500
v 500 -500 500
v 500 500 500
v -500 500 500
f 1 4 3
f 1 3 2
f 5 6 7
f 5 7 8
f 1 5 8
f 1 8 4
f 2 3 7
f 2 7 6
f 4 8 7
f 4 7 3
f 1 2 6
f 1 6 5
)";

// The cube 3,000 units ahead of the offscreen view every sprite draws
// with (culling on, the camera at the origin looking along +z): its near
// face is what covers the picture's middle, at depth 0.75. Drawn inside
// out, the far face's inner side would, at depth 0.89.
TEST_F(ObjectSpriteRenderGl, AClosedModelShowsItsNearOuterFace) {
    const kx9peer::Bytes file = gamedata::EncodeModelFile(gamedata::ReadModelSource(kCube));
    ByteBuffer bytes(file.size());
    std::memcpy(bytes.Data(), file.data(), file.size());
    Model cube;
    ASSERT_TRUE(cube.Build(*renderer_, bytes));
    ASSERT_EQ(cube.State(), kModelReady);
    ASSERT_TRUE(sprites_->EnsureTargets());
    RenderTarget& target = *sprites_->Target(0);
    ASSERT_NE(target.depthTexture, nullptr);
    const int32_t w = ObjectSpriteRenderer::kSpriteWidth, h = ObjectSpriteRenderer::kSpriteHeight;
    const float n = 1000.0f, f = 5000.0f;
    OffscreenModelView view;
    view.target = &target;
    view.viewport = ViewportRect{0, 0, w, h, 0.0f, 1.0f};
    view.view.m[14] = 3000.0f;
    view.projection = Matrix4::Zero;
    view.projection.m[0] = 2.0f;
    view.projection.m[5] = 2.0f;
    view.projection.m[10] = (f + n) / (f - n);
    view.projection.m[11] = 1.0f;
    view.projection.m[14] = 2.0f * f * n / (n - f);
    view.clip = Renderer::ClipRect{0, 0, w, h, w, h};
    bool built = false;
    for (int i = 0; i < 6 && !built; ++i) {
        sprites_->ClearTarget(target);
        built = OffscreenModelProgramsBuilt(cube);
        RenderModelOffscreen(*renderer_, *context_, cube, view);
        ProgramRequest::FinishPostLinks();
    }
    ASSERT_TRUE(built) << "the cube's programs were built";
    const uint32_t tw = target.depthTexture->desc.width, th = target.depthTexture->desc.height;
    std::vector<float> depth(size_t(tw) * th);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(target.depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    BindRenderTarget(*context_, nullptr);
    for (int32_t y = h / 2 - 3; y < h / 2 + 3; ++y)
        for (int32_t x = w / 2 - 3; x < w / 2 + 3; ++x) {
            const float d = depth[size_t(y) * tw + size_t(x)];
            EXPECT_LT(d, 0.8f) << "the far face's inner side shows at " << x << ", " << y;
            EXPECT_GT(d, 0.7f) << "nothing drawn at " << x << ", " << y;
        }
}

}  // namespace
}  // namespace kel
