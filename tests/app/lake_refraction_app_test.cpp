// The lake through the application with the graphics settings' top
// reflections level: the main colour pass copies the opaque scene into the
// refraction map before the water goes down, and the water, drawn with its
// refracting program, shows the bed through it; the world view draws the
// lake from the caustics camera twice, counting the sun's refracted rays and
// turning them into light, which the lake's bed takes. Each map is read back
// against values worked out here, and the golden screenshot made on this
// Mesa shows the whole (MYR_UPDATE_GOLDEN=1 remakes it).
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/lake_app_fixture.h"
#include "asset/golden_image.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/passes/render_pass.h"
#include "render/refraction_map.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/world_view.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kSunlightShadows = 28;
constexpr int kCausticsCompute = 39;
constexpr int kCausticsStencil = 40;

int64_t PixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
        if (d > tolerance) ++n;
    }
    return n;
}

// A half float's value.
float HalfToFloat(uint16_t h) {
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    if (exponent == 31) return sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

class LakeRefractionApp : public test::LakeWorld {
protected:
    RenderFeatureSet& Features() const { return *Scene()->renderer->featureSet; }
    CausticsEffect& Caustics() const { return Features().HandlerAs<CausticsEffect>(kFeatureCaustics); }
    RefractionBinding& Refraction() const {
        return Features().HandlerAs<RefractionBinding>(kFeatureRefraction);
    }
    // What the reflections setting's level 3 switches: the reflection and
    // refraction views and the caustics, with their handlers' levels.
    void TopReflections() {
        RenderFeatureSet& f = Features();
        f.Enable(kFeatureReflection);
        f.Enable(kFeatureRefraction);
        f.Enable(kFeatureCaustics);
        ASSERT_TRUE(f.Enabled(kFeatureReflection));
        ASSERT_TRUE(f.Enabled(kFeatureRefraction)) << "llvmpipe has depth textures and texture arrays";
        ASSERT_TRUE(f.Enabled(kFeatureCaustics)) << "llvmpipe has image load and store";
        f.SetHandlerLevel(kFeatureReflection, 1);
        f.SetHandlerLevel(kFeatureCaustics, 1);
        auto& reflection = f.HandlerAs<ReflectionBinding>(kFeatureReflection);
        if (!reflection.target) reflection.SetQuality(1);
        ASSERT_TRUE(reflection.target);
        ASSERT_TRUE(Caustics().HasTargets()) << "the caustics handler's level makes its three targets";
    }
    void FaceTheLake() {
        ASSERT_NO_FATAL_FAILURE(Turn(SDLK_LEFT, 16));
        ASSERT_NO_FATAL_FAILURE(SettleCamera());
        ASSERT_TRUE(Scene()->worldView.waterInView);
    }
    static std::vector<uint32_t> ReadCounts(const RenderTarget& t, int side) {
        std::vector<uint32_t> counts(size_t(side) * side, 0);
        glGetTextureImage(t.colourTextures[0]->Name(), 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                          static_cast<GLsizei>(counts.size() * 4), counts.data());
        return counts;
    }
    static std::vector<float> ReadLight(const RenderTarget& t, int side) {
        std::vector<uint16_t> halves(size_t(side) * side, 0);
        glGetTextureImage(t.colourTextures[0]->Name(), 0, GL_RED, GL_HALF_FLOAT,
                          static_cast<GLsizei>(halves.size() * 2), halves.data());
        std::vector<float> light(halves.size());
        for (size_t i = 0; i < halves.size(); ++i) light[i] = HalfToFloat(halves[i]);
        return light;
    }
};

TEST_F(LakeRefractionApp, TheCausticsRunsCountTheSunsRaysAndTurnThemIntoLight) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    RedrawAtFixedClock();
    const WorldView& view = Scene()->worldView;
    // The two runs in order: the count run once, the light run with its
    // pass twice.
    std::vector<std::vector<int32_t>> caustics;
    for (const WorldViewRun& run : view.lastRuns)
        if (std::find(run.passes.begin(), run.passes.end(), 6) != run.passes.end())
            caustics.push_back(run.passes);
    ASSERT_EQ(caustics.size(), 2u);
    EXPECT_EQ(caustics[0], (std::vector<int32_t>{6}));
    EXPECT_EQ(caustics[1], (std::vector<int32_t>{6, 6}));
    // The camera straight above the water ahead of the eye.
    const CausticsEffect& c = Caustics();
    EXPECT_EQ(c.planeHeight, static_cast<float>(view.waterHeight));
    EXPECT_NEAR(c.camera.eye.y, static_cast<float>(view.waterHeight) + 10000.0f, 0.5f);
    EXPECT_EQ(c.causticsMap.name, c.floatTarget->colourTextures[0]->Name())
        << "the lit surfaces read the light";

    const int s = c.sizes[0];
    ASSERT_EQ(c.sizes[1], 2 * s);
    const std::vector<uint32_t> counts = ReadCounts(*c.integerTarget, s);
    const std::vector<float> light = ReadLight(*c.floatTarget, s);
    // Every texel the lake covers turns its count into light at a quarter a
    // ray (four fragments of the compute run a texel); the rest stays dark.
    uint64_t rays = 0;
    int64_t lit = 0, wrong = 0, brighter = 0, dimmer = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        rays += counts[i];
        if (light[i] == 0.0f) continue;
        ++lit;
        const float expected = static_cast<float>(counts[i]) * 0.25f;
        if (std::abs(light[i] - expected) > 1e-3f * std::max(1.0f, expected)) ++wrong;
        if (expected > 1.0f) ++brighter;
        if (expected < 1.0f) ++dimmer;
    }
    EXPECT_GT(lit, 10000) << "the lake seen from above";
    EXPECT_EQ(wrong, 0) << "the light is the count over the rays a calm surface sends";
    EXPECT_GT(rays, uint64_t(4 * lit) * 9 / 10) << "nearly every ray meets the plane within the map";
    EXPECT_GT(brighter, lit / 20) << "the ripples gather the light";
    EXPECT_GT(dimmer, lit / 20) << "and spread it";
}

TEST_F(LakeRefractionApp, TheLakeDrawsThroughItsRefractingProgramAndTheCausticsThroughTheirs) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    RedrawAtFixedClock();
    WaterBodyDrawable& body = *Square()->waterBodies->entities[0]->drawable;
    ASSERT_TRUE(Features().Enabled(kCausticsCompute)) << "the world keeps the count variant's bit on";
    // Which variant each pass drew with, and that the main draw's program
    // reads the maps it was told it may.
    const ProgramRequest& drawn = body.programs.requests[kPassMainColour];
    ASSERT_TRUE(drawn.Prepared());
    EXPECT_TRUE(drawn.effective.Has(kFeatureRefraction));
    EXPECT_FALSE(drawn.effective.Has(kCausticsCompute)) << "the main draw is no count run";
    EXPECT_FALSE(drawn.effective.Has(kCausticsStencil));
    // The sun lights the water through its shadows, at the world's shadow quality.
    ASSERT_TRUE(Features().Enabled(kSunlightShadows));
    EXPECT_TRUE(drawn.effective.Has(kSunlightShadows)) << "the water is shadowed as the ground is";
    for (int32_t quality = 30; quality <= 33; ++quality)
        EXPECT_EQ(drawn.effective.Has(quality), Features().Enabled(quality)) << "quality bit " << quality;
    const ProgramRequest& count = body.programs.requests[kPassCaustics];
    EXPECT_TRUE(count.effective.Has(kCausticsCompute));
    EXPECT_FALSE(count.effective.Has(kCausticsStencil));
    EXPECT_TRUE(body.causticsLight.effective.Has(kCausticsStencil));
    EXPECT_NE(count.entry.Get(), drawn.entry.Get());
    EXPECT_NE(count.entry.Get(), body.causticsLight.entry.Get());
    const GLuint program = drawn.entry->program.programName;
    const GLint flags = glGetUniformLocation(program, "uWaterFeatureFlags");
    ASSERT_GE(flags, 0) << "the refracting program reads its flags";
    float value[4] = {0, 0, 0, 0};
    glGetUniformfv(program, flags, value);
    for (float v : value) EXPECT_EQ(v, 1.0f) << "the main draw may read both maps";
    EXPECT_GE(glGetUniformLocation(program, "uRefractionMap"), 0);
}

TEST_F(LakeRefractionApp, TheRefractionMapIsTheSceneBeforeTheWater) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The map is read against the scene target at the window's size.
    KeepFullSize();
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    // With the lake's body out of the view the scene target keeps what was
    // copied: the map is its half-size image, colour the mean of each 2 x 2
    // block and depth the farthest.
    WaterBodyDrawable& body = *Square()->waterBodies->entities[0]->drawable;
    body.viewMask = 0;
    RedrawAtFixedClock();
    body.viewMask = 0xFFFFFFFFu;
    const RefractionBinding& r = Refraction();
    ASSERT_TRUE(r.target);
    const RenderTarget& scene = *Scene()->renderer->forwardLighting;
    const Texture& sceneColour = *scene.colourTextures[0];
    const int w = static_cast<int>(sceneColour.desc.width), h = static_cast<int>(sceneColour.desc.height);
    const Texture& copy = *r.target->colourTextures[0];
    ASSERT_EQ(copy.target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    ASSERT_EQ(int(copy.desc.width), w / 2);
    ASSERT_EQ(int(copy.desc.height), h / 2);
    EXPECT_FLOAT_EQ(r.lookupScale[0], 1.0f) << "the view is the whole scene target";
    std::vector<uint8_t> full(size_t(w) * h * 4), half(size_t(w / 2) * (h / 2) * 4);
    glGetTextureImage(sceneColour.Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(full.size()), full.data());
    glGetTextureImage(copy.Name(), 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(half.size()), half.data());
    ASSERT_NE(scene.depthTexture, nullptr);
    ASSERT_NE(r.target->depthTexture, nullptr);
    std::vector<float> fullDepth(size_t(w) * h), halfDepth(size_t(w / 2) * (h / 2));
    glGetTextureImage(scene.depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      GLsizei(fullDepth.size() * 4), fullDepth.data());
    glGetTextureImage(r.target->depthTexture->Name(), 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                      GLsizei(halfDepth.size() * 4), halfDepth.data());
    int64_t colourOff = 0, depthOff = 0, drawn = 0;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            float farthest = 0.0f;
            int sum[3] = {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const size_t at = size_t(2 * y + dy) * w + size_t(2 * x + dx);
                    farthest = std::max(farthest, fullDepth[at]);
                    for (int k = 0; k < 3; ++k) sum[k] += full[at * 4 + k];
                }
            const size_t at = size_t(y) * (w / 2) + size_t(x);
            for (int k = 0; k < 3; ++k)
                if (std::abs(half[at * 4 + k] - sum[k] / 4.0) > 3.0) {
                    ++colourOff;
                    break;
                }
            if (std::abs(halfDepth[at] - farthest) > 3.0f / 65535.0f) ++depthOff;
            if (farthest < 1.0f) ++drawn;
        }
    const int64_t texels = int64_t{w / 2} * (h / 2);
    EXPECT_GT(drawn, texels / 2) << "the ground fills most of the view";
    // What the pass draws after the copy (the smoke, the interface's
    // world-space parts) may stand over a few texels.
    EXPECT_LE(colourOff, texels / 200) << "colour: the scene's 2 x 2 means";
    EXPECT_LE(depthOff, texels / 200) << "depth: the farthest of each block";

    // With the translucent blur on, the map takes its blurred levels in the
    // blur's float format.
    Features().Enable(kFeatureTransblurency);
    ASSERT_TRUE(Features().Enabled(kFeatureTransblurency));
    RedrawAtFixedClock();
    ASSERT_TRUE(Refraction().target);
    const Texture& blurred = *Refraction().target->colourTextures[0];
    EXPECT_EQ(blurred.levelCount, kRefractionBlurLevels);
    EXPECT_EQ(blurred.desc.format, uint32_t(TextureFormat::RGB16F));
    Features().Disable(kFeatureTransblurency);
}

TEST_F(LakeRefractionApp, TheLakeShowsItsBedAndTheGatheredLightAsTheGoldenShows) {
    // Two tiles off the shore the lake's near bed lies where the caustics
    // map is drawn and the light has not faded yet.
    ASSERT_NO_FATAL_FAILURE(EnterWorld(6));
    ASSERT_NO_FATAL_FAILURE(TopReflections());
    ASSERT_NO_FATAL_FAILURE(FaceTheLake());
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("lake_refraction_1280x720.png",
                                                    "lake_refraction_actual.png", kWidth, kHeight));
    // The golden guards each map only if a frame without it is outside its
    // tolerance (more than 0.1 % of the pixels off by more than 2).
    const int64_t tolerated = int64_t{kWidth} * kHeight / 1000;
    RedrawAtFixedClock();
    const test::Rgba8Image on = test::ReadWindow(kWidth, kHeight);
    Features().Disable(kFeatureCaustics);
    RedrawAtFixedClock();
    const test::Rgba8Image noCaustics = test::ReadWindow(kWidth, kHeight);
    Features().Enable(kFeatureCaustics);
    Features().Disable(kFeatureRefraction);
    RedrawAtFixedClock();
    const test::Rgba8Image noRefraction = test::ReadWindow(kWidth, kHeight);
    Features().Disable(kFeatureCaustics);
    RedrawAtFixedClock();
    const test::Rgba8Image neither = test::ReadWindow(kWidth, kHeight);
    const int64_t caustics = PixelsApart(on, noCaustics, 2);
    const int64_t refraction = PixelsApart(on, noRefraction, 2);
    const int64_t both = PixelsApart(on, neither, 2);
    std::printf(
        "pixels apart: without caustics %lld, without refraction %lld, without both %lld (tolerated %lld)\n",
        static_cast<long long>(caustics), static_cast<long long>(refraction), static_cast<long long>(both),
        static_cast<long long>(tolerated));
    EXPECT_GT(caustics, 2 * tolerated) << "the bed's gathered light";
    EXPECT_GT(refraction, 2 * tolerated) << "the bed seen through the water";
    EXPECT_GT(both, 2 * tolerated);
    // Both back: the frame is the golden's again.
    Features().Enable(kFeatureRefraction);
    Features().Enable(kFeatureCaustics);
    RedrawAtFixedClock();
    EXPECT_LE(PixelsApart(on, test::ReadWindow(kWidth, kHeight), 2), tolerated);
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

}  // namespace
}  // namespace kel
