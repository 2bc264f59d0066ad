// The volumetric fog's dither texture and four programs on llvmpipe: the
// texture's bytes, the defines each program text gets, that every program
// links with and without multisampled depth, that a quality of -1 leaves no
// program and that building again hands back the cached programs.
#include "shader/volumetric_scattering_effect.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "gl/device/program_cache.h"
#include "gl/gl_program_fixture.h"
#include "gl/render_state_presets.h"

namespace kel {
namespace {

// A plain substring search, so a match anywhere in the text counts. Callers therefore carry the
// search string through to the line end or semicolon: "#define MSAA\n" doesn't match a line
// reading "#define MSAA;", and the two spellings have to be looked for separately.
bool Contains(const String& text, const char* what) {
    return std::string(text.CStr()).find(what) != std::string::npos;
}

// Publishes its own presets and program cache through their global hooks for the length of one
// test, so the effect builds against fresh state. DropPrograms undoes this in reverse order.
class VolumetricScatteringTest : public test::GlProgramTest {
protected:
    void SetUp() override {
        GlProgramTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the rest of the setup would still run.
        if (HasFatalFailure()) return;
        presets_ = std::make_unique<RenderStatePresets>();
        RenderStatePresets::Slot() = presets_.get();
        cache_ = std::make_unique<ProgramCache>();
        // Install hands back the cache that was in place before, kept so that teardown can put it
        // back.
        previous_ = ProgramCache::Install(cache_.get());
    }
    void DropPrograms() override {
        // The effect lets go of its resources while the cache and presets still exist. Each global
        // hook is then pointed elsewhere before the object behind it is destroyed, so neither is
        // left dangling.
        effect_.Release();
        ProgramCache::Install(previous_);
        cache_.reset();
        RenderStatePresets::Slot() = nullptr;
        presets_.reset();
    }
    static void ExpectReady(const SharedRef<ShaderProgram>& program, const char* what) {
        // The assertion returns from this helper alone, which keeps a null program from being
        // dereferenced below while the caller goes on to check its remaining programs.
        ASSERT_TRUE(program) << what;
        EXPECT_TRUE(program->IsReady()) << what << "\n" << program->failureLog.CStr();
    }

    // Declared first and so destroyed last, after the cache and presets; the explicit Release in
    // DropPrograms is what frees its resources ahead of them.
    VolumetricScatteringEffect effect_;
    std::unique_ptr<RenderStatePresets> presets_;
    std::unique_ptr<ProgramCache> cache_;
    // Not owned; only held to be reinstalled.
    ProgramCache* previous_ = nullptr;
};

TEST_F(VolumetricScatteringTest, TheDitherTextureHoldsTheBayerMatrixTimesSixteen) {
    ASSERT_TRUE(effect_.Create());
    ASSERT_TRUE(effect_.ditherTexture);
    const GLuint name = effect_.ditherTexture->Name();
    GLint w = 0, h = 0, internal = 0, filter = 0, wrapS = 0, wrapT = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    glGetTextureParameteriv(name, GL_TEXTURE_MAG_FILTER, &filter);
    glGetTextureParameteriv(name, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTextureParameteriv(name, GL_TEXTURE_WRAP_T, &wrapT);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(internal, GL_R8);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrapS, GL_REPEAT);
    EXPECT_EQ(wrapT, GL_REPEAT);
    uint8_t bytes[16] = {};
    // With byte-aligned rows the 4 x 4 single-channel image fills the 16-byte buffer exactly,
    // whatever pack alignment was set earlier.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTextureImage(name, 0, GL_RED, GL_UNSIGNED_BYTE, sizeof bytes, bytes);
    // Each entry is a rank from 0 to 15 times 16: the first row 0, 128, 32, 160 is ranks 0, 8, 2,
    // 10. The largest is 15 * 16 = 240, so every value fits in a byte.
    const uint8_t expected[16] = {0, 128, 32, 160, 192, 64, 224, 96, 48, 176, 16, 144, 240, 112, 208, 80};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], expected[i]) << "texel " << i;
    EXPECT_EQ(effect_.ditherSize, 4);
}

TEST_F(VolumetricScatteringTest, TheShadowQualityPicksOneFilterDefine) {
    struct Case {
        int32_t quality;
        const char* define;
    };
    // The levels with their own define are 0 to 3; -1 and 7 lie outside that range and are
    // expected to fall back to LOW.
    const Case cases[] = {{-1, "SUNLIGHT_SHADOWS_QUALITY_LOW"},  {0, "SUNLIGHT_SHADOWS_QUALITY_LOW"},
                          {1, "SUNLIGHT_SHADOWS_QUALITY_MED"},  {2, "SUNLIGHT_SHADOWS_QUALITY_HIGH"},
                          {3, "SUNLIGHT_SHADOWS_QUALITY_ULTRA"}, {7, "SUNLIGHT_SHADOWS_QUALITY_LOW"}};
    const char* all[] = {"SUNLIGHT_SHADOWS_QUALITY_LOW", "SUNLIGHT_SHADOWS_QUALITY_MED",
                         "SUNLIGHT_SHADOWS_QUALITY_HIGH", "SUNLIGHT_SHADOWS_QUALITY_ULTRA"};
    for (const Case& c : cases) {
        const String text = VolumetricScatteringEffect::ScatteringFragmentText(false, 4, true, c.quality);
        for (const char* name : all) {
            const std::string line = std::string("#define ") + name + "\n";
            // Compares two booleans, so the test fails both when the chosen define is missing and
            // when one of the other three is present. For quality 2, only HIGH may appear.
            EXPECT_EQ(Contains(text, line.c_str()), std::strcmp(name, c.define) == 0)
                << "quality " << c.quality << ", " << name;
        }
        EXPECT_TRUE(Contains(text, "#define OUTPUT_SCATTERING_ONLY 1\n"));
        // The second constant is the reciprocal of the dither size: 1 / 4 = 0.25 here, and 1 / 8 =
        // 0.125 for the size of 8 below.
        EXPECT_TRUE(Contains(text, "vec2 DITHER_SIZE = vec2(4.0);\nvec2 INV_DITHER_SIZE = vec2(0.25);\n"));
        EXPECT_TRUE(Contains(text, "UNIFORM_BUFFER_BEGIN(SunlightViewTransform)\n   uniform mat4 uSunlightViewMatrix;"));
    }
    const String full = VolumetricScatteringEffect::ScatteringFragmentText(true, 8, false, -1);
    EXPECT_FALSE(Contains(full, "#define OUTPUT_SCATTERING_ONLY"));
    EXPECT_TRUE(Contains(full, "#define MSAA\n"));
    EXPECT_TRUE(Contains(full, "vec2 DITHER_SIZE = vec2(8.0);\nvec2 INV_DITHER_SIZE = vec2(0.125);\n"));
}

TEST_F(VolumetricScatteringTest, WithScatteringOnlyOnlyTheDepthProgramsReadMultisampledDepth) {
    effect_.msaa = true;
    // Checked on an effect that was never created, so this pins the member's default. The march
    // text below depends on it: msaa && !scatteringOnly is true && false, which leaves MSAA out.
    ASSERT_TRUE(effect_.scatteringOnly);
    // What BuildPrograms asks for.
    const String march = VolumetricScatteringEffect::ScatteringFragmentText(
        effect_.msaa && !effect_.scatteringOnly, effect_.ditherSize, effect_.scatteringOnly, effect_.shadowQuality);
    EXPECT_FALSE(Contains(march, "#define MSAA\n"));
    const String down = VolumetricScatteringEffect::DepthDownsampleFragmentText(true);
    EXPECT_TRUE(Contains(down, "#define MSAA;\n#define VIEWPORTLOOKUPSCALE;\n"));
    EXPECT_FALSE(Contains(VolumetricScatteringEffect::DepthDownsampleFragmentText(false), "#define MSAA;"));
    const String up = VolumetricScatteringEffect::BilateralUpsampleFragmentText(true);
    EXPECT_TRUE(Contains(up, "UNIFORM_BUFFER_BEGIN(Sunlight)\n   uniform highp vec3 uInvSunDirection;"));
    EXPECT_TRUE(Contains(up, "#define MSAA;\n#define USE_TEXTURE_GATHER 1;\n"));
    EXPECT_FALSE(Contains(VolumetricScatteringEffect::BilateralUpsampleFragmentText(false), "#define MSAA;"));
    EXPECT_FALSE(Contains(VolumetricScatteringEffect::BilateralBlurFragmentText(), "#define MSAA;"));
}

TEST_F(VolumetricScatteringTest, EveryProgramLinksWithPlainAndMultisampledDepth) {
    ASSERT_TRUE(effect_.Create());
    for (const bool msaa : {false, true}) {
        for (const bool only : {true, false}) {
            // Both flags must be set before BuildPrograms, as the programs checked below are the
            // ones that call leaves in the effect.
            effect_.msaa = msaa;
            effect_.scatteringOnly = only;
            effect_.BuildPrograms();
            const std::string at = std::string(msaa ? "msaa" : "plain") + (only ? ", terms" : ", colour");
            ExpectReady(effect_.scattering, ("scattering, " + at).c_str());
            ExpectReady(effect_.depthDownsample, ("depth downsample, " + at).c_str());
            ExpectReady(effect_.bilateralBlur, ("bilateral blur, " + at).c_str());
            ExpectReady(effect_.bilateralUpsample, ("bilateral upsample, " + at).c_str());
        }
    }
}

TEST_F(VolumetricScatteringTest, QualityMinusOneLeavesNoProgramAndAnotherLevelBuildsThemAgain) {
    ASSERT_TRUE(effect_.Create());
    effect_.SetQuality(-1);
    EXPECT_FALSE(effect_.scattering);
    EXPECT_FALSE(effect_.depthDownsample);
    EXPECT_FALSE(effect_.bilateralBlur);
    EXPECT_FALSE(effect_.bilateralUpsample);
    // The dither texture outlives the programs, so HasResources must answer false even though one
    // resource is still held.
    EXPECT_TRUE(effect_.ditherTexture);
    EXPECT_FALSE(effect_.HasResources());
    // Raising the quality is enough to rebuild the programs; no second Create is needed.
    effect_.SetQuality(0);
    EXPECT_TRUE(effect_.HasResources());
}

TEST_F(VolumetricScatteringTest, BuildingAgainReturnsTheCachedPrograms) {
    ASSERT_TRUE(effect_.Create());
    const ShaderProgram* before[4] = {effect_.scattering.Get(), effect_.depthDownsample.Get(),
                                      effect_.bilateralBlur.Get(), effect_.bilateralUpsample.Get()};
    effect_.BuildPrograms();
    const ShaderProgram* after[4] = {effect_.scattering.Get(), effect_.depthDownsample.Get(),
                                     effect_.bilateralBlur.Get(), effect_.bilateralUpsample.Get()};
    for (int i = 0; i < 4; ++i) {
        // Two null pointers would compare equal, so the identity check below means something only
        // if the first build gave a program.
        EXPECT_NE(before[i], nullptr) << i;
        EXPECT_EQ(before[i], after[i]) << i;
    }
    // A second create gives up the old texture for a new one and keeps the programs.
    const Texture* texture = effect_.ditherTexture.Get();
    ASSERT_TRUE(effect_.Create());
    EXPECT_NE(effect_.ditherTexture.Get(), texture);
    EXPECT_EQ(effect_.scattering.Get(), before[0]);
}

}  // namespace
}  // namespace kel
