// The sun's shadow cascades on llvmpipe: the quality table, the tile matrices
// and viewports, the split rule, the slice fitting, and a terrain patch drawn
// into the atlas by the world view whose depth is read back and compared with
// the cascade's own transform; switching the quality rebuilds the atlas
// without a GL error.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asset/texture/cube_image.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/draw_execution.h"
#include "render/passes/renderer_passes.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"
#include "render/shadow_atlas.h"
#include "render/terrain_drawable.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "shader/shader_source.h"

namespace kel::test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr float kCentre = 16383.0f;

class FlatScene final : public WorldViewSource {
public:
    void GatherEntities(GatheredEntities&, int32_t, const Frustum&, int32_t, int32_t, const EntityFilter&,
                        const Frustum*) override {}
    bool HasSkyboxReference(int32_t) const override { return false; }
    void SkyColour(float out[4]) const override {
        const float sky[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        std::memcpy(out, sky, sizeof sky);
    }
    float SkyBrightnessOffset() const override { return 0.0f; }
    float CameraDistanceFactor() const override { return distanceFactor; }
    void BaseSquare(int32_t& x, int32_t& z) const override { x = z = 0; }
    int32_t GridColumns() const override { return 0; }
    int32_t GridRows() const override { return 0; }
    SquareLightView SquareAt(int32_t, int32_t) const override { return {}; }
    std::vector<VisibleLight>* VisibleLights(uint32_t) override { return nullptr; }
    int32_t HighestDrawnLevel() const override { return 3; }
    void* Root() override { return this; }
    bool WaterSurfacesAt(int32_t, int32_t, std::vector<WaterSurfaceView>&) override { return false; }
    float distanceFactor = 0.0f;
};

// The 36-byte surface vertex and the 8-byte position the shadow draw reads.
void PutVertex(TerrainDrawable& terrain, int16_t x, int16_t y, int16_t z) {
    const int16_t position[4] = {x, y, z, 0};
    const auto* bytes = reinterpret_cast<const uint8_t*>(position);
    terrain.positionStream.insert(terrain.positionStream.end(), bytes, bytes + 8);
    std::vector<uint8_t>& out = terrain.surfaceStream;
    uint8_t v[36] = {};
    std::memcpy(v, &x, 2);
    std::memcpy(v + 2, &y, 2);
    std::memcpy(v + 4, &z, 2);
    v[16 + 1] = 127;
    const uint8_t colour[4] = {200, 120, 40, 255};
    std::memcpy(v + 24, colour, 4);
    out.insert(out.end(), v, v + 36);
}

// A flat rectangle at height y, two triangles facing up.
void BuildRectangle(TerrainDrawable& terrain, int16_t x0, int16_t x1, int16_t z0, int16_t z1, int16_t y,
                    bool facingDown = false) {
    PutVertex(terrain, x0, y, z0);
    PutVertex(terrain, facingDown ? x0 : x1, y, facingDown ? z1 : z1);
    PutVertex(terrain, facingDown ? x1 : x0, y, z1);
    PutVertex(terrain, x0, y, z0);
    PutVertex(terrain, x1, y, facingDown ? z1 : z0);
    PutVertex(terrain, x1, y, facingDown ? z0 : z1);
    terrain.surfaceVertexCount = 6;
    terrain.triangleCount = 2;
    const int16_t lo[3] = {x0, y, z0}, hi[3] = {x1, y, z1};
    for (int i = 0; i < 3; ++i) {
        terrain.boxMin[i] = lo[i];
        terrain.boxMax[i] = hi[i];
    }
    // The lit draw reads the shadow buffer at its pixel through the lookup
    // scale (85), as a square's terrain does.
    terrain.drawRecords[3].features = ShaderFeaturesFromIndices({65, 67, 85});
}

// A flat rectangle at height y that casts shadows whatever its height range.
// It faces the ground: the cascades cull the faces turned to the sun and
// draw the ones turned away, as a closed caster's far side.
void BuildCaster(TerrainDrawable& terrain, int16_t x0, int16_t x1, int16_t z0, int16_t z1, int16_t y) {
    BuildRectangle(terrain, x0, x1, z0, z1, y, true);
    terrain.shadowOverride = true;
    terrain.drawRecords[0].features = ShaderFeaturesFromIndices({65});
}

void BuildCaster(TerrainDrawable& terrain, int16_t half, int16_t y) {
    BuildCaster(terrain, static_cast<int16_t>(-half), half, static_cast<int16_t>(-half), half, y);
}

ViewProjection DownCamera(float f = 10000.0f) {
    ViewProjection vp;
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{kCentre, 3000, kCentre}, Vec3f{kCentre, 0, kCentre}, Vec3f{0, 0, 1}, 0.0f);
    const float n = 10.0f;
    Matrix4 projection = Matrix4::Zero;
    projection.m[0] = static_cast<float>(kHeight) / static_cast<float>(kWidth);
    projection.m[5] = 1.0f;
    projection.m[10] = (f + n) / (f - n);
    projection.m[11] = 1.0f;
    projection.m[14] = -2.0f * f * n / (f - n);
    ViewProjection::Set(vp, view, projection);
    return vp;
}

class ShadowCascadesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight, override_));
        WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
        renderer_ = std::make_unique<Renderer>();
        renderer_->programs = std::make_unique<ShaderProgramCache>();
        passes_ = std::make_unique<RendererPasses>(renderer_->targetPool.get(), &renderer_->postChain);
        view_ = std::make_unique<WorldView>(renderer_.get());
        view_->passes = passes_.get();
        TextureDesc colour;
        colour.width = kWidth;
        colour.height = kHeight;
        colour.format = TextureFormat::RGBA8;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH24_STENCIL8;
        renderer_->targetPool->Acquire(target_, "View", GL_TEXTURE_2D, colour, 1, depth,
                                       kRenderTargetPersistent);
        features().Enable(65);
        features().Enable(67);
    }
    void TearDown() override {
        ProgramRequest::FinishPostLinks();
        if (context_) FailOnGlErrors(GlErrorLog());
        StopWatchingGlErrors();
        view_.reset();
        passes_.reset();
        target_.Reset();
        viewColour_.Destroy();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }
    // The fixture's context closed and opened again under the device's
    // capability override (the words MYR_GL_CAPABILITIES takes); null for none.
    void ReopenWithCapabilities(const char* capabilities) {
        TearDown();
        capability_ = GlCapabilityOverride();
        override_ = nullptr;
        if (capabilities != nullptr) {
            std::string unknown;
            ASSERT_TRUE(ParseCapabilityOverride(capabilities, capability_, unknown)) << unknown;
            override_ = &capability_;
        }
        SetUp();
    }
    // The slanted sun over a long caster high above a wide ground, four
    // frames; `camera` gets the view it was seen with.
    void DrawCasterOverGround(int32_t quality, TerrainDrawable& caster, TerrainDrawable& ground,
                              ViewProjection& camera);
    // Shadows at `quality` under a sun straight overhead, with a 3,000-unit
    // caster patch 200 up in the view.
    void AddCasterUnderOverheadSun(int32_t quality, TerrainDrawable& terrain);
    std::vector<uint8_t> DrawSlantedScene(int32_t quality);
    // The depth pre-pass's target, the view sharing its depth, and the
    // shadow buffer, as the renderer's screen targets are; HBAO on so that
    // the view takes the pre-pass.
    void UsePrePassWithShadowBuffer();
    std::vector<uint8_t> ShadowBufferTexels();
    Texture viewColour_;
    void CheckShadowFallsUnderTheCaster();
    RenderFeatureSet& features() { return renderer_->features; }
    SunlightShadows& shadows() { return features().HandlerAs<SunlightShadows>(28); }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<RendererPasses> passes_;
    std::unique_ptr<WorldView> view_;
    SharedRef<RenderTarget> target_;
    GlCapabilityOverride capability_;
    const GlCapabilityOverride* override_ = nullptr;
};

constexpr float kCasterY = 1000.0f, kCasterHalfX = 150.0f, kCasterNear = 500.0f, kCasterFar = 9000.0f;
const Vec3f kSlantedSun{0.6f, -0.8f, 0.0f};

void ShadowCascadesTest::AddCasterUnderOverheadSun(int32_t quality, TerrainDrawable& terrain) {
    features().Enable(27);
    features().Enable(28);
    ASSERT_TRUE(features().Enabled(28));
    shadows().SetQuality(quality);
    Sunlight& sun = features().HandlerAs<Sunlight>(27);
    sun.params.direction = Vec3Transition{0, Vec3f{0, -1, 0}, 0, Vec3f{0, -1, 0}};
    BuildCaster(terrain, 1500, 200);
    ASSERT_TRUE(terrain.UploadBuffers());
    view_->AddDrawable(&terrain);
}

void ShadowCascadesTest::DrawCasterOverGround(int32_t quality, TerrainDrawable& caster,
                                              TerrainDrawable& ground, ViewProjection& camera) {
    features().Enable(27);
    features().Enable(28);
    ASSERT_TRUE(features().Enabled(28));
    shadows().SetQuality(quality);
    Sunlight& sun = features().HandlerAs<Sunlight>(27);
    sun.params.direction = Vec3Transition{0, kSlantedSun, 0, kSlantedSun};
    sun.params.sunColour = Vec3Transition{0, Vec3f{1, 1, 1}, 0, Vec3f{1, 1, 1}};
    sun.params.ambientColour = Vec3Transition{0, Vec3f{0.2f, 0.2f, 0.2f}, 0, Vec3f{0.2f, 0.2f, 0.2f}};
    // Local coordinates; the terrain sits kCentre east and north of them.
    BuildCaster(caster, -150, 150, 500, 9000, 1000);
    BuildRectangle(ground, -12000, 12000, -3000, 30000, 0);
    ASSERT_TRUE(caster.UploadBuffers());
    ASSERT_TRUE(ground.UploadBuffers());
    view_->AddDrawable(&ground);
    view_->AddDrawable(&caster);
    FlatScene scene;
    // Far enough to see the ground past the shadow distance.
    camera = DownCamera(40000.0f);
    const Vec3f eye{kCentre, 3000, kCentre - 2000};
    Matrix4 look;
    BuildLookAtMatrix(look, eye, Vec3f{kCentre, 0, kCentre + 6000}, Vec3f{0, 1, 0}, 0.0f);
    ViewProjection::Set(camera, look, camera.projection);
    const Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        features().HandlerAs<ViewTransforms>(65).Set(camera);
        view_->Render(target_.Get(), scene, 0, -1, features(), camera, viewport, kWorldViewMain);
        ProgramRequest::FinishPostLinks();
    }
}

std::vector<uint8_t> ShadowCascadesTest::DrawSlantedScene(int32_t quality) {
    TerrainDrawable caster, ground;
    ViewProjection camera;
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    DrawCasterOverGround(quality, caster, ground, camera);
    if (!HasFatalFailure()) {
        BindRenderTarget(*context_, target_.Get());
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    view_->RemoveDrawable(&caster);
    view_->RemoveDrawable(&ground);
    return pixels;
}

void ShadowCascadesTest::UsePrePassWithShadowBuffer() {
    TextureDesc colour;
    colour.width = kWidth;
    colour.height = kHeight;
    colour.format = TextureFormat::RGBA8;
    TextureDesc depth = colour;
    depth.format = TextureFormat::DEPTH24_STENCIL8;
    RenderTargetPool& pool = *renderer_->targetPool;
    pool.Acquire(renderer_->gbufferNormalDepth, "GBufferNormalDepth", GL_TEXTURE_2D, colour, 1, depth,
                 kRenderTargetPersistent);
    ASSERT_TRUE(renderer_->gbufferNormalDepth);
    TextureDesc red = colour;
    red.format = TextureFormat::R8_IMAGE;
    TextureDesc none = colour;
    none.format = TextureFormat::NONE;
    pool.Acquire(renderer_->shadowBufferInput, "ShadowBuffer", GL_TEXTURE_2D, red, 1, none,
                 kRenderTargetPersistent);
    ASSERT_TRUE(renderer_->shadowBufferInput);
    passes_->depthNormal.target = renderer_->gbufferNormalDepth;
    passes_->shadowBuffer.input = renderer_->gbufferNormalDepth;
    passes_->shadowBuffer.output = renderer_->shadowBufferInput;
    ASSERT_TRUE(viewColour_.Create(colour, nullptr, 0));
    auto shared = MakeShared<RenderTarget>();
    Texture* colours[1] = {&viewColour_};
    ASSERT_TRUE(shared->CreateFromTextures(colours, 1, renderer_->gbufferNormalDepth->depthTexture, 0));
    target_ = shared;
    features().Enable(85);
    features().Enable(90);
}

std::vector<uint8_t> ShadowCascadesTest::ShadowBufferTexels() {
    std::vector<uint8_t> texels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    BindRenderTarget(*context_, renderer_->shadowBufferInput.Get());
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

void ShadowCascadesTest::CheckShadowFallsUnderTheCaster() {
    TerrainDrawable caster, ground;
    ViewProjection camera;
    DrawCasterOverGround(0, caster, ground, camera);
    const Vec3f sunDirection = kSlantedSun;
    [&] {
        const Matrix4& light = shadows().atlas->passes[0]->lightTransforms.view;
        EXPECT_NEAR(light.At(0, 2), sunDirection.x, 1e-4) << "the cascades look along the sun";
        EXPECT_NEAR(light.At(1, 2), sunDirection.y, 1e-4);

        // Ground points traced back along the sun to the caster's height; past
        // the fade start the shadow thins out, past the shadow distance it is gone.
        const float fadeStart = shadows().data.sunlightFadeAttenParams[0];
        const float shadowDistance = shadows().data.sunlightFadeAttenParams[1];
        ASSERT_EQ(shadowDistance, 10000.0f);
        enum class Expect { Dark, Lit, Fading };
        auto expect = [&](float x, float z) {
            const float p[3] = {kCentre + x, 0.0f, kCentre + z};
            float depth = camera.view.At(3, 2);
            for (int r = 0; r < 3; ++r) depth += p[r] * camera.view.At(r, 2);
            const float back = kCasterY / -sunDirection.y;
            const float qx = x - sunDirection.x * back, qz = z - sunDirection.z * back;
            const bool under = std::fabs(qx) < kCasterHalfX && qz > kCasterNear && qz < kCasterFar;
            if (!under || depth >= shadowDistance) return Expect::Lit;
            return depth < fadeStart ? Expect::Dark : Expect::Fading;
        };
        BindRenderTarget(*context_, target_.Get());
        auto brightness = [&](float x, float z, bool& seen) {
            const float p[4] = {kCentre + x, 0.0f, kCentre + z, 1.0f};
            float clip[4] = {0, 0, 0, 0};
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) clip[c] += p[r] * camera.viewProjection.At(r, c);
            const int px = static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * kWidth);
            const int py = static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * kHeight);
            seen = clip[3] > 0.0f && std::fabs(clip[2]) < clip[3] && px >= 0 && px < kWidth && py >= 0 &&
                   py < kHeight;
            uint8_t rgba[4] = {};
            if (seen) glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            return rgba[0] + rgba[1] + rgba[2];
        };
        const float stripX = -sunDirection.x * kCasterY / sunDirection.y;
        int dark = 0, lit = 0;
        for (float z : {1500.0f, 3000.0f, 4500.0f, 6000.0f, 8500.0f, 9800.0f, 12000.0f, 16000.0f}) {
            bool seenStrip = false, seenBeside = false;
            const int strip = brightness(stripX, z, seenStrip);
            const int beside = brightness(stripX + 2000.0f, z, seenBeside);
            ASSERT_TRUE(seenStrip && seenBeside) << "z " << z;
            ASSERT_EQ(expect(stripX + 2000.0f, z), Expect::Lit);
            const Expect e = expect(stripX, z);
            if (e == Expect::Dark) {
                ++dark;
                EXPECT_LT(strip, beside * 3 / 4) << "in the caster's shadow at z " << z;
            } else if (e == Expect::Lit) {
                ++lit;
                EXPECT_NEAR(strip, beside, 12) << "lit past the caster at z " << z;
            }
        }
        EXPECT_GE(dark, 4) << "the first cascade's and the second's";
        EXPECT_GE(lit, 3);
    }();
    view_->RemoveDrawable(&caster);
    view_->RemoveDrawable(&ground);
}

TEST_F(ShadowCascadesTest, EachQualitySetsCountsSizesAndDistance) {
    struct Case {
        int32_t quality;
        uint32_t count;
        int32_t atlas;
        int32_t depthBits;
        float distance;
        int32_t lastFit;
    };
    const Case cases[] = {{0, 2, 2048, 16, 10000.0f, 0},
                          {1, 3, 2048, 16, 12500.0f, 0},
                          {2, 4, 2048, 16, 17500.0f, 1},
                          {3, 4, 4096, 24, 25000.0f, 1}};
    for (const Case& c : cases) {
        SunlightShadows& s = shadows();
        s.SetQuality(c.quality);
        const ShadowAtlas& atlas = *s.atlas;
        EXPECT_EQ(atlas.active.cascadeCount, c.count) << c.quality;
        EXPECT_EQ(atlas.atlasSize, c.atlas) << c.quality;
        EXPECT_EQ(atlas.active.depthBits, c.depthBits) << c.quality;
        EXPECT_EQ(atlas.active.shadowDistance, c.distance) << c.quality;
        EXPECT_EQ(atlas.active.fitMode[c.count - 1], c.lastFit) << c.quality;
        EXPECT_EQ(atlas.active.updateInterval[3], 3);
        EXPECT_EQ(atlas.active.nearSplit, 5.0f);
        ASSERT_TRUE(atlas.HasTarget()) << c.quality;
        ASSERT_NE(atlas.Target()->depthTexture, nullptr);
        EXPECT_EQ(static_cast<int32_t>(atlas.Target()->depthTexture->desc.width), c.atlas);
        EXPECT_NE(atlas.ShadowTexture(), 0u);
        for (uint32_t k = 0; k < c.count; ++k) EXPECT_TRUE(atlas.passes[k]->occlusionFlag) << k;
    }
    // Above 3: the fixed values, then fit mode 1 on the last cascade kept.
    ShadowSettings s;
    s.cascadeCount = 2;
    s.ApplyQuality(7, true);
    EXPECT_EQ(s.cascadeCount, 2u);
    EXPECT_EQ(s.shadowDistance, 150.0f);
    EXPECT_EQ(s.fitMode[1], 1);
    ShadowSettings below;
    below.ApplyQuality(-1, true);
    EXPECT_EQ(below.cascadeMapSize, 1024u);
    EXPECT_EQ(below.depthBias[2], -0.0075f);
}

TEST_F(ShadowCascadesTest, TileMatricesAndViewportsCoverTheFourTiles) {
    shadows().SetQuality(0);
    const ShadowAtlas& atlas = *shadows().atlas;
    const float offsets[4][2] = {{0.25f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}};
    const float biases[4] = {-0.0035f, -0.0055f, -0.0075f, -0.009f};
    for (int k = 0; k < 4; ++k) {
        const Matrix4& m = atlas.cascadeTextureMatrices[k];
        EXPECT_EQ(m.At(0, 0), 0.24951171875f);
        EXPECT_EQ(m.At(1, 1), 0.24951171875f);
        EXPECT_EQ(m.At(2, 2), 1.0f);
        EXPECT_EQ(m.At(3, 0), offsets[k][0]);
        EXPECT_EQ(m.At(3, 1), offsets[k][1]);
        EXPECT_EQ(m.At(3, 2), biases[k]);
    }
    const Viewport& v = atlas.passes[3]->viewport;
    EXPECT_EQ(v.x, 1025);
    EXPECT_EQ(v.y, 1025);
    EXPECT_EQ(v.width, 1022);
    EXPECT_EQ(v.height, 1022);
    EXPECT_STREQ(atlas.passes[2]->NameOcclusionResources(), "Cascade2Occlusion");
}

// The shadow block of two cascades on a 2048 atlas of 1024 tiles, each value
// by its own formula: splits, mapping, fade and low-quality depths, and each
// cascade's projection followed by its tile matrix.
TEST_F(ShadowCascadesTest, TheShadowBlockCarriesTheSplitsFadeAndTileMappedProjections) {
    shadows().SetQuality(0);
    ShadowAtlas& atlas = *shadows().atlas;
    ASSERT_EQ(atlas.active.cascadeCount, 2u);
    ASSERT_EQ(atlas.atlasSize, 2048);
    ASSERT_EQ(atlas.mapSize, 1024);
    atlas.active.fadeFraction = 0.75f;
    atlas.active.lowQualityFraction = 0.5f;
    atlas.active.nearSplit = 5.0f;
    atlas.active.shadowDistance = 1000.0f;
    // A projection of scale (2, 4, 0.5) and offset (0.5, -0.25, 0.125) for
    // cascade 0, twice those for cascade 1.
    for (int j = 0; j < 2; ++j) {
        ShadowCascadePass& pass = *atlas.passes[j];
        const float f = static_cast<float>(j + 1);
        Matrix4 p = Matrix4::Identity;
        p.At(0, 0) = 2.0f * f;
        p.At(1, 1) = 4.0f * f;
        p.At(2, 2) = 0.5f * f;
        p.At(3, 0) = 0.5f * f;
        p.At(3, 1) = -0.25f * f;
        p.At(3, 2) = 0.125f * f;
        pass.lightTransforms.projection = p;
        pass.lightTransforms.viewProjection = p;
        pass.sliceSphere.centre = Vec3f{10.0f * f, 20.0f * f, 30.0f * f};
        pass.sliceSphere.radius = 3.0f * f;
    }
    const float splits[5] = {0.0f, 100.0f, 400.0f, 400.0f, 400.0f};
    SunlightShadowsData d;
    FillShadowBlock(d, atlas, splits, 0.6f);

    const float texel = 1.0f / 2048.0f;
    const float depths[4] = {100.0f, 400.0f, 400.0f, 400.0f};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.cascadeFrustumViewDepths[i], depths[i]) << i;
    EXPECT_FLOAT_EQ(d.mappingParams[0], texel);
    EXPECT_FLOAT_EQ(d.mappingParams[1], 1.0f / (1024.0f - 2.0f * texel));
    EXPECT_FLOAT_EQ(d.mappingParams[2], 0.6f);
    EXPECT_EQ(d.mappingParams[3], 2.0f);
    // Two cascades: the fade starts three quarters of the way from s1 to s2.
    EXPECT_FLOAT_EQ(d.sunlightFadeAttenParams[0], 325.0f);
    EXPECT_EQ(d.sunlightFadeAttenParams[1], 1000.0f);
    EXPECT_FLOAT_EQ(d.sunlightFadeAttenParams[2], 1.0f / 675.0f);
    EXPECT_FLOAT_EQ(d.sunlightFadeAttenParams[3], texel);
    EXPECT_FLOAT_EQ(d.lowShadowQualityDepth, 502.5f);
    const float selection[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.cascadeSplitSelectionFlags[k], selection[k]) << k;

    const float tileScale = 0.25f - texel;
    const float biases[2] = {-0.0035f, -0.0055f};
    for (int j = 0; j < 2; ++j) {
        const float f = static_cast<float>(j + 1);
        const float ox = 0.5f * static_cast<float>(j % 2), oy = 0.5f * static_cast<float>(j / 2);
        // The tile scales x and y by 0.25 - texel, moves them to the tile's
        // centre and adds the cascade's bias to z.
        const float scale[4] = {tileScale * 2.0f * f, tileScale * 4.0f * f, 0.5f * f, 1.0f};
        const float offset[4] = {tileScale * 0.5f * f + ox + 0.25f, tileScale * -0.25f * f + oy + 0.25f,
                                 0.125f * f + biases[j], 0.0f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(d.sunlightProjTexMatScale[j][k], scale[k]) << j << " " << k;
            EXPECT_FLOAT_EQ(d.sunlightProjTexMatOffset[j][k], offset[k]) << j << " " << k;
            EXPECT_FLOAT_EQ(d.sunlightViewProjTexMatrix[j].At(k, k), scale[k]) << j << " " << k;
            EXPECT_FLOAT_EQ(d.sunlightViewProjTexMatrix[j].At(3, k), k < 3 ? offset[k] : 1.0f)
                << j << " " << k;
        }
        const float sphere[4] = {10.0f * f, 20.0f * f, 30.0f * f, 9.0f * f * f};
        const float inner[4] = {ox + texel, oy + texel, ox + 0.5f - texel, oy + 0.5f - texel};
        const float outer[4] = {ox, oy, ox + 0.5f, oy + 0.5f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(d.cascadeWorldBoundingSpheres[j][k], sphere[k]) << j << " " << k;
            EXPECT_FLOAT_EQ(d.cascadeMinAtlasExtents[j][k], inner[k]) << j << " " << k;
            EXPECT_EQ(d.cascadeMaxAtlasExtents[j][k], outer[k]) << j << " " << k;
        }
    }

    // One cascade: the fade starts at that fraction of s1. None: the
    // per-cascade entries stay as they were and nothing is selected.
    atlas.active.cascadeCount = 1;
    FillShadowBlock(d, atlas, splits, 0.6f);
    EXPECT_FLOAT_EQ(d.sunlightFadeAttenParams[0], 75.0f);
    EXPECT_EQ(d.mappingParams[3], 1.0f);
    atlas.active.cascadeCount = 0;
    SunlightShadowsData none;
    none.cascadeWorldBoundingSpheres[0][3] = 42.0f;
    none.cascadeSplitSelectionFlags[0] = 1.0f;
    FillShadowBlock(none, atlas, splits, 0.6f);
    EXPECT_EQ(none.cascadeWorldBoundingSpheres[0][3], 42.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(none.cascadeSplitSelectionFlags[k], 0.0f) << k;
    shadows().SetQuality(0);
}

TEST_F(ShadowCascadesTest, SplitsBlendLogarithmicAndUniformByTheDistanceFactor) {
    ShadowSettings s;
    s.ApplyQuality(2, true);
    const ShadowSplits near = ShadowSplits::Compute(s, 1.0f);
    EXPECT_FLOAT_EQ(near.effectiveWeight, 0.55f);
    for (int i = 1; i <= 3; ++i) {
        const double w = 0.55, t = i / 4.0;
        const double expected = w * 5.0 * std::pow(3500.0, t) + (1 - w) * (5.0 + 17495.0 * t);
        EXPECT_NEAR(near.s[i], expected, expected * 1e-5) << i;
    }
    EXPECT_EQ(near.s[4], 17500.0f);
    const ShadowSplits uniform = ShadowSplits::Compute(s, 0.0f);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(uniform.s[i], 5.0 + 17495.0 * i / 4.0, 0.01) << i;
    EXPECT_FLOAT_EQ(ShadowSplits::Compute(s, 0.5f).effectiveWeight, 0.33f);
    s.ApplyQuality(0, true);
    const ShadowSplits two = ShadowSplits::Compute(s, 0.0f);
    EXPECT_EQ(two.s[3], two.s[2]);
    EXPECT_EQ(two.s[4], 10000.0f);
}

TEST_F(ShadowCascadesTest, TheSliceSphereHoldsEveryCorner) {
    Vec3f cube[8];
    for (int c = 0; c < 8; ++c)
        cube[c] = Vec3f{(c & 1) ? 3.0f : 1.0f, (c & 2) ? 6.0f : 2.0f, (c & 4) ? 9.0f : 3.0f};
    const SliceSphere s = SliceSphere::Around(cube, 8);
    EXPECT_NEAR(s.centre.x, 2.0f, 1e-5);
    EXPECT_NEAR(s.centre.y, 4.0f, 1e-5);
    EXPECT_NEAR(s.centre.z, 6.0f, 1e-5);
    EXPECT_NEAR(s.radius, std::sqrt(1.0f + 4.0f + 9.0f), 1e-4);
}

// The slice sphere is fitted to the corners in the camera's own space: the
// same slice seen by a camera turned about the vertical has the same radius
// and, taken back into the camera's space, the same centre.
TEST_F(ShadowCascadesTest, TheSliceSphereTurnsWithTheCamera) {
    features().Enable(28);
    ASSERT_TRUE(features().Enabled(28));
    shadows().SetQuality(0);
    ShadowCascadePass& pass = *shadows().atlas->passes[0];
    const ViewProjection base = DownCamera(40000.0f);
    const Vec3f eye{kCentre, 3000, kCentre};
    Vec3f centres[2];
    float radii[2];
    const float yaws[2] = {0.0f, 0.6f};
    for (int i = 0; i < 2; ++i) {
        ViewProjection camera = base;
        Matrix4 look;
        const Vec3f target{kCentre + 6000.0f * std::sin(yaws[i]), 0, kCentre + 6000.0f * std::cos(yaws[i])};
        BuildLookAtMatrix(look, eye, target, Vec3f{0, 1, 0}, 0.0f);
        ViewProjection::Set(camera, look, camera.projection);
        pass.UpdateSlice(0.0f, 2000.0f, camera, shadows().atlas->lightView);
        radii[i] = pass.sliceSphere.radius;
        const Vec3f& c = pass.sliceSphere.centre;
        for (int r = 0; r < 3; ++r) {
            float v = look.At(3, r);
            v += c.x * look.At(0, r) + c.y * look.At(1, r) + c.z * look.At(2, r);
            (r == 0 ? centres[i].x : r == 1 ? centres[i].y : centres[i].z) = v;
        }
    }
    EXPECT_NEAR(radii[0], radii[1], 0.05f);
    EXPECT_NEAR(centres[0].x, centres[1].x, 0.05f);
    EXPECT_NEAR(centres[0].y, centres[1].y, 0.05f);
    EXPECT_NEAR(centres[0].z, centres[1].z, 0.05f);
}

// A flat patch under the sun, drawn by the world view into cascade 0's tile:
// the depth read back at the patch centre is the cascade transform's depth
// of that point, the atlas elsewhere holds the clear depth, and the shadow
// block carries the splits and the cascade's matrix.
TEST_F(ShadowCascadesTest, TheCasterDepthInTheAtlasIsTheCascadeDepth) {
    TerrainDrawable terrain;
    ASSERT_NO_FATAL_FAILURE(AddCasterUnderOverheadSun(0, terrain));
    FlatScene scene;
    const ViewProjection camera = DownCamera();
    const Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        features().HandlerAs<ViewTransforms>(65).Set(camera);
        view_->Render(target_.Get(), scene, 0, -1, features(), camera, viewport, kWorldViewMain);
        ProgramRequest::FinishPostLinks();
    }
    ASSERT_TRUE(terrain.programs.requests[0].Prepared());
    const ShadowAtlas& atlas = *shadows().atlas;
    const ShadowCascadePass& cascade = *atlas.passes[0];
    EXPECT_TRUE(cascade.active);

    // The patch centre through the cascade's view-projection and tile matrix.
    const float p[4] = {kCentre, 200.0f, kCentre, 1.0f};
    float clip[4] = {0, 0, 0, 0};
    Matrix4 toTile;
    Matrix4Multiply(toTile, cascade.lightTransforms.viewProjection, atlas.cascadeTextureMatrices[0]);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) clip[c] += p[r] * toTile.At(r, c);
    const float expectedDepth = clip[2] - atlas.active.depthBias[0];
    const int tx = static_cast<int>(clip[0] * static_cast<float>(atlas.atlasSize));
    const int ty = static_cast<int>(clip[1] * static_cast<float>(atlas.atlasSize));
    ASSERT_GT(tx, 0);
    ASSERT_LT(tx, atlas.atlasSize / 2);
    ASSERT_LT(ty, atlas.atlasSize / 2);

    BindRenderTarget(*context_, atlas.Target());
    float depth = -1.0f, far = -1.0f, otherTile = -1.0f;
    glReadPixels(tx, ty, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &far);
    glReadPixels(atlas.atlasSize / 2 + 100, 100, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &otherTile);
    EXPECT_NEAR(depth, expectedDepth, 1.0f / 65535.0f * 4.0f);
    EXPECT_LT(depth, 0.999f);
    EXPECT_EQ(far, 1.0f);
    EXPECT_GT(otherTile, 0.0f) << "the second cascade's tile is drawn too";

    const SunlightShadowsData& block = shadows().data;
    EXPECT_FLOAT_EQ(block.cascadeFrustumViewDepths[0], 5002.5f);
    EXPECT_EQ(block.cascadeFrustumViewDepths[1], 10000.0f);
    EXPECT_EQ(block.cascadeSplitSelectionFlags[1], 1.0f);
    EXPECT_EQ(block.cascadeSplitSelectionFlags[2], 0.0f);
    EXPECT_EQ(block.mappingParams[3], 2.0f);
    EXPECT_EQ(std::memcmp(&block.sunlightViewProjTexMatrix[0], &toTile, sizeof toTile), 0);
    view_->RemoveDrawable(&terrain);
}

// A flat ground from the camera out past the shadow distance and a long
// narrow caster high over it, the sun slanting: every ground point the test
// looks at is dark exactly where the CPU traces it back to the caster. The
// caster runs across the first cascade's far edge, so a receiver that picks
// its cascade by a view depth of the wrong sign samples that edge for every
// point further out and shows a strip of shadow to the horizon.
TEST_F(ShadowCascadesTest, TheShadowFallsWhereTheCasterHidesTheSun) {
    CheckShadowFallsUnderTheCaster();
}

// The world view keeps deferred shadows off, with or without the depth
// pre-pass, and lists no shadow-buffer pass. Run by hand after a pre-pass
// view, the pass holds the shadow (red 0) where the caster hides the sun and
// the light (255) beside it and past the shadow distance.
TEST_F(ShadowCascadesTest, TheShadowBufferHoldsTheCastersShadow) {
    ASSERT_NO_FATAL_FAILURE(UsePrePassWithShadowBuffer());
    CheckShadowFallsUnderTheCaster();
    EXPECT_FALSE(features().Enabled(26)) << "the world view switches deferred shadows off";
    for (const WorldViewRun& run : view_->lastRuns)
        EXPECT_EQ(std::count(run.passes.begin(), run.passes.end(), kPassShadowBuffer), 0);

    // Ground points as CheckShadowFallsUnderTheCaster traces them, looked up
    // in the buffer: inside the first cascade, under the caster and beside it.
    ViewProjection camera = DownCamera(40000.0f);
    Matrix4 look;
    BuildLookAtMatrix(look, Vec3f{kCentre, 3000, kCentre - 2000}, Vec3f{kCentre, 0, kCentre + 6000},
                      Vec3f{0, 1, 0}, 0.0f);
    ViewProjection::Set(camera, look, camera.projection);
    ShadowBufferPass& pass = passes_->shadowBuffer;
    ASSERT_TRUE(pass.output && pass.input);
    RenderList list;
    RenderList::Reset(list);
    ViewProjection::Set(list.camera, camera.view, camera.projection);
    RenderQueue queue;
    BindRenderTarget(*context_, pass.output.Get());
    pass.Execute(*renderer_, features(), list, queue);
    const std::vector<uint8_t> buffer = ShadowBufferTexels();
    auto texel = [&](float x, float z) {
        const float p[4] = {kCentre + x, 0.0f, kCentre + z, 1.0f};
        float clip[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) clip[c] += p[r] * camera.viewProjection.At(r, c);
        const int px = static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * kWidth);
        const int py = static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * kHeight);
        EXPECT_TRUE(px >= 0 && px < kWidth && py >= 0 && py < kHeight) << x << ", " << z;
        if (px < 0 || px >= kWidth || py < 0 || py >= kHeight) return -1;
        return static_cast<int>(buffer[(static_cast<size_t>(py) * kWidth + px) * 4]);
    };
    const float stripX = -kSlantedSun.x * kCasterY / kSlantedSun.y;
    for (float z : {1500.0f, 2200.0f, 3000.0f}) {
        EXPECT_LE(texel(stripX, z), 8) << "under the caster at z " << z;
        EXPECT_GE(texel(stripX + 2000.0f, z), 247) << "beside it at z " << z;
    }
    EXPECT_GE(texel(stripX, 16000.0f), 247) << "past the shadow distance";

    // The same shadow over a depth and normal image laid by hand: a patch of
    // sky (depth 1) and a patch of ground turned from the sun both hold the
    // light, though the caster hides the sun there; the ground left between
    // them stays in shadow.
    auto pixelOf = [&](float x, float z) {
        const float p[4] = {kCentre + x, 0.0f, kCentre + z, 1.0f};
        float clip[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) clip[c] += p[r] * camera.viewProjection.At(r, c);
        return std::array<int, 2>{static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * kWidth),
                                  static_cast<int>((clip[1] / clip[3] * 0.5f + 0.5f) * kHeight)};
    };
    const std::array<int, 2> sky = pixelOf(stripX, 1500.0f), kept = pixelOf(stripX, 2200.0f),
                             turned = pixelOf(stripX, 3000.0f);
    ASSERT_GE(kept[1] - sky[1], 3) << "the patches lie apart";
    ASSERT_GE(turned[1] - kept[1], 3);
    // The normal facing from the sun, into the view, stored as the pre-pass
    // stores it: z turned, on the sphere map.
    const float away[3] = {kSlantedSun.x, kSlantedSun.y, kSlantedSun.z};
    double v[3];
    for (int c = 0; c < 3; ++c)
        v[c] =
            away[0] * camera.view.At(0, c) + away[1] * camera.view.At(1, c) + away[2] * camera.view.At(2, c);
    const double root = std::sqrt(-v[2] * 8.0 + 8.0);
    BindRenderTarget(*context_, renderer_->gbufferNormalDepth.Get());
    GLboolean depthMask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    glDepthMask(GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(sky[0] - 2, sky[1] - 1, 5, 3);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glScissor(turned[0] - 2, turned[1] - 1, 5, 3);
    glClearColor(static_cast<float>(v[0] / root + 0.5), static_cast<float>(v[1] / root + 0.5), 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(depthMask);
    BindRenderTarget(*context_, pass.output.Get());
    pass.Execute(*renderer_, features(), list, queue);
    const std::vector<uint8_t> laid = ShadowBufferTexels();
    auto at = [&](const std::array<int, 2>& p) {
        return static_cast<int>(laid[(static_cast<size_t>(p[1]) * kWidth + p[0]) * 4]);
    };
    EXPECT_GE(at(sky), 247) << "the sky";
    EXPECT_GE(at(turned), 247) << "ground turned from the sun";
    EXPECT_LE(at(kept), 8) << "the ground between them";
}

// Without its output or its input the pass draws nothing and leaves the
// lookup scale and the bound target as they were.
TEST_F(ShadowCascadesTest, TheShadowBufferPassWithoutItsTargetsChangesNothing) {
    features().Enable(28);
    features().Enable(85);
    ViewportLookupScale& lookup = features().HandlerAs<ViewportLookupScale>(85);
    lookup.SetSize(40.0f, 30.0f);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    ShadowBufferPass& pass = passes_->shadowBuffer;
    RenderList list;
    RenderList::Reset(list);
    RenderQueue queue;
    ASSERT_NO_FATAL_FAILURE(UsePrePassWithShadowBuffer());
    BindRenderTarget(*context_, target_.Get());
    context_->ClearColour(grey);
    const uint32_t program = context_->stateCache->currentProgramName;
    for (int missing = 0; missing < 2; ++missing) {
        SharedRef<RenderTarget> kept = missing == 0 ? pass.output : pass.input;
        (missing == 0 ? pass.output : pass.input).Reset();
        pass.Execute(*renderer_, features(), list, queue);
        ProgramRequest::FinishPostLinks();
        EXPECT_FLOAT_EQ(lookup.width, 40.0f) << missing;
        EXPECT_FLOAT_EQ(lookup.height, 30.0f) << missing;
        (missing == 0 ? pass.output : pass.input) = kept;
    }
    BindRenderTarget(*context_, target_.Get());
    uint8_t p[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_NEAR(p[0], 128, 1) << "nothing drawn";
    EXPECT_EQ(context_->stateCache->currentProgramName, program) << "no program taken";
}

// Without depth textures the atlas colour holds the depth as four bytes;
// cleared to anything but the far plane, every receiver is in shadow.
TEST_F(ShadowCascadesTest, WithoutDepthTexturesTheShadowFallsWhereTheCasterHidesTheSun) {
    ASSERT_NO_FATAL_FAILURE(ReopenWithCapabilities("no-depth-textures"));
    ASSERT_FALSE(GlDevice::Get()->hasDepthTextures);
    CheckShadowFallsUnderTheCaster();
    // The packed depth is read texel by texel, never blended between two.
    const ShadowAtlas& atlas = *shadows().atlas;
    ASSERT_FALSE(atlas.Target()->colourTextures.Empty());
    glBindTexture(GL_TEXTURE_2D, atlas.Target()->colourTextures[0]->Name());
    GLint minFilter = 0, magFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(minFilter, GL_NEAREST);
    EXPECT_EQ(magFilter, GL_NEAREST);
}

// Both branches draw the same shadows away from their edges: the packed
// branch compares each tap at one texel where the depth texture's compare
// may filter, so the two differ only in pixels along a shadow's edge.
TEST_F(ShadowCascadesTest, TheBranchWithoutDepthTexturesDrawsTheSameShadows) {
    for (int32_t quality : {0, 2}) {
        ASSERT_NO_FATAL_FAILURE(ReopenWithCapabilities(nullptr));
        ASSERT_TRUE(GlDevice::Get()->hasDepthTextures);
        const std::vector<uint8_t> normal = DrawSlantedScene(quality);
        ASSERT_NO_FATAL_FAILURE(ReopenWithCapabilities("no-depth-textures"));
        ASSERT_FALSE(GlDevice::Get()->hasDepthTextures);
        const std::vector<uint8_t> packed = DrawSlantedScene(quality);
        ASSERT_EQ(normal.size(), packed.size());
        // An edge pixel: the red channel of the depth-texture image spans
        // more than 20 within two pixels of it.
        auto atEdge = [&](int x, int y) {
            int lo = 255, hi = 0;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int px = std::clamp(x + dx, 0, kWidth - 1), py = std::clamp(y + dy, 0, kHeight - 1);
                    const int r = normal[(static_cast<size_t>(py) * kWidth + static_cast<size_t>(px)) * 4];
                    lo = std::min(lo, r);
                    hi = std::max(hi, r);
                }
            return hi - lo > 20;
        };
        int differing = 0, inside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const size_t i = (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4;
                bool off = false;
                for (size_t c = 0; c < 3; ++c) off = off || std::abs(normal[i + c] - packed[i + c]) > 2;
                differing += off ? 1 : 0;
                if (off && !atEdge(x, y)) ++inside;
            }
        EXPECT_LE(differing, kWidth * kHeight / 100) << "quality " << quality;
        EXPECT_EQ(inside, 0) << "quality " << quality << ": pixels away from every shadow edge differ";
    }
}

// A box top of the mesh layout posed by its vertex group's bone, drawn with the
// model shadow program seen from straight above: its depth footprint is
// where the bone moved it. The vertices' w holds the face group in its high
// byte too, which must not pick the bone.
TEST_F(ShadowCascadesTest, APosedBoxCastsItsFootprintWhereItsBoneMovedIt) {
    features().Enable(61);
    ProgramRequest request;
    request.requested = ShaderFeaturesFromIndices({61, 65});
    request.SetEffectiveKey(features());
    ASSERT_TRUE(request.effective.Has(61));
    for (int i = 0; i < 200 && !request.Prepared(); ++i) {
        request.PreRender(features(), *renderer_->programs, kProgramModelShadow,
                          WorldVertexLayouts::Shared().mesh, 0, 3);
        ProgramRequest::FinishPostLinks();
    }
    ASSERT_TRUE(request.Prepared());
    // Seen from above: x and z in [-64, 64] onto the target, height 0 to 100
    // onto depth 0 to 1 (before the shadow program's own depth mapping).
    ViewProjection camera;
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0, 100, 0}, Vec3f{0, 0, 0}, Vec3f{0, 0, 1}, 0.0f);
    Matrix4 projection = Matrix4::Identity;
    projection.At(0, 0) = 1.0f / 64.0f;
    projection.At(1, 1) = 1.0f / 48.0f;
    projection.At(2, 2) = 0.01f;
    ViewProjection::Set(camera, view, projection);
    features().HandlerAs<ViewTransforms>(65).Set(camera);
    // The box's top, 8 units square round the origin at height 8: vertex
    // group 1, face group 2.
    const int16_t w = 1 + 2 * 256;
    std::vector<int16_t> positions;
    for (const auto& c : {std::array<int16_t, 2>{-4, -4}, {-4, 4}, {4, 4}, {-4, -4}, {4, 4}, {4, -4}})
        positions.insert(positions.end(), {c[0], 8, c[1], w});
    BindRenderTarget(*context_, target_.Get());
    context_->SetViewport(Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    {
        RenderStateScope states(*context_);
        context_->ApplyDepthStencilState(DepthStencilState());
        context_->ClearDepthStencil(0, kClearListDepth, 1.0f);
    }
    {
        ProgramDrawScope scope(*context_, request, features());
        ShaderProgram* program = scope.Program();
        ASSERT_NE(program, nullptr);
        DepthStencilState depth;
        depth.depthFunc = GL_LESS;
        context_->ApplyDepthStencilState(depth);
        // Bone 0 stays; bone 1 moves 20 east and 10 north.
        const float bones[2][12] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
                                    {1, 0, 0, 20, 0, 1, 0, 0, 0, 0, 1, 10}};
        program->SetUniform4fvArray(Uniforms::uBoneTransforms, 6, bones[0], true);
        const std::vector<float> labels(32 * 4, 0.0f);
        program->SetUniform4fvArray(Uniforms::uLabelDeltas, 32, labels.data(), true);
        program->SetUniform1f(Uniforms::uVertexScale, 1.0f);
        program->SetUniformMatrix4(Uniforms::uModelMatrix, Matrix4::Identity.m, true);
        GLuint vao = 0, buffer = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positions.size() * 2), positions.data(),
                     GL_STATIC_DRAW);
        const GLint at = glGetAttribLocation(program->programName, "aVertexPosition_BoneLabel");
        ASSERT_GE(at, 0);
        glEnableVertexAttribArray(static_cast<GLuint>(at));
        glVertexAttribPointer(static_cast<GLuint>(at), 4, GL_SHORT, GL_FALSE, 8, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size() / 4));
        glBindVertexArray(0);
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &vao);
        context_->ResetVertexArray();
    }
    // The CPU's footprint: the box's top (height 8) over x 16..24, z 6..14.
    auto depthAt = [&](float x, float z) {
        const float p[4] = {x, 8.0f, z, 1.0f};
        float clip[4] = {0, 0, 0, 0};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) clip[c] += p[r] * camera.viewProjection.At(r, c);
        const int px = static_cast<int>((clip[0] * 0.5f + 0.5f) * kWidth);
        const int py = static_cast<int>((clip[1] * 0.5f + 0.5f) * kHeight);
        float d = -1.0f;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return std::pair<float, float>{d, clip[2]};
    };
    const auto [moved, expected] = depthAt(20.0f, 10.0f);
    EXPECT_NEAR(moved, expected, 1e-3) << "the top of the moved box";
    EXPECT_EQ(depthAt(0.0f, 0.0f).first, 1.0f) << "nothing where the box stood unposed";
    EXPECT_EQ(depthAt(27.0f, 10.0f).first, 1.0f) << "nothing past the moved box";
}

// The cascade-selection pass draws each cascade's slice box in its value,
// cascade 0 last: where cascade 0's box covers cascade 3's the red channel
// reads 1.0, where only cascade 3's does 0.25, outside both 0.
TEST_F(ShadowCascadesTest, TheCascadeBoxesDrawTheirValuesInRed) {
    features().Enable(28);
    ShadowAtlas& atlas = *shadows().atlas;
    const Vec3f centres[4] = {{-5, 0, 40}, {0, 0, 0}, {0, 0, 0}, {0, 0, 50}};
    const Vec3f halves[4] = {{5, 20, 5}, {0, 0, 0}, {0, 0, 0}, {8, 20, 10}};
    for (int k = 0; k < 4; ++k) {
        Bounds& b = atlas.passes[k]->sliceBox;
        b.centre = centres[k];
        b.halfExtents = halves[k];
        b.axes = Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    }
    CascadeDebugPass& pass = passes_->cascadeDebug;
    pass.CreateGeometry();
    RenderList list;
    RenderList::Reset(list);
    // x and y in [-10, 10] and depth 0 to 100 onto clip space.
    Matrix4 projection = Matrix4::Identity;
    projection.At(0, 0) = 0.1f;
    projection.At(1, 1) = 0.1f;
    projection.At(2, 2) = 0.02f;
    projection.At(3, 2) = -1.0f;
    ViewProjection::Set(list.camera, Matrix4::Identity, projection);

    Matrix4 expected[4];
    const ShadowCascadePass* cascades[4] = {atlas.passes[0].get(), atlas.passes[1].get(),
                                            atlas.passes[2].get(), atlas.passes[3].get()};
    CascadeDebugPass::BoxMatrices(cascades, list.camera.viewProjection, expected);
    EXPECT_FLOAT_EQ(expected[3].At(3, 0), -5.0f * 0.1f) << "cascade 0 goes last";
    EXPECT_FLOAT_EQ(expected[0].At(0, 0), 8.0f * 0.1f) << "cascade 3 goes first";

    BindRenderTarget(*context_, target_.Get());
    context_->SetViewport(Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    const float black[4] = {0, 0, 0, 0};
    context_->ClearColour(black);
    {
        RenderStateScope states(*context_);
        context_->ApplyDepthStencilState(DepthStencilState());
        context_->ClearDepthStencil(0, kClearListDepth, 0.0f);
    }
    RenderQueue queue;
    for (int i = 0; i < 3; ++i) {
        pass.Execute(*renderer_, features(), list, queue);
        ProgramRequest::FinishPostLinks();
    }
    auto red = [&](int x) {
        uint8_t p[4] = {};
        glReadPixels(x, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return static_cast<int>(p[0]);
    };
    EXPECT_NEAR(red(kWidth / 4), 255, 2) << "cascade 0 over cascade 3";
    EXPECT_NEAR(red(kWidth / 2 + kWidth / 8), 64, 2) << "cascade 3 alone";
    EXPECT_EQ(red(kWidth - 3), 0) << "outside every box";
    pass.ReleaseGpuObjects();
}

// A constant sky captured the way the environment capture lays out its six
// faces (one 192 x 32 image, face f at x = 32 f), read back and projected:
// the constant coefficient is 4 pi Y0 times the byte / 256 and the rest vanish.
TEST_F(ShadowCascadesTest, AConstantSkyProjectsOntoTheConstantTermOnly) {
    RenderTarget capture;
    ASSERT_TRUE(capture.Create(192, 32, TextureFormat::RGBA8, false, false, 16, 0));
    BindRenderTarget(*context_, &capture);
    const uint8_t sky[3] = {128, 64, 255};
    for (int f = 0; f < 6; ++f) {
        ScissorScope scissor(*context_);
        context_->SetScissor(true, 32 * f, 0, 32, 32);
        const float colour[4] = {sky[0] / 255.0f, sky[1] / 255.0f, sky[2] / 255.0f, 1.0f};
        context_->ClearColour(colour);
    }
    std::vector<uint8_t> pixels(192 * 32 * 4);
    glReadPixels(0, 0, 192, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    BindRenderTarget(*context_, nullptr);
    CubeImage image;
    for (int f = 0; f < 6; ++f)
        image.faces.push_back(
            CubeFaceImage{pixels.data() + 32 * 4 * f, 192 * 4, 32, 32, TextureFormat::RGBA8});
    float rgb[3][9];
    ASSERT_EQ(CubeImage::ProjectToSH9(image, rgb[0], rgb[1], rgb[2]), 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rgb[c][0], 3.5449077f * sky[c] / 256.0f, 1e-4) << "channel " << c;
        for (int i = 1; i < 9; ++i)
            EXPECT_NEAR(rgb[c][i], 0.0f, 1e-5) << "channel " << c << " coefficient " << i;
    }
}

// A still camera lets the far cascades skip frames; a new atlas target must
// still be cleared whole (its borders too) and get every cascade at once.
TEST_F(ShadowCascadesTest, ANewAtlasIsClearedAndEveryCascadeDrawnOnItsFirstFrame) {
    TerrainDrawable terrain;
    ASSERT_NO_FATAL_FAILURE(AddCasterUnderOverheadSun(2, terrain));
    FlatScene scene;
    const ViewProjection camera = DownCamera();
    const Viewport viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    auto frame = [&] {
        features().HandlerAs<ViewTransforms>(65).Set(camera);
        view_->Render(target_.Get(), scene, 0, -1, features(), camera, viewport, kWorldViewMain);
        ProgramRequest::FinishPostLinks();
    };
    for (int i = 0; i < 4; ++i) frame();
    ASSERT_TRUE(view_->shadowReuse) << "a still camera reuses the cascades";
    const ShadowAtlas& atlas = *shadows().atlas;
    // The new target's depths filled with 0 before its first frame, as stale
    // memory would hold; the texels read after it are tile borders.
    shadows().SetQuality(2);
    BindRenderTarget(*context_, atlas.Target());
    context_->SetViewport(Viewport{0, 0, atlas.atlasSize, atlas.atlasSize, 0.0f, 1.0f});
    context_->SetScissor(false, 0, 0, 0, 0);
    context_->ApplyDepthStencilState(DepthStencilState());
    context_->ClearDepthStencil(0, kClearListDepth, 0.0f);
    frame();
    EXPECT_FALSE(view_->shadowReuse);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(atlas.passes[k]->active) << "cascade " << k;
    BindRenderTarget(*context_, atlas.Target());
    const int half = atlas.atlasSize / 2;
    const int texels[][2] = {{0, 0}, {half - 1, half - 1}, {half, half}, {atlas.atlasSize - 1, 3}};
    for (const auto& t : texels) {
        float depth = -1.0f;
        glReadPixels(t[0], t[1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_EQ(depth, 1.0f) << t[0] << ", " << t[1];
    }
    view_->RemoveDrawable(&terrain);
}

TEST_F(ShadowCascadesTest, SwitchingTheQualityRebuildsTheAtlasWithoutError) {
    features().Enable(28);
    for (int32_t q : {3, 0, 2, -1, 3, 1}) {
        shadows().SetQuality(q);
        ASSERT_TRUE(shadows().atlas->HasTarget()) << q;
    }
    EXPECT_EQ(shadows().atlas->atlasSize, 2048);
    EXPECT_TRUE(GlErrorLog().empty());
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// A cascade reads the shared shadow block only while both its switches, the
// global sharing switch and its ready flag are set and the shared block was
// filled within the last ten frames; otherwise its own block.
TEST(ShadowBlockChoiceTest, TheSharedBlockOnlyWhenEverySwitchIsOnAndItIsFresh) {
    SunlightShadowsData own, shared;
    struct Case {
        const char* what;
        bool enabled0, enabled1, sharing, ready;
        int32_t frame, stamp;
        bool sharedExpected;
    };
    const Case cases[] = {
        {"all on, stamped this frame", true, true, true, true, 100, 100, true},
        {"stamped nine frames ago", true, true, true, true, 100, 91, true},
        {"stamped ten frames ago", true, true, true, true, 100, 90, false},
        {"first switch off", false, true, true, true, 100, 100, false},
        {"second switch off", true, false, true, true, 100, 100, false},
        {"sharing off", true, true, false, true, 100, 100, false},
        {"not ready", true, true, true, false, 100, 100, false},
        {"early frames, stamp 0", true, true, true, true, 5, 0, true},
    };
    ShadowCascadePass pass(0, nullptr);
    pass.ownShadowBlock = &own;
    for (const Case& c : cases) {
        pass.shareEnabled[0] = c.enabled0;
        pass.shareEnabled[1] = c.enabled1;
        pass.shareReady = c.ready;
        ShadowCascadePass::shadowSharing = c.sharing;
        const SharedShadowBlock block{&shared, c.stamp};
        EXPECT_EQ(pass.SelectShadowBlock(block, c.frame), c.sharedExpected ? &shared : &own) << c.what;
    }
    ShadowCascadePass::shadowSharing = false;
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The direction to the sun turned into the view that looks along +x: what
// lies ahead is +z there (the view looks down +z), up stays up, and a
// longer vector comes out unit length with w 0.
TEST(ShadowBufferSunDirectionTest, TurnsWithTheViewAndComesOutUnitLength) {
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0, 0, 0}, Vec3f{100, 0, 0}, Vec3f{0, 1, 0}, 0.0f);
    struct Case {
        const char* what;
        float world[3];
        float expected[3];
    };
    const Case cases[] = {
        {"ahead", {1, 0, 0}, {0, 0, 1}},
        {"up", {0, 1, 0}, {0, 1, 0}},
        {"ahead and up, longer", {3, 3, 0}, {0, 0.70710678f, 0.70710678f}},
    };
    for (const Case& c : cases) {
        float out[4] = {9, 9, 9, 9};
        ShadowBufferPass::ViewSpaceSunDirection(c.world, view, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << c.what << " " << i;
        EXPECT_EQ(out[3], 0.0f) << c.what;
    }
}

}  // namespace
}  // namespace kel::test
