// The water's draw order on llvmpipe: waters one above the other blend far
// to near through the world view, whatever order the scene hands them in.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "gfx/gl/device/gl_context.h"
#include "gfx/gl/gl_test_context.h"
#include "gfx/gl/targets/render_target_pool.h"
#include "gfx/gl/textures/texture_format.h"
#include "gfx/pipeline/passes/renderer_passes.h"
#include "gfx/pipeline/program_request.h"
#include "gfx/pipeline/render_feature_set.h"
#include "gfx/pipeline/render_list.h"
#include "gfx/pipeline/renderer.h"
#include "gfx/pipeline/view_uniform_blocks.h"
#include "gfx/pipeline/world_view.h"
#include "gfx/pipeline/world_view_gl_fixture.h"
#include "gfx/scene/water_body_drawable.h"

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
    const int16_t corners[6][2] = {{a, a}, {a, b}, {b, b}, {a, a}, {b, b}, {b, a}};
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

}  // namespace
}  // namespace kel::test
