// The main colour pass's volumetric fog on llvmpipe: when it is skipped, how
// its targets follow the scene target and the half-resolution switch, and the
// half-resolution ray march's terms over a depth image of two distances read
// back against the same march worked out here.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "gl/render_state_presets.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/passes/main_colour_pass.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/view_uniform_blocks.h"
#include "shader/volumetric_scattering_effect.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

// Draws the fog step of the main colour pass over a scene whose left and right halves lie at two
// known depths, then inspects the fog handler's targets, programs and pixels. The fixture installs
// the presets and shader caches, switches on the features the fog needs, fixes the sun, the fog
// parameters and the camera, and takes a scene target from the renderer's pool. A test usually
// calls FillDepth and then DrawFog, since the fog reads the depth that FillDepth leaves. The
// projection, the sun direction and the density are repeated in the expected values, so a change
// to one has to be made in both places.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Shared by DepthOf and the projection built in SetUp, which have to describe the same mapping.
constexpr float kNear = 10.0f;
constexpr float kFar = 10000.0f;

// The depth-buffer value of a view depth under the fixture's projection.
float DepthOf(float z) {
    // Here a is about 1.002 and b about -20.02. A depth of 10 gives a + b / z = -1 and so 0, 10000
    // gives 1, and the two depths used below, 500 and 4000, come out near 0.981 and 0.9985. z must
    // not be 0.
    const float a = (kFar + kNear) / (kFar - kNear), b = -2.0f * kFar * kNear / (kFar - kNear);
    return 0.5f * (a + b / z) + 0.5f;
}

// m * v for a matrix stored column by column, as the shaders read it.
void Transform(const Matrix4& m, const double v[4], double out[4]) {
    // Element (row i, column j) is m[j * 4 + i]. There is no division by w, which is left to the
    // caller, and `out` must not be the same array as `v`, because `v` is still read after out[0]
    // is written.
    for (int i = 0; i < 4; ++i) {
        out[i] = 0.0;
        for (int j = 0; j < 4; ++j) out[i] += static_cast<double>(m.m[j * 4 + i]) * v[j];
    }
}

// Adds to the shared renderer fixture what the fog needs: the global presets and caches, the
// enabled features and a scene. What is installed globally here is taken out again in TearDown.
class VolumetricFogPassTest : public RendererFixture {
protected:
    void SetUp() override {
        presets_ = std::make_unique<RenderStatePresets>();
        // Filled before the context and renderer are opened, and emptied in TearDown after both
        // are gone.
        RenderStatePresets::Slot() = presets_.get();
        ASSERT_NO_FATAL_FAILURE(Open(kWidth, kHeight));
        vertexShaders_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentShaders_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        // The shader and program caches are in place before the features are enabled, because the
        // fog is expected to have its programs as soon as its bit is on.
        ShaderObjectCache::SetInstances(vertexShaders_.get(), fragmentShaders_.get());
        programs_ = std::make_unique<ProgramCache>();
        // Keeps the cache that was installed before, so that TearDown can put it back.
        previous_ = ProgramCache::Install(programs_.get());
        RenderFeatureSet& f = renderer_->features;
        for (int bit : {kFeatureSunlightDirectLighting, kFeatureSunlightShadows, kFeatureViewportLookupScale,
                        kFeatureVolumetricScattering})
            f.Enable(bit);
        ASSERT_TRUE(f.Enabled(kFeatureVolumetricScattering));
        ASSERT_TRUE(Fog().HasPrograms());
        Sunlight& sun = f.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting);
        // Already of unit length, 0.36 + 0.64 = 1, so the march test can take a dot product with
        // it and divide by the ray's length alone.
        const float toSun[3] = {0.0f, 0.6f, 0.8f};
        std::copy(toSun, toSun + 3, sun.data.invSunDirection);
        // Changing `data` alters the CPU side; the upload is what lets the shaders see the new
        // direction.
        sun.Upload();
        // Zero cascade depths: every point of the air is outside the shadows.
        SunlightShadows& shadows = f.HandlerAs<SunlightShadows>(kFeatureSunlightShadows);
        shadows.Upload();
        shadows.UploadViewTransform();
        VolumetricFogEffect& fog = Fog();
        // The first value is the density the tests switch between 0 and 100. The march test works
        // with the same 100 in its sigma, so the two have to change together.
        const float values[8] = {100.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
        for (int i = 0; i < 8; ++i) fog.parameters[i] = FloatTween::Holding(values[i]);
        scene_ = Scene(kWidth, kHeight);
        RenderList::Reset(list_);
        Matrix4 view;
        // The eye is at (0, 100, 0) looking along +z, which the march test repeats as `eye`.
        BuildLookAtMatrix(view, Vec3f{0, 100, 0}, Vec3f{0, 100, 1000}, Vec3f{0, 1, 0}, 0.0f);
        Matrix4 projection = Matrix4::Zero;
        // 48 / 64 = 0.75 narrows x by the window's shape, so one unit of y and one of x cover the
        // same number of pixels.
        projection.m[0] = static_cast<float>(kHeight) / static_cast<float>(kWidth);
        projection.m[5] = 1.0f;
        projection.m[10] = (kFar + kNear) / (kFar - kNear);
        // Puts the view depth into w, so that dividing by w gives the a + b / z of DepthOf;
        // elements 10 and 14 are that a and b.
        projection.m[11] = 1.0f;
        projection.m[14] = -2.0f * kFar * kNear / (kFar - kNear);
        ViewProjection::Set(list_.camera, view, projection);
    }
    void TearDown() override {
        // Checked first, while the errors gathered during the test are still at hand and before
        // the clean-up can add its own.
        if (context_) FailOnGlErrors(GlErrorLog());
        StopWatchingGlErrors();
        // The scene came from the renderer's pool, so it is handed back before the renderer goes.
        // The renderer in turn goes before the caches that served its programs.
        scene_.Reset();
        renderer_.reset();
        // The global pointer is moved off this cache before the cache is destroyed, so it never
        // points at a dead object; the shader caches and presets below follow the same rule.
        ProgramCache::Install(previous_);
        programs_.reset();
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentShaders_.reset();
        vertexShaders_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
        RenderStatePresets::Slot() = nullptr;
        presets_.reset();
    }

    VolumetricFogEffect& Fog() {
        return renderer_->features.HandlerAs<VolumetricFogEffect>(kFeatureVolumetricScattering);
    }
    SharedRef<RenderTarget> Scene(uint32_t w, uint32_t h, uint32_t samples = 1) {
        TextureDesc colour;
        colour.width = w;
        colour.height = h;
        colour.samples = samples;
        colour.format = TextureFormat::RGBA16F;
        // Copied from the colour description so that size and sample count agree, as attachments
        // of one framebuffer have to.
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH32;
        SharedRef<RenderTarget> t;
        renderer_->targetPool->Acquire(t, "Scene", GL_TEXTURE_2D, colour, 1, depth, kRenderTargetPersistent);
        EXPECT_TRUE(t);
        return t;
    }
    // The left half of the scene at view depth `left`, the right half at `right`.
    void FillDepth(float left, float right) {
        BindRenderTarget(*context_, scene_.Get());
        // Clears obey the depth write mask, so the default state is applied in case an earlier
        // draw left writes off.
        context_->ApplyDepthStencilState(DepthStencilState());
        const int32_t w = static_cast<int32_t>(scene_->depthTexture->desc.width);
        const int32_t h = static_cast<int32_t>(scene_->depthTexture->desc.height);
        const float black[4] = {0, 0, 0, 1};
        // The clears are cut in two by the scissor. With an odd width the right half gets the
        // spare column: 31 splits into 15 and 16.
        context_->SetScissor(true, 0, 0, w / 2, h);
        context_->ClearColour(black);
        context_->ClearDepthStencil(0, kClearDepth, DepthOf(left));
        context_->SetScissor(true, w / 2, 0, w - w / 2, h);
        context_->ClearColour(black);
        context_->ClearDepthStencil(0, kClearDepth, DepthOf(right));
        // Switched off again, or the fog drawn next would be confined to the right half.
        context_->SetScissor(false, 0, 0, w, h);
    }
    void DrawFog() {
        BindRenderTarget(*context_, scene_.Get());
        const Texture* colour = scene_->colourTextures[0];
        // The lookup scale follows the scene's present size, because tests swap in scenes of other
        // sizes between draws.
        renderer_->features.HandlerAs<ViewportLookupScale>(kFeatureViewportLookupScale)
            .SetSize(static_cast<float>(colour->desc.width), static_cast<float>(colour->desc.height));
        renderer_->passes->mainColour.DrawVolumetricFog(*renderer_, renderer_->features, list_, *context_);
    }
    static uint32_t WidthOf(const SharedRef<RenderTarget>& t) {
        // Answers 0 for an absent target, and falls back to the depth texture for a target that
        // has no colour.
        if (!t) return 0;
        const Texture* tex = t->colourTextures.Empty() ? t->depthTexture : t->colourTextures[0];
        return tex != nullptr ? tex->desc.width : 0;
    }

    std::unique_ptr<RenderStatePresets> presets_;
    std::unique_ptr<ShaderObjectCache> vertexShaders_;
    std::unique_ptr<ShaderObjectCache> fragmentShaders_;
    std::unique_ptr<ProgramCache> programs_;
    ProgramCache* previous_ = nullptr;
    SharedRef<RenderTarget> scene_;
    RenderList list_;
};

TEST_F(VolumetricFogPassTest, NoFogStepRunsWhileTheSunItsShadowsOrTheDensityAreOff) {
    struct Case {
        const char* name;
        int bitOff;
        float density;
    };
    const Case cases[] = {{"sunlight off", kFeatureSunlightDirectLighting, 100.0f},
                          {"sun shadows off", kFeatureSunlightShadows, 100.0f},
                          {"first ramp at 0", -1, 0.0f}};
    for (const Case& c : cases) {
        VolumetricFogEffect& fog = Fog();
        // Drops the targets of any earlier draw, so one found after DrawFog must have been made by
        // this row's draw.
        fog.ReleaseTargets();
        if (c.bitOff >= 0) renderer_->features.SetFeature(c.bitOff, false);
        fog.parameters[0] = FloatTween::Holding(c.density);
        FillDepth(500.0f, 4000.0f);
        DrawFog();
        EXPECT_FALSE(fog.resolved) << c.name;
        EXPECT_FALSE(fog.halfResDepth) << c.name;
        EXPECT_FALSE(fog.halfResVolumetrics[0]) << c.name;
        EXPECT_FALSE(fog.halfResVolumetrics[1]) << c.name;
        // Puts the feature and the density back, so that each row has just one thing switched off.
        if (c.bitOff >= 0) renderer_->features.SetFeature(c.bitOff, true);
        fog.parameters[0] = FloatTween::Holding(100.0f);
    }
    // And with everything on the targets are made.
    DrawFog();
    EXPECT_TRUE(Fog().resolved);
    EXPECT_TRUE(Fog().halfResDepth);
}

TEST_F(VolumetricFogPassTest, SwitchingHalfResolutionOffGivesItsTargetsBackOnTheNextFrame) {
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    VolumetricFogEffect& fog = Fog();
    ASSERT_TRUE(fog.halfResDepth);
    ASSERT_TRUE(fog.halfResVolumetrics[0]);
    ASSERT_TRUE(fog.halfResVolumetrics[1]);
    EXPECT_EQ(WidthOf(fog.halfResDepth), static_cast<uint32_t>(kWidth / 2));
    // Takes effect at the next draw; until then the half-size targets stay allocated, as the check
    // below expects.
    fog.SetHalfResolution(false);
    EXPECT_TRUE(fog.halfResDepth) << "kept until the next frame";
    DrawFog();
    EXPECT_FALSE(fog.halfResDepth);
    EXPECT_FALSE(fog.halfResVolumetrics[0]);
    EXPECT_FALSE(fog.halfResVolumetrics[1]);
    EXPECT_TRUE(fog.resolved);
    EXPECT_TRUE(fog.HasPrograms());
    // The full-resolution march lays the fog over the scene itself: the far
    // half, cleared to black, takes more of the lit fog than the near one.
    Sunlight& sun = renderer_->features.HandlerAs<Sunlight>(kFeatureSunlightDirectLighting);
    // Sun and fog colour are both made white, so that the march has light to add and the red
    // channel alone is enough to compare.
    const float white[3] = {1.0f, 1.0f, 1.0f};
    std::copy(white, white + 3, sun.data.sunColour);
    sun.Upload();
    fog.litColour = Vec3Transition{0, {1.0f, 1.0f, 1.0f}, 0, {1.0f, 1.0f, 1.0f}};
    // The draw above already laid fog over the scene, so it is cleared to black again before
    // measuring.
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    float near[4] = {}, far[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene_->framebuffer);
    // Column 8 lies in the near half and column 64 - 8 = 56 in the far one, at nearly mirrored
    // angles to the view axis.
    glReadPixels(8, 20, 1, 1, GL_RGBA, GL_FLOAT, near);
    glReadPixels(kWidth - 8, 20, 1, 1, GL_RGBA, GL_FLOAT, far);
    // The read binding was changed behind the state cache's back; this binds again what the cache
    // believes is bound, for reading and drawing alike.
    glBindFramebuffer(GL_FRAMEBUFFER, context_->stateCache->currentFramebuffer);
    EXPECT_GT(near[0], 0.0f);
    // The far path is eight times as long, 4000 against 500. Light lost on the way keeps the gain
    // below that, so a factor of 2 is a loose bound.
    EXPECT_GT(far[0], 2.0f * near[0]) << near[0] << " " << far[0];
}

TEST_F(VolumetricFogPassTest, ANewSceneSizeMakesResolvedAgainBeforeItIsUsed) {
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    ASSERT_EQ(WidthOf(Fog().resolved), static_cast<uint32_t>(kWidth));
    // Used for its address alone, to tell whether the next draw kept the same target.
    const RenderTarget* first = Fog().resolved.Get();
    // The same size again keeps it.
    DrawFog();
    EXPECT_EQ(Fog().resolved.Get(), first);
    // An odd width halves to (width - 1) / 2.
    scene_ = Scene(31, 24);
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    EXPECT_EQ(WidthOf(Fog().resolved), 31u);
    ASSERT_TRUE(Fog().resolved->depthTexture);
    EXPECT_EQ(Fog().resolved->depthTexture->desc.height, 24u);
    EXPECT_EQ(WidthOf(Fog().halfResDepth), 15u);
    EXPECT_EQ(WidthOf(Fog().halfResVolumetrics[0]), 15u);
}

TEST_F(VolumetricFogPassTest, TheHalfResolutionMarchGathersMoreFogWithDistanceAsWorkedOutHere) {
    VolumetricFogEffect& fog = Fog();
    // Without the blur, the terms read back are those of the march itself, not mixed with
    // neighbours across the edge between the two depths.
    fog.bilateralBlur = false;
    // Has to match the 8 steps of the loop in `expected`.
    fog.sampleCount = 8;
    const float nearZ = 500.0f, farZ = 4000.0f;
    FillDepth(nearZ, farZ);
    DrawFog();
    ASSERT_TRUE(fog.halfResVolumetrics[0]);
    const int hw = kWidth / 2, hh = kHeight / 2;
    std::vector<float> terms(static_cast<size_t>(hw * hh * 4));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fog.halfResVolumetrics[0]->framebuffer);
    glReadPixels(0, 0, hw, hh, GL_RGBA, GL_FLOAT, terms.data());
    glBindFramebuffer(GL_FRAMEBUFFER, context_->stateCache->currentFramebuffer);

    // Takes clip space back to world space, so that the expected ray starts from the same camera
    // the shader was given.
    Matrix4 inverse = list_.camera.viewProjection;
    Matrix4Invert(inverse);
    const double sigma = 1e-6 * 100.0;  // both scattering and extinction
    const double g = 0.8;
    const double toSun[3] = {0.0, 0.6, 0.8};
    const double eye[3] = {0.0, 100.0, 0.0};
    auto expected = [&](int x, int y, double out[3]) {
        // The half-size image is 32 wide, so columns 0 to 15 see the near depth and 16 to 31 the
        // far one.
        const double z = x < hw / 2 ? nearZ : farZ;
        // The 0.5 aims at the pixel's centre: column 2 gives 2.5 / 32 * 2 - 1 = -0.84375.
        const double ndc[4] = {(x + 0.5) / hw * 2.0 - 1.0, (y + 0.5) / hh * 2.0 - 1.0, DepthOf(float(z)) * 2.0 - 1.0,
                               1.0};
        double world[4];
        Transform(inverse, ndc, world);
        double ray[3], length = 0.0;
        for (int i = 0; i < 3; ++i) {
            // Dividing by w undoes the perspective, and taking off the eye leaves the vector from
            // the camera to the surface.
            ray[i] = world[i] / world[3] - eye[i];
            length += ray[i] * ray[i];
        }
        length = std::sqrt(length);
        // Evenly thick air: where the dither moves a sample changes nothing.
        const double step = length / 8.0;
        double depth = 0.0, sum = 0.0;
        for (int i = 0; i < 8; ++i) {
            const double segment = sigma * step;
            // Each of the 8 samples is dimmed by the fog in front of it plus half of its own
            // segment. Straight ahead at 4000 the step is 500, a segment is 1e-4 * 500 = 0.05, and
            // the total depth is 0.4, which lets exp(-0.4) = 0.67 through.
            sum += std::exp(-(depth + 0.5 * segment));
            depth += segment;
        }
        const double cosine = (ray[0] * toSun[0] + ray[1] * toSun[1] + ray[2] * toSun[2]) / length;
        // The Henyey-Greenstein phase function. With g = 0.8 it is strongly forward: about 3.58
        // looking straight at the sun and about 0.005 looking away from it.
        const double phase = (1 - g * g) / (4 * M_PI * std::pow(1 + g * g - 2 * g * cosine, 1.5));
        // The three terms are sunlight scattered towards the eye, the same sum without the phase,
        // and the share of the background that still gets through.
        out[0] = sum * sigma * step * phase;
        out[1] = sum * sigma * step;
        out[2] = std::exp(-depth);
    };
    const int pixels[][2] = {{2, 3}, {5, 8}, {7, 20}, {20, 3}, {27, 11}, {30, 22}};
    double nearAmbient = 0.0, farAmbient = 0.0;
    for (const auto& p : pixels) {
        double want[3];
        expected(p[0], p[1], want);
        // Four floats per pixel, row by row: pixel {5, 8} starts at (8 * 32 + 5) * 4 = 1044.
        const float* got = &terms[static_cast<size_t>((p[1] * hw + p[0]) * 4)];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], want[c], 3e-3 * want[c] + 1e-6)
                << "pixel " << p[0] << "," << p[1] << " term " << c;
        (p[0] < hw / 2 ? nearAmbient : farAmbient) = got[1];
    }
    // Each variable keeps the last pixel of its half, {7, 20} and {30, 22}. Their rays are about
    // 708 and 7180 long and gather about 0.068 and 0.51, well beyond the factor of 4.
    EXPECT_GT(farAmbient, 4.0 * nearAmbient);
}

TEST_F(VolumetricFogPassTest, AMultisampledSceneRefitsTheProgramsToItsDepth) {
    scene_ = Scene(kWidth, kHeight, 4);
    // Stops here if the pool gave fewer samples than asked for, since the checks below would then
    // mean nothing.
    ASSERT_EQ(scene_->colourTextures[0]->desc.samples, 4u);
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    VolumetricFogEffect& fog = Fog();
    ASSERT_TRUE(fog.resolved);
    // The resolved target's depth keeps the scene's four samples, so the programs that read it
    // have to be fitted for multisampled depth.
    EXPECT_EQ(fog.resolved->depthTexture->desc.samples, 4u);
    EXPECT_TRUE(fog.multisampled);
    EXPECT_TRUE(fog.programs.msaa);
    ASSERT_TRUE(fog.HasPrograms());
    EXPECT_TRUE(fog.programs.depthDownsample->IsReady()) << fog.programs.depthDownsample->failureLog.CStr();
    EXPECT_TRUE(fog.programs.bilateralUpsample->IsReady()) << fog.programs.bilateralUpsample->failureLog.CStr();
    // Back to one sample: fitted again.
    scene_ = Scene(kWidth, kHeight);
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    EXPECT_FALSE(fog.multisampled);
    EXPECT_FALSE(fog.programs.msaa);
    EXPECT_EQ(fog.resolved->depthTexture->desc.samples, 1u);
}

// The march's shadow filter follows the sun's shadow quality: the handler's
// level picks the cascades' variant, and the march is rebuilt with it.
TEST_F(VolumetricFogPassTest, TheMarchFiltersTheShadowsAtTheSunsShadowQuality) {
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    VolumetricFogEffect& fog = Fog();
    EXPECT_EQ(fog.programs.shadowQuality, -1) << "no level applied yet: the low filter";
    // Ends on 0, so the lowest level is also tested as a change down from 3 and not just as the
    // state before any level was set.
    for (const int32_t quality : {2, 3, 0}) {
        // Changes the shadow handler alone; the fog has to pick the new level up by itself during
        // the next draw.
        renderer_->features.SetHandlerLevel(kFeatureSunlightShadows, quality);
        FillDepth(500.0f, 4000.0f);
        DrawFog();
        EXPECT_EQ(fog.programs.shadowQuality, quality);
        ASSERT_TRUE(fog.programs.scattering);
        const SharedRef<ShaderProgram> expected =
            VolumetricScatteringEffect::BuildScatteringProgram(false, 4, true, quality);
        // Compares addresses: asking for the same variant again is expected to give the very
        // program the fog holds, not an equal copy.
        EXPECT_EQ(fog.programs.scattering.Get(), expected.Get()) << "quality " << quality;
        const String text = VolumetricScatteringEffect::ScatteringFragmentText(false, 4, true, quality);
        // Indexed by the level, so 2 looks for the HIGH name, 3 for ULTRA and 0 for LOW.
        const char* variant[4] = {"SUNLIGHT_SHADOWS_QUALITY_LOW", "SUNLIGHT_SHADOWS_QUALITY_MED",
                                  "SUNLIGHT_SHADOWS_QUALITY_HIGH", "SUNLIGHT_SHADOWS_QUALITY_ULTRA"};
        EXPECT_NE(std::string_view(text.CStr()).find(variant[quality]), std::string_view::npos) << quality;
        EXPECT_TRUE(fog.programs.scattering->IsReady()) << fog.programs.scattering->failureLog.CStr();
    }
}

TEST_F(VolumetricFogPassTest, ALostContextTakesEverythingAndANewOneMakesItAgain) {
    FillDepth(500.0f, 4000.0f);
    DrawFog();
    VolumetricFogEffect& fog = Fog();
    ASSERT_TRUE(fog.resolved);
    // Acts out the loss by calling the handler directly; the GL context itself stays alive
    // throughout.
    fog.Destroy();
    EXPECT_FALSE(fog.HasPrograms());
    EXPECT_FALSE(fog.programs.ditherTexture);
    EXPECT_FALSE(fog.resolved);
    EXPECT_FALSE(fog.halfResDepth);
    // What the renderer runs on every initialised bit after a new context.
    EXPECT_TRUE(fog.Create());
    EXPECT_TRUE(fog.HasPrograms());
    // Create brings back the programs, while the targets are made by the next draw, as on a first
    // frame.
    DrawFog();
    EXPECT_TRUE(fog.resolved);
}

}  // namespace
}  // namespace kel::test
