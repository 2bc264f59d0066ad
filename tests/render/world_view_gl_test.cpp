// The world view on llvmpipe: which runs a call makes and what they clear
// (pre-pass or not, the skybox's black or the sky colour), a terrain level
// and the cube-map sky drawn with their real programs and read back, a box
// hidden behind the terrain found hidden by the occlusion read-back, and a
// program that fails leaving its draws out while the frame goes on, and a
// steady frame with water in view taking nothing from the heap.
#include "render/world_view.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "asset/texture/texture_atlas.h"
#include "asset/texture/texture_atlas_set.h"
#include "core/allocator_watch.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/passes/renderer_passes.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/sky_drawable.h"
#include "render/terrain_drawable.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view_gl_fixture.h"

namespace kel::test {
namespace {

using world_view_gl::DownCamera;
using world_view_gl::kCentre;
using world_view_gl::kHeight;
using world_view_gl::kWidth;
using world_view_gl::TestScene;

// One 36-byte terrain vertex at local (x, y, z) in the given colour.
void PutVertex(std::vector<uint8_t>& out, int16_t x, int16_t y, int16_t z, const uint8_t colour[4]) {
    uint8_t v[36] = {};
    std::memcpy(v, &x, 2);
    std::memcpy(v + 2, &y, 2);
    std::memcpy(v + 4, &z, 2);
    v[16 + 1] = 127;  // normal up
    std::memcpy(v + 24, colour, 4);
    out.insert(out.end(), v, v + 36);
}

// A flat square patch at height y, wound counter-clockwise as seen from
// above (east to the right, north up), as the terrain is; a ceiling is
// wound the other way and so faces down.
void BuildPatch(TerrainDrawable& terrain, int16_t half, int16_t y, const uint8_t colour[4],
                bool ceiling = false) {
    const int16_t a = static_cast<int16_t>(-half), b = half;
    const int16_t corners[6][2] = {{a, a}, {b, b}, {a, b}, {a, a}, {b, a}, {b, b}};
    for (int i = 0; i < 6; ++i) {
        const int16_t* c = corners[ceiling ? (i / 3) * 3 + 2 - i % 3 : i];
        PutVertex(terrain.surfaceStream, c[0], y, c[1], colour);
    }
    terrain.surfaceVertexCount = 6;
    terrain.triangleCount = 2;
    for (int i = 0; i < 3; ++i) {
        terrain.boxMin[i] = i == 1 ? y : a;
        terrain.boxMax[i] = i == 1 ? y : b;
    }
    terrain.drawRecords[3].features = ShaderFeaturesFromIndices({65, 67});
    terrain.drawRecords[2].features = ShaderFeaturesFromIndices({65});
}

class WorldViewGlTest : public world_view_gl::WorldViewGlFixture {
protected:
    // The view's target: `colour` over the depth of "GBufferNormalDepth",
    // which the depth pre-pass draws, as the screen targets share it.
    // The two units the renderer's start-up gives the terrain's draw context.
    void GiveTheTerrainItsUnits() {
        auto* context =
            static_cast<TerrainDrawContext*>(renderer_->drawContexts[int(DrawContextKind::Terrain)].get());
        context->units.units[0] = renderer_->unitPool.Acquire(12);
        context->units.units[1] = renderer_->unitPool.Acquire(13);
        ASSERT_NE(context->units.units[0], -1);
    }
    void ShareDepthWithTheGBuffer(Texture& colour) {
        renderer_->gbufferNormalDepth = MakeTarget("GBufferNormalDepth", kWidth, kHeight);
        passes_->depthNormal.target = renderer_->gbufferNormalDepth;
        TextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = TextureFormat::RGBA8;
        ASSERT_TRUE(colour.Create(desc, nullptr, 0));
        auto shared = MakeShared<RenderTarget>();
        Texture* colours[1] = {&colour};
        ASSERT_TRUE(shared->CreateFromTextures(colours, 1, renderer_->gbufferNormalDepth->depthTexture, 0));
        target_ = shared;
    }
};

void ExpectColour(const std::array<uint8_t, 4>& p, int r, int g, int b, const char* what) {
    EXPECT_NEAR(p[0], r, 3) << what;
    EXPECT_NEAR(p[1], g, 3) << what;
    EXPECT_NEAR(p[2], b, 3) << what;
}

TEST_F(WorldViewGlTest, RunsAndClearsByThePrePassRule) {
    struct Case {
        const char* what;
        bool ambientOcclusion;
        uint32_t gbufferWidth;
        std::vector<std::vector<int32_t>> runs;
        uint32_t mainClear;
    };
    const Case cases[] = {
        {"pre-pass", true, kWidth, {{kPassDepthNormal}, {}, {kPassAmbientOcclusion, kPassMainColour}}, 1},
        {"no ambient occlusion", false, kWidth, {{kPassMainColour}}, 1 | 2 | 4},
        {"half-size g-buffer", true, kWidth / 2, {{kPassMainColour}}, 1 | 2 | 4},
    };
    TestScene scene;
    const ViewProjection camera = DownCamera();
    for (const Case& c : cases) {
        renderer_->gbufferNormalDepth =
            MakeTarget("GBufferNormalDepth", c.gbufferWidth, c.gbufferWidth * kHeight / kWidth);
        passes_->depthNormal.target = renderer_->gbufferNormalDepth;
        if (c.ambientOcclusion)
            features().Enable(90);
        else
            features().Disable(90);
        Frame(scene, camera);
        ASSERT_EQ(view_->lastRuns.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < c.runs.size(); ++i)
            EXPECT_EQ(view_->lastRuns[i].passes, c.runs[i]) << c.what << " run " << i;
        EXPECT_EQ(view_->lastRuns.back().clearFlags, c.mainClear) << c.what;
        // The read-back follows the pass that can make it.
        EXPECT_EQ(passes_->depthNormal.enabled, c.runs.size() == 3) << c.what;
        EXPECT_EQ(passes_->mainColour.enabled, c.runs.size() == 1) << c.what;
        EXPECT_FALSE(features().Enabled(74)) << "a single-sampled target: " << c.what;
    }
    // A cube face leaves the per-frame resources as they are.
    features().Disable(90);
    passes_->mainColour.SetOcclusionEnabled(false);
    Frame(scene, camera, kWorldViewCubeFace);
    EXPECT_FALSE(passes_->mainColour.enabled);
}

TEST_F(WorldViewGlTest, ClearsToTheSkyColourOrTheSkyboxBlack) {
    TestScene scene;
    scene.offset = 0.1f;
    const ViewProjection camera = DownCamera();
    Frame(scene, camera);
    ExpectColour(Pixel(5, 5), 77, 128, 179, "sky colour plus the offset");
    EXPECT_FALSE(features().Enabled(70));
    scene.skybox = true;
    Frame(scene, camera);
    const std::array<uint8_t, 4> black = Pixel(5, 5);
    ExpectColour(black, 0, 0, 0, "behind a skybox");
    EXPECT_EQ(black[3], 0);
    EXPECT_TRUE(features().Enabled(70));
}

TEST_F(WorldViewGlTest, DrawsATerrainPatchWithItsProgram) {
    TerrainDrawable terrain;
    const uint8_t colour[4] = {200, 120, 40, 255};
    BuildPatch(terrain, 4000, 0, colour);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    const ViewProjection camera = DownCamera();
    FramesUntilBuilt(scene, camera, 3);
    ASSERT_TRUE(terrain.programs.requests[3].Prepared());
    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 200, 120, 40, "the terrain");
    // Beyond the patch's edge the sky stays.
    TerrainDrawable small;
    view_->RemoveDrawable(&terrain);
    BuildPatch(small, 500, 0, colour);
    ASSERT_TRUE(small.UploadBuffers());
    view_->AddDrawable(&small);
    FramesUntilBuilt(scene, camera, 2);
    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 200, 120, 40, "the small patch");
    ExpectColour(Pixel(2, 2), 51, 102, 153, "the sky around it");
    view_->RemoveDrawable(&small);
}

// The ground dithers away by the far plane as the main list says: nothing
// within 1,750 of the plane, all of it 1,750 + 1,250 away, and in between a
// share of every 4 x 4 block. The patch lies 3,000 under the camera.
TEST_F(WorldViewGlTest, TheGroundDithersAwayNearTheFarPlane) {
    features().Enable(94);
    TerrainDrawable terrain;
    const uint8_t colour[4] = {200, 120, 40, 255};
    BuildPatch(terrain, 4000, 0, colour);
    terrain.drawRecords[3].features = ShaderFeaturesFromIndices({65, 67, 94});
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    struct Case {
        float far;
        int ground;  // of the 16 x 16 pixels at the middle
    };
    // (far - 3000 - 1750) / 1250 of each block stays: 1 (and more), 1/2, 0.
    const Case cases[] = {{10000.0f, 256}, {6000.0f, 256}, {5375.0f, 128}, {4750.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.far);
        FramesUntilBuilt(scene, DownCamera(c.far), 3);
        ASSERT_TRUE(terrain.programs.requests[3].Prepared());
        ASSERT_TRUE(terrain.programs.requests[3].effective.Has(94));
        BindRenderTarget(*context_, target_.Get());
        std::array<uint8_t, 16 * 16 * 4> block{};
        glReadPixels(kWidth / 2 - 8, kHeight / 2 - 8, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, block.data());
        int ground = 0;
        for (size_t i = 0; i < block.size(); i += 4)
            if (std::abs(block[i] - colour[0]) <= 3 && std::abs(block[i + 1] - colour[1]) <= 3) ++ground;
        EXPECT_EQ(ground, c.ground);
    }
    view_->RemoveDrawable(&terrain);
}

// The channel swizzle follows the atlas a textured level samples: on for an
// ETC2 atlas, off for an RGBA8 one, while the feature set keeps it off.
TEST_F(WorldViewGlTest, ATexturedLevelAsksForTheSwizzleOnlyOverAnEtcAtlas) {
    features().Enable(25);
    features().Enable(53);
    features().Disable(59);
    struct Case {
        const char* what;
        uint32_t atlasFlags;
        bool swizzle;
    };
    const Case cases[] = {{"ETC2 atlas", TextureFlags::Etc2, true},
                          {"RGBA8 atlas", TextureFlags::Rgba8, false}};
    for (const Case& c : cases) {
        TerrainDrawable terrain;
        const uint8_t colour[4] = {200, 120, 40, 255};
        BuildPatch(terrain, 4000, 0, colour);
        terrain.drawRecords[3].features = ShaderFeaturesFromIndices({51, 53, 58, 59, 65, 67});
        terrain.textureSet = MakeShared<TextureSet>();
        terrain.textureSet->atlas = MakeShared<TextureAtlas>(AtlasParameters{}, 0, 0, nullptr, true);
        terrain.textureSet->atlas->flags = c.atlasFlags;
        ASSERT_TRUE(terrain.UploadBuffers());
        view_->AddDrawable(&terrain);
        TestScene scene;
        FramesUntilBuilt(scene, DownCamera(), 1);
        const ShaderFeatureBits& key = terrain.programs.requests[3].effective;
        EXPECT_TRUE(key.Has(53)) << c.what;
        EXPECT_EQ(key.Has(59), c.swizzle) << c.what;
        view_->RemoveDrawable(&terrain);
    }
}

// A level with a texture set draws with its atlas page bound and the ground's
// textures repeating once a tile; a level without one samples no atlas.
TEST_F(WorldViewGlTest, ATexturedLevelBindsItsAtlasPageAndTheGridSize) {
    features().Enable(25);
    features().Enable(53);
    ASSERT_NO_FATAL_FAILURE(GiveTheTerrainItsUnits());
    for (const bool textured : {true, false}) {
        SCOPED_TRACE(textured ? "textured" : "plain");
        TerrainDrawable terrain;
        const uint8_t colour[4] = {200, 120, 40, 255};
        BuildPatch(terrain, 4000, 0, colour);
        terrain.drawRecords[3].features = ShaderFeaturesFromIndices({53, 65, 67});
        if (textured) {
            terrain.textureSet = MakeShared<TextureSet>();
            terrain.textureSet->atlas = MakeShared<TextureAtlas>(AtlasParameters{}, 0, 1, nullptr, false);
            terrain.textureSet->atlas->InitLayout();
            terrain.textureSet->atlas->Rebuild();
            ASSERT_TRUE(terrain.textureSet->atlas->HasGl());
        }
        ASSERT_TRUE(terrain.UploadBuffers());
        view_->AddDrawable(&terrain);
        TestScene scene;
        FramesUntilBuilt(scene, DownCamera(), 1);
        const ProgramRequest& request = terrain.programs.requests[3];
        ASSERT_EQ(request.effective.Has(53), textured);
        if (textured) {
            ShaderProgram* program = request.Program();
            ASSERT_NE(program, nullptr);
            const GLuint name = program->programName;
            GLfloat grid = 0;
            glGetUniformfv(name, glGetUniformLocation(name, "uGridSize"), &grid);
            EXPECT_EQ(grid, 512.0f);
            std::array<GLfloat, 4> meta{};
            glGetUniformfv(name, glGetUniformLocation(name, "uAtlasMeta"), meta.data());
            EXPECT_EQ(meta[0], static_cast<float>(AtlasParameters{}.cellsPerRow)) << "no page bound";
            GLint unit = -1;
            glGetUniformiv(name, glGetUniformLocation(name, "uTextureAtlas"), &unit);
            GLint bound = 0;
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            glActiveTexture(GL_TEXTURE0);
            EXPECT_EQ(static_cast<GLuint>(bound), terrain.textureSet->atlas->atlasTexture_->Name());
        }
        view_->RemoveDrawable(&terrain);
    }
}

// The patch-list draws a level makes, as the driver was asked for them.
struct MultiDraw {
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
};
std::vector<MultiDraw> gMultiDraws;
void GLAPIENTRY RecordMultiDraw(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n) {
    gMultiDraws.push_back({std::vector<GLint>(firsts, firsts + n), std::vector<GLsizei>(counts, counts + n)});
    glMultiDrawArrays(mode, firsts, counts, n);
}

// A level whose patch list is set draws the listed patches alone, in list
// order and in one draw; ids it does not hold and empty patches are passed
// over, and a list longer than the inline room still goes out whole.
TEST_F(WorldViewGlTest, DrawsTheListedPatchesOfALevelInOneDraw) {
    TerrainDrawable terrain;
    const uint8_t small[4] = {200, 120, 40, 255}, large[4] = {40, 160, 90, 255};
    // Patch 1: a small square in the middle (vertices 0..5); patch 2: the
    // whole view (6..11); patch 3 holds no triangles.
    BuildPatch(terrain, 500, 0, small);
    BuildPatch(terrain, 4000, 0, large);
    terrain.surfaceVertexCount = 12;
    terrain.triangleCount = 4;
    terrain.patchTable = {{1, 1, 0, 0, 0, 0, 0, 6}, {2, 1, 0, 0, 0, 0, 6, 6}, {3, 1, 0, 0, 0, 0, 12, 0}};
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    const ViewProjection camera = DownCamera();
    auto* const driver = Gl().MultiDrawArrays;
    Gl().MultiDrawArrays = &RecordMultiDraw;
    struct Case {
        const char* name;
        std::vector<int32_t> list;
        std::vector<GLint> firsts;
        std::vector<GLsizei> counts;
        const uint8_t* centre;  // null: not looked at (two patches at one depth)
        const uint8_t* corner;  // null: the sky
    };
    const std::vector<Case> cases = {
        {"the small one, an unknown id and an empty patch", {99, 1, 3}, {0}, {6}, small, nullptr},
        {"the large one", {2}, {6}, {6}, large, large},
        {"both, in list order", {2, 1}, {6, 0}, {6, 6}, nullptr, large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain.patchLists[0] = c.list;
        terrain.patchListInUse = 0;
        gMultiDraws.clear();
        FramesUntilBuilt(scene, camera, 3);
        ASSERT_FALSE(gMultiDraws.empty()) << "the listed patches went out in multi-draws";
        for (const MultiDraw& d : gMultiDraws) {
            EXPECT_EQ(d.firsts, c.firsts);
            EXPECT_EQ(d.counts, c.counts);
        }
        if (c.centre != nullptr)
            ExpectColour(Pixel(kWidth / 2, kHeight / 2), c.centre[0], c.centre[1], c.centre[2], "the middle");
        if (c.corner != nullptr)
            ExpectColour(Pixel(2, 2), c.corner[0], c.corner[1], c.corner[2], "the corner");
        else
            ExpectColour(Pixel(2, 2), 51, 102, 153, "the sky at the corner");
    }
    // 300 entries: past the 256 of inline room, every one still drawn.
    terrain.patchLists[0].assign(300, 1);
    gMultiDraws.clear();
    Frame(scene, camera);
    ASSERT_FALSE(gMultiDraws.empty());
    EXPECT_EQ(gMultiDraws.back().firsts, std::vector<GLint>(300, 0));
    EXPECT_EQ(gMultiDraws.back().counts, std::vector<GLsizei>(300, 6));
    // An empty list draws the whole level in one plain draw.
    terrain.patchLists[0].clear();
    gMultiDraws.clear();
    Frame(scene, camera);
    EXPECT_TRUE(gMultiDraws.empty());
    ExpectColour(Pixel(2, 2), large[0], large[1], large[2], "the whole level");
    Gl().MultiDrawArrays = driver;
    view_->RemoveDrawable(&terrain);
}

// The square's ambient light reaches the terrain as seven packed vectors:
// for the patch's up normal the linear y term and the constant add up, the
// quadratic terms see nothing and the x^2 - y^2 term takes its part away.
TEST_F(WorldViewGlTest, LightsATerrainPatchWithItsSquaresIrradiance) {
    features().Enable(19);
    TerrainDrawable terrain;
    const uint8_t colour[4] = {200, 120, 40, 255};
    BuildPatch(terrain, 4000, 0, colour);
    terrain.drawRecords[3].features = ShaderFeaturesFromIndices({65, 67, 19});
    const float packed[7][4] = {{0.3f, 0.5f, 0.3f, 0.25f}, {0, 0, 0, 0.5f}, {0, 0, 0, 1.0f},
                                {0.6f, 0, 0, 0.6f},        {0, 0, 0, 0},    {0, 0, 0, 0},
                                {0.1f, 0, 0, 1.0f}};
    std::memcpy(terrain.lighting, packed, sizeof packed);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    FramesUntilBuilt(scene, DownCamera(), 3);
    ASSERT_TRUE(terrain.programs.requests[3].Prepared());
    // Red 0.5 + 0.25 - 0.1, green 0.5, blue 1.
    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 130, 60, 40, "the lit terrain");
    view_->RemoveDrawable(&terrain);
}

TEST_F(WorldViewGlTest, DrawsTheTerrainAfterItsDepthPrePass) {
    Texture colourTexture;
    ASSERT_NO_FATAL_FAILURE(ShareDepthWithTheGBuffer(colourTexture));
    features().Enable(90);
    TerrainDrawable terrain;
    const uint8_t colour[4] = {60, 200, 100, 255};
    BuildPatch(terrain, 500, 0, colour);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    const ViewProjection camera = DownCamera();
    FramesUntilBuilt(scene, camera, 3);
    ASSERT_EQ(view_->lastRuns.size(), 3u);
    EXPECT_TRUE(terrain.programs.requests[2].Prepared()) << "the pre-pass program";

    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 60, 200, 100, "the terrain over its own depth");
    ExpectColour(Pixel(2, 2), 51, 102, 153, "the sky");
    // The pre-pass keeps the view depth over the far plane in blue and
    // alpha: 3,000 of 10,000 packs to 0.3 - 0.5 / 255 in blue, 0.5 in alpha.
    std::array<uint8_t, 4> stored{};
    BindRenderTarget(*context_, renderer_->gbufferNormalDepth.Get());
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
    EXPECT_NEAR(stored[2], 76, 2) << "the packed view depth's first byte";
    EXPECT_NEAR(stored[3], 128, 2) << "its second";
    view_->RemoveDrawable(&terrain);
    target_.Reset();
    colourTexture.Destroy();
}

// A hand-laid atlas page of 4 x 4 cells of 8 texels: cell 1 the flat
// normal, cell 2 a normal leaning 0.6 toward the tangent (world x), both
// with x in red and alpha as compressed normals keep it; slot 0's settings
// block names the flat cell, slot 1's the tilted one.
SharedRef<TextureSet> HandLaidNormalMapPage() {
    AtlasParameters parameters;
    parameters.cellSize = 8;
    parameters.cellsPerRow = 4;
    auto set = MakeShared<TextureSet>();
    // A page with an id, as the program's are: sRGB where the device has
    // sRGB textures, its normal maps still read as laid.
    set->atlas = MakeShared<TextureAtlas>(parameters, 0, 1, nullptr, false);
    set->atlas->InitLayout();
    set->atlas->Rebuild();
    if (!set->atlas->HasGl()) return set;
    constexpr int kSide = 32, kCell = 8;
    const uint8_t cells[3][4] = {{255, 255, 255, 255}, {128, 128, 255, 128}, {204, 128, 230, 204}};
    std::vector<uint8_t> texels(kSide * kSide * 4, 0);
    for (int y = 0; y < kCell; ++y)
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < kCell; ++x)
                std::memcpy(&texels[(y * kSide + c * kCell + x) * 4], cells[c], 4);
    glBindTexture(GL_TEXTURE_2D, set->atlas->atlasTexture_->Name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Two-texture blocks: word 0 the albedo's and the normal map's cells,
    // word 1 their sizes in cells.
    std::vector<uint8_t> settings(128 * 128 * 4, 0);
    const uint8_t blocks[2][2][4] = {{{0, 0, 1, 0}, {1, 1, 0, 0}}, {{0, 0, 2, 0}, {1, 1, 0, 0}}};
    for (int slot = 0; slot < 2; ++slot)
        for (int word = 0; word < 2; ++word)
            std::memcpy(&settings[(static_cast<size_t>(word / 3) * 128 + slot * 3 + word % 3) * 4],
                        blocks[slot][word], 4);
    glBindTexture(GL_TEXTURE_2D, set->atlas->settingsTexture_->Name());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 128, 128, GL_RGBA, GL_UNSIGNED_BYTE, settings.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return set;
}

// The pre-pass writes the normal the colour pass lights: over a tile whose
// material has a tilted normal map, the mapped normal while the features
// ask for normal maps, the ground's own without them or over a flat map.
TEST_F(WorldViewGlTest, ThePrePassWritesTheTilesMappedNormal) {
    Texture colourTexture;
    ASSERT_NO_FATAL_FAILURE(ShareDepthWithTheGBuffer(colourTexture));
    features().Enable(90);
    features().Enable(25);
    features().Enable(53);
    features().Enable(58);
    ASSERT_NO_FATAL_FAILURE(GiveTheTerrainItsUnits());
    const SharedRef<TextureSet> page = HandLaidNormalMapPage();
    ASSERT_TRUE(page->atlas->HasGl());

    const ViewProjection camera = DownCamera();
    // The stored byte pair of a world normal: turned into the view, z
    // turned, packed onto the sphere map.
    auto packed = [&](double x, double y, double z) {
        const double n[3] = {x, y, z};
        double v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = n[0] * camera.view.At(0, c) + n[1] * camera.view.At(1, c) + n[2] * camera.view.At(2, c);
        const double p = std::sqrt(-v[2] * 8.0 + 8.0);
        return std::array<int, 2>{static_cast<int>(std::lround((v[0] / p + 0.5) * 255.0)),
                                  static_cast<int>(std::lround((v[1] / p + 0.5) * 255.0))};
    };
    const std::array<int, 2> up = packed(0, 1, 0), tilted = packed(0.6, 0.8, 0);
    ASSERT_GT(std::abs(up[0] - tilted[0]) + std::abs(up[1] - tilted[1]), 30) << "the camera sees the tilt";
    struct Case {
        const char* what;
        bool normalMaps;
        uint8_t slot;
        std::array<int, 2> expected;
    };
    const Case cases[] = {
        {"mapped tile", true, 1, tilted},
        {"normal maps off", false, 1, up},
        {"flat map", true, 0, up},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.normalMaps)
            features().Enable(51);
        else
            features().Disable(51);
        TerrainDrawable terrain;
        const uint8_t colour[4] = {60, 200, 100, 255};
        BuildPatch(terrain, 500, 0, colour);
        // Every vertex takes the case's slot at full weight, unscaled.
        for (size_t v = 0; v < 6; ++v) {
            uint8_t* vertex = &terrain.surfaceStream[v * 36];
            vertex[8] = c.slot;
            vertex[20] = vertex[21] = vertex[22] = 1;
            vertex[28] = 255;
        }
        terrain.drawRecords[2].features = ShaderFeaturesFromIndices({51, 53, 58, 59, 65, 94});
        terrain.textureSet = page;
        ASSERT_TRUE(terrain.UploadBuffers());
        view_->AddDrawable(&terrain);
        TestScene scene;
        FramesUntilBuilt(scene, camera, 3);
        const ProgramRequest& request = terrain.programs.requests[2];
        ASSERT_TRUE(request.Prepared());
        EXPECT_EQ(request.effective.Has(51), c.normalMaps);
        std::array<uint8_t, 4> stored{};
        BindRenderTarget(*context_, renderer_->gbufferNormalDepth.Get());
        glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
        EXPECT_NEAR(stored[0], c.expected[0], 3);
        EXPECT_NEAR(stored[1], c.expected[1], 3);
        view_->RemoveDrawable(&terrain);
    }
    target_.Reset();
    colourTexture.Destroy();
}

TEST_F(WorldViewGlTest, DrawsTheCubeMapSkyBehindTheTerrain) {
    auto cube = MakeShared<TextureCube>();
    TextureDesc desc;
    desc.width = desc.height = 4;
    desc.format = TextureFormat::RGBA8;
    std::vector<uint8_t> face(4 * 4 * 4);
    for (size_t i = 0; i < face.size(); i += 4) {
        face[i] = 30;
        face[i + 1] = 160;
        face[i + 2] = 90;
        face[i + 3] = 255;
    }
    TextureLevelList lists[6];
    const TextureLevelList* faces[6];
    for (int i = 0; i < 6; ++i) {
        lists[i].Add(face.data());
        faces[i] = &lists[i];
    }
    ASSERT_TRUE(cube->Create(desc, faces));
    SkyboxDrawable sky;
    sky.cubeA = cube;
    features().Enable(25);
    view_->AddDrawable(&sky);
    TerrainDrawable terrain;
    const uint8_t colour[4] = {200, 120, 40, 255};
    BuildPatch(terrain, 500, 0, colour);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    scene.skybox = true;
    const ViewProjection camera = DownCamera();
    FramesUntilBuilt(scene, camera, 3);
    ASSERT_TRUE(sky.programs.requests[3].Prepared());
    ExpectColour(Pixel(2, 2), 30, 160, 90, "the sky box");
    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 200, 120, 40, "the terrain in front of it");

    // A sky program that cannot link: its draw is left out, the frame goes on.
    CachedProgram& record = *sky.programs.requests[3].entry;
    record.program.Release();
    const char* attributes[] = {"aVertexPosition2D"};
    record.program.CreateFromSource(
        "#version 130\nin vec2 aVertexPosition2D;\nvoid main() { gl_Position = "
        "vec4(aVertexPosition2D, 0.0, 1.0); }\n",
        "#version 130\nout vec4 c;\nvoid main() { c = missing; }\n", attributes, 1, 0);
    ASSERT_TRUE(record.Failed());
    Frame(scene, camera);
    Frame(scene, camera);
    ExpectColour(Pixel(2, 2), 0, 0, 0, "no sky from a failed program");
    ExpectColour(Pixel(kWidth / 2, kHeight / 2), 200, 120, 40, "the terrain still drawn");
    EXPECT_TRUE(record.failureReported);
    view_->RemoveDrawable(&sky);
    view_->RemoveDrawable(&terrain);
}

TEST_F(WorldViewGlTest, OcclusionResourcesFollowTheSwitchAndTheDevice) {
    ScenePassId1& reflection = passes_->reflection;
    ASSERT_FALSE(reflection.enabled);
    reflection.OnDeviceEvent(kGlContextRestored);
    EXPECT_EQ(reflection.readback, nullptr) << "a disabled pass makes nothing";
    reflection.SetOcclusionEnabled(true);
    ASSERT_NE(reflection.readback, nullptr);
    const TextureReadback* ring = reflection.readback.get();
    reflection.SetOcclusionEnabled(true);
    EXPECT_EQ(reflection.readback.get(), ring) << "enabling twice changes nothing";
    EXPECT_EQ(reflection.tester.width, 192);
    EXPECT_EQ(reflection.tester.height, 108);
    bool named = false;
    for (const RenderTargetPool::Entry& e : renderer_->targetPool->entries)
        named = named || std::string(e.name.CStr()) == "ReflectionOcclusion0";
    EXPECT_TRUE(named);
    reflection.OnDeviceEvent(kGlContextLost);
    EXPECT_EQ(reflection.readback, nullptr);
    EXPECT_TRUE(reflection.enabled) << "the flag outlives the device";
    reflection.OnDeviceEvent(kGlContextRestored);
    EXPECT_NE(reflection.readback, nullptr);
    reflection.SetOcclusionEnabled(false);
    EXPECT_EQ(reflection.readback, nullptr);
    EXPECT_EQ(reflection.tester.grid0.values, nullptr);
}

// A box the occlusion test is asked about, as a drawable of its own.
class BoxProbe final : public RenderDrawable {
public:
    void SubmitDraws(RenderQueue&, Renderer&, const RenderList&, RenderFeatureSet&) override {}
};

TEST_F(WorldViewGlTest, FindsABoxBehindTheTerrainHidden) {
    TerrainDrawable terrain;
    const uint8_t colour[4] = {90, 90, 90, 255};
    BuildPatch(terrain, 8000, 0, colour);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
    TestScene scene;
    const ViewProjection camera = DownCamera();
    ASSERT_TRUE(ScenePass::ReadbackSupported());
    // One patch is far below the 200 draws that make the read-back worth it.
    passes_->mainColour.minimumDraws = 0;
    for (int i = 0; i < 14; ++i) {
        Frame(scene, camera);
        glFinish();
    }
    MainColourPass& pass = passes_->mainColour;
    ASSERT_TRUE(pass.enabled);
    ASSERT_TRUE(pass.readback != nullptr);
    RenderList list;
    RenderList::Reset(list);
    list.camera = camera;
    list.frameResources = 1;
    list.minimumBoxExtent = 100.0f;
    list.boxStretchLimit = 200.0f;
    auto box = [](float y) {
        Bounds b;
        b.centre = Vec3f{kCentre, y, kCentre};
        b.halfExtents = Vec3f{150, 150, 150};
        b.axes = Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
        return b;
    };
    // The grid now holds the terrain's depth over the whole view.
    EXPECT_LT(pass.tester.minimum, 1.0f);
    EXPECT_FALSE(pass.tester.TestBox(box(-800.0f), list, 1.0f)) << "under the ground";
    EXPECT_TRUE(pass.tester.TestBox(box(800.0f), list, 1.0f)) << "above the ground";
    view_->RemoveDrawable(&terrain);
}

// A flat surface at `height` over x0..x1, z0..z1.
WaterSurfaceView Surface(float x0, float x1, float z0, float z1, float height, float upY = 1.0f) {
    WaterSurfaceView v;
    v.worldBox.min[0] = x0;
    v.worldBox.max[0] = x1;
    v.worldBox.min[1] = v.worldBox.max[1] = height;
    v.worldBox.min[2] = z0;
    v.worldBox.max[2] = z1;
    v.upY = upY;
    v.height = height;
    return v;
}

TEST_F(WorldViewGlTest, MirrorsTheNearestWaterInViewAndFadesOnAJump) {
    TestScene scene;
    // Under the camera: a tilted sheet (never chosen) and the lake at 100;
    // the next square's water at 400 lies outside the view.
    scene.water = {{Surface(kCentre - 900, kCentre + 900, kCentre - 900, kCentre + 900, 700, 0.9f),
                    Surface(kCentre - 1000, kCentre + 1000, kCentre - 1000, kCentre + 1000, 100)},
                   {Surface(40000, 41000, 16000, 17000, 400)}};
    const ViewProjection camera = DownCamera();

    features().Disable(86);
    Frame(scene, camera);
    EXPECT_FALSE(view_->waterInView) << "without reflections nothing is looked for";
    EXPECT_FALSE(view_->reflection.heightKnown);

    features().Enable(86);
    ASSERT_TRUE(features().Enabled(86));
    Frame(scene, camera);
    EXPECT_TRUE(view_->waterInView);
    EXPECT_EQ(view_->waterHeight, 100);
    EXPECT_FLOAT_EQ(view_->reflectionClipPlane[1], 1.0f);
    EXPECT_FLOAT_EQ(view_->reflectionClipPlane[3], -100.0f);
    // The eye mirrored in the plane 25 above the water.
    EXPECT_FLOAT_EQ(view_->reflection.mirroredEye.y, 2.0f * 125.0f - 3000.0f);
    EXPECT_FLOAT_EQ(view_->reflection.currentContribution, 1.0f);

    // The first frame had no mirrored camera yet to find the water's place
    // on the reflection image with.
    ReflectionBinding& binding = features().HandlerAs<ReflectionBinding>(86);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(binding.bounds.maximum[a], 0.0f) << a;

    // A jump of more than 127 fades the reflection out and keeps the height.
    scene.water[0][1] = Surface(kCentre - 1000, kCentre + 1000, kCentre - 1000, kCentre + 1000, 300);
    Frame(scene, camera);
    EXPECT_EQ(view_->waterHeight, 100);
    EXPECT_FLOAT_EQ(view_->reflection.targetContribution, 0.0f);
    // Through the last frame's mirrored camera the waters under the view lie
    // round the image's middle, a third of it out each way; the box keeps
    // the origin it starts as.
    for (int a = 0; a < 2; ++a) {
        EXPECT_EQ(binding.bounds.minimum[a], 0.0f) << a;
        EXPECT_GT(binding.bounds.maximum[a], 0.55f) << a;
        EXPECT_LT(binding.bounds.maximum[a], 0.75f) << a;
    }

    // Water gone from view leaves the last frame's height in place.
    scene.water.clear();
    Frame(scene, camera);
    EXPECT_FALSE(view_->waterInView);
    EXPECT_EQ(view_->waterHeight, 100);
}

// With water in view and a reflection target, view renderer A draws the
// world from below the mirror plane into the target before the main run: a
// ceiling above the water, facing the mirrored eye, shows there; a floor
// above it turns its back to that eye and stays culled; one below the water
// is cut by the clip plane; and the clip plane is open again for the main run.
TEST_F(WorldViewGlTest, DrawsTheMirroredWorldIntoTheReflectionTarget) {
    features().Enable(72);
    features().Enable(86);
    ASSERT_TRUE(features().Enabled(86));
    ReflectionBinding& reflection = features().HandlerAs<ReflectionBinding>(86);
    reflection.targetPool = renderer_->targetPool.get();
    reflection.SetQuality(0);
    ASSERT_TRUE(reflection.target);
    const uint8_t above[4] = {200, 40, 40, 255}, below[4] = {40, 200, 40, 255}, floor[4] = {40, 40, 200, 255};
    TerrainDrawable high, low, upFacing;
    BuildPatch(high, 300, 400, above, true);
    BuildPatch(low, 4000, 50, below, true);
    // Seen from below the mirror, a floor shows its back.
    BuildPatch(upFacing, 1200, 300, floor);
    for (TerrainDrawable* t : {&high, &low, &upFacing}) {
        t->drawRecords[1].features = ShaderFeaturesFromIndices({65, 67, 72});
        ASSERT_TRUE(t->UploadBuffers());
        view_->AddDrawable(t);
    }
    TestScene scene;
    scene.water = {{Surface(kCentre - 4000, kCentre + 4000, kCentre - 4000, kCentre + 4000, 100)}};
    const ViewProjection camera = DownCamera();

    FramesUntilBuilt(scene, camera, 3);
    ASSERT_EQ(view_->lastRuns.size(), 2u);
    EXPECT_EQ(view_->lastRuns[0].viewRenderer, 'A');
    EXPECT_EQ(view_->lastRuns[0].passes, std::vector<int32_t>{kPassReflection});
    EXPECT_EQ(view_->lastRuns[0].clearFlags, kClearListColour);
    EXPECT_EQ(view_->lastRuns[1].passes, std::vector<int32_t>{kPassMainColour});
    EXPECT_TRUE(high.programs.requests[1].Prepared());

    BindRenderTarget(*context_, reflection.target.Get());
    std::array<uint8_t, 4> middle{}, aside{}, corner{};
    const int half = static_cast<int>(reflection.width) / 2;
    glReadPixels(half, half, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, middle.data());
    glReadPixels(half + half / 2, half, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, aside.data());
    glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner.data());
    ExpectColour(middle, 200, 40, 40, "the ceiling above the water, seen from below");
    ExpectColour(aside, 51, 102, 153, "beside it the floor's back, culled");
    ExpectColour(corner, 51, 102, 153, "the sky round it, the ground under the water cut away");
    EXPECT_EQ(corner[3], 0) << "the sky is cleared with alpha 0";
    const ClipPlane& clip = features().HandlerAs<ClipPlane>(72);
    for (float v : clip.data.clipPlane) EXPECT_EQ(v, 0.0f) << "the main run is not clipped";

    // Without water in view there is no reflection run.
    scene.water.clear();
    Frame(scene, camera);
    ASSERT_EQ(view_->lastRuns.size(), 1u);
    EXPECT_EQ(view_->lastRuns[0].passes, std::vector<int32_t>{kPassMainColour});
    view_->RemoveDrawable(&high);
    view_->RemoveDrawable(&low);
    view_->RemoveDrawable(&upFacing);
    reflection.SetQuality(-1);
}

// A steady frame with water in view and its reflection drawn takes nothing
// from the heap for the view's own work: it keeps the lists it fills every
// frame. (No drawables: in a build whose pools pass through to the heap
// their draw items would come from there.)
TEST_F(WorldViewGlTest, ASteadyFrameWithWaterInViewTakesNothingFromTheHeap) {
    features().Enable(72);
    features().Enable(86);
    ReflectionBinding& reflection = features().HandlerAs<ReflectionBinding>(86);
    reflection.targetPool = renderer_->targetPool.get();
    reflection.SetQuality(0);
    ASSERT_TRUE(reflection.target);
    TestScene scene;
    scene.water = {{Surface(kCentre - 4000, kCentre + 4000, kCentre - 4000, kCentre + 4000, 100),
                    Surface(kCentre - 4000, kCentre, kCentre - 4000, kCentre, 90)}};
    const ViewProjection camera = DownCamera();
    FramesUntilBuilt(scene, camera, 3);
    ASSERT_EQ(view_->lastRuns.size(), 2u);
    ASSERT_TRUE(view_->waterInView);

    AllocatorWatch watch(AllocatorWatch::kCreatorThread);
    Frame(scene, camera);
    watch.Stop();
    EXPECT_EQ(watch.Allocations(), 0);
    ASSERT_EQ(view_->lastRuns.size(), 2u);
    EXPECT_EQ(view_->lastRuns[0].passes, std::vector<int32_t>{kPassReflection});
    EXPECT_EQ(view_->lastRuns[1].passes, std::vector<int32_t>{kPassMainColour});
    EXPECT_TRUE(view_->waterInView);
    reflection.SetQuality(-1);
}

}  // namespace
}  // namespace kel::test
