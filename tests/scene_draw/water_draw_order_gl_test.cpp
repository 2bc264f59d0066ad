// The water's draw order on llvmpipe: waters one above the other blend far
// to near through the world view, whatever order the scene hands them in.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/device/gl_context.h"
#include "gl/device/shader_program.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/passes/renderer_passes.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "render/world_view_gl_fixture.h"
#include "scene_draw/water_body_drawable.h"

namespace kel::test {
namespace {

using world_view_gl::DownCamera;
using world_view_gl::kCentre;
using world_view_gl::kHeight;
using world_view_gl::kWidth;
using world_view_gl::TestScene;

class WaterDrawOrderTest : public world_view_gl::WorldViewGlFixture {};

// A flat water patch at height y in one colour, wound as the terrain's patch
// so that it faces up; 320 deep, which the program takes as 0.85 opaque.
void BuildWaterPatch(WaterBodyDrawable& water, int16_t half, int16_t y, const uint8_t colour[3]) {
    const int16_t a = static_cast<int16_t>(-half), b = half;
    const int16_t corners[6][2] = {{a, a}, {b, b}, {a, b}, {a, a}, {b, a}, {b, b}};
    for (int i = 0; i < 6; ++i) {
        uint8_t v[16] = {};
        const int16_t xyz[4] = {corners[i][0], y, corners[i][1], 320};
        std::memcpy(v, xyz, sizeof xyz);
        std::memcpy(v + 8, colour, 3);
        water.vertices.insert(water.vertices.end(), v, v + 16);
        water.indices.push_back(static_cast<uint16_t>(i));
    }
    water.bounds = BoundingBox::Empty();
    const float lo[3] = {static_cast<float>(a), static_cast<float>(y), static_cast<float>(a)};
    const float hi[3] = {static_cast<float>(b), static_cast<float>(y), static_cast<float>(b)};
    BoundingBox::ExtendByPoint(water.bounds, lo);
    BoundingBox::ExtendByPoint(water.bounds, hi);
    // Faded in, as the terrain's water is once its square has settled.
    water.fade = 0.0f;
}

// Two waters one above the other blend far to near whatever order the scene
// hands them in: the nearer one, handed in first, still lets the farther one
// show through. With every water at depth 0 they kept the scene's order, the
// nearer one's depth hid the farther, and the frame changed with the order in
// which a square's parts had been made.
TEST_F(WaterDrawOrderTest, WaterBlendsFarToNearWhateverOrderItComesIn) {
    features().Enable(79);
    const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    WaterBodyDrawable nearer, farther;
    BuildWaterPatch(nearer, 2000, 500, red);
    BuildWaterPatch(farther, 2000, 100, green);
    view_->AddDrawable(&nearer);
    view_->AddDrawable(&farther);
    TestScene scene;
    const ViewProjection camera = DownCamera();
    FramesUntilBuilt(scene, camera, 3);
    ASSERT_TRUE(nearer.programs.requests[3].Prepared());
    const std::array<uint8_t, 4> p = Pixel(kWidth / 2, kHeight / 2);
    // Red at 0.85 over green at 0.85 over the sky: green 0.15 x (0.85 + 0.15 x 0.4).
    EXPECT_NEAR(p[0], 217, 6) << "the nearer water on top";
    EXPECT_NEAR(p[1], 35, 6) << "the farther water under it, not hidden by the nearer one's depth";
    view_->RemoveDrawable(&nearer);
    view_->RemoveDrawable(&farther);
}

// The water mirrors the world alone while the reflection is whole, from the
// first frame on: the environment map comes in only while a jump of the
// water height fades the reflection, or with reflections off.
TEST_F(WaterDrawOrderTest, AWholeReflectionLeavesTheEnvironmentMapOut) {
    features().Enable(kFeatureReflection);
    ASSERT_TRUE(features().Enabled(kFeatureReflection));
    auto& reflection = features().HandlerAs<ReflectionBinding>(kFeatureReflection);
    WaterBodyDrawable water;
    struct Case {
        const char* name;
        bool reflecting;
        float contribution;  // < 0: as the handler was made
        bool environment;
    };
    const Case cases[] = {
        {"a new handler", true, -1.0f, false},
        {"fading", true, 0.5f, true},
        {"faded back in", true, 1.0f, false},
        {"reflections off", false, 1.0f, true},
    };
    const float made = reflection.contribution;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reflection.contribution = c.contribution < 0.0f ? made : c.contribution;
        if (c.reflecting)
            features().Enable(kFeatureReflection);
        else
            features().Disable(kFeatureReflection);
        ShaderFeatureBits bits;
        water.PrepareFeatures(bits, features());
        EXPECT_EQ(bits.Has(kFeatureGlobalEnvironmentMapping), c.environment);
    }
}

// The caustics pass reads the caustics effect's map: a stencil program
// samples it on the effect's unit, any other program gets it as image unit 0
// in the map's own format to accumulate into; without a map the water stays
// out of the pass.
TEST_F(WaterDrawOrderTest, TheCausticsPassTakesTheEffectsMap) {
    features().Enable(kFeatureCaustics);
    ASSERT_TRUE(features().Enabled(kFeatureCaustics)) << "llvmpipe has image load and store";
    auto& caustics = features().HandlerAs<CausticsEffect>(kFeatureCaustics);
    ShaderProgram program;
    ASSERT_TRUE(program.CreateFromSource("#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
                                         "#version 330\nuniform highp usampler2D uCausticsMap; out vec4 o;\n"
                                         "void main() { o = vec4(texture(uCausticsMap, vec2(0.5))); }\n",
                                         nullptr, 0, 0))
        << program.failureLog.CStr();
    caustics.causticsMap = BoundTexture{0, GL_TEXTURE_2D};
    EXPECT_FALSE(WaterDrawItem::BindCausticsMap(program, true, features())) << "no map yet";
    EXPECT_FALSE(WaterDrawItem::BindCausticsMap(program, false, features())) << "no map yet";

    GLuint map = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &map);
    glTextureStorage2D(map, 1, GL_R32UI, 16, 16);
    caustics.causticsMap = BoundTexture{map, GL_TEXTURE_2D};
    ASSERT_TRUE(WaterDrawItem::BindCausticsMap(program, false, features()));
    GLint bound = 0, format = 0;
    glGetIntegeri_v(GL_IMAGE_BINDING_NAME, 0, &bound);
    glGetIntegeri_v(GL_IMAGE_BINDING_FORMAT, 0, &format);
    EXPECT_EQ(static_cast<GLuint>(bound), map);
    EXPECT_EQ(format, GL_R32UI);

    glUseProgram(program.programName);
    ASSERT_TRUE(WaterDrawItem::BindCausticsMap(program, true, features()));
    GLint sampler = -1;
    glGetUniformiv(program.programName, glGetUniformLocation(program.programName, "uCausticsMap"), &sampler);
    EXPECT_EQ(sampler, caustics.unit + 1) << "on the effect's unit";
    glUseProgram(0);
    caustics.causticsMap = BoundTexture{0, GL_TEXTURE_2D};
    glDeleteTextures(1, &map);
}

}  // namespace
}  // namespace kel::test
