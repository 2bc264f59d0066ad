// The target arrow's entity on the default world's ground: its model leans
// with the ground under its box, and stays level while that ground is not in.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/terrain/ground_world.h"
#include "model/model.h"
#include "world/actors/target_arrow_entity.h"

namespace kel {
namespace {

constexpr int32_t kTile = 512;
// The hill of square 51_50 rises along x at tiles 20 and 21.
constexpr float kHillX = (51 * 64 + 20) * kTile;
constexpr float kHillZ = 50 * 64 * kTile;

SharedRef<TargetArrowEntity> ArrowAt(test::GroundWorld& world, float x, float z) {
    auto arrow = MakeShared<TargetArrowEntity>(world.Scene().selfRef.Lock(), 0, 11);
    arrow->model = ModelPool::Acquire();
    // The default arrow's box: flat, its point 460 units along +z.
    arrow->model->bounds = BoundingBox{{-90.0f, 6.0f, 160.0f, 0.0f}, {90.0f, 14.0f, 460.0f}, -1.0f};
    SceneNode* node = arrow->Node();
    node->localPosition[0] = x;
    node->localPosition[1] = 0.0f;
    node->localPosition[2] = z;
    SceneNode::MarkSubtreeDirty(node);
    return arrow;
}

float Ground(test::GroundWorld& world, float x, float z) {
    int32_t h = 0;
    world.Grid().GetGroundHeight(h, 0, static_cast<int32_t>(x), static_cast<int32_t>(z), false, 0);
    return static_cast<float>(h);
}

// Along the box's sides from its near corner, the model's up axis stands
// square to the ground, as the tick leaves it for the draw.
TEST(TargetArrowEntityTest, TheModelLeansWithTheGroundUnderItsBox) {
    test::GroundWorld world;
    world.LoadAll();
    SharedRef<TargetArrowEntity> arrow = ArrowAt(world, kHillX, kHillZ);
    arrow->Update(nullptr, 0, 0, Matrix4::Identity);
    const Matrix4& m = arrow->model->matrixA;
    const float x0 = kHillX - 90.0f, x1 = kHillX + 90.0f, z0 = kHillZ + 160.0f, z1 = kHillZ + 460.0f;
    const float alongX[3] = {x1 - x0, Ground(world, x1, z0) - Ground(world, x0, z0), 0.0f};
    const float alongZ[3] = {0.0f, Ground(world, x0, z1) - Ground(world, x0, z0), z1 - z0};
    ASSERT_NE(alongX[1], 0.0f) << "the box lies on level ground";
    const float up[3] = {m.At(1, 0), m.At(1, 1), m.At(1, 2)};
    for (const float* side : {alongX, alongZ}) {
        const float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
        EXPECT_NEAR((up[0] * side[0] + up[1] * side[1] + up[2] * side[2]) / length, 0.0f, 1e-4f);
    }
    EXPECT_LT(m.At(1, 1), 0.9999f) << "the arrow stayed level on the hill";
    EXPECT_EQ(m.At(3, 0), kHillX) << "the arrow left the player's feet";
    EXPECT_EQ(m.At(3, 2), kHillZ);
}

TEST(TargetArrowEntityTest, WithoutItsGroundTheModelStaysLevel) {
    test::GroundWorld world;
    world.AddSquareWithoutTerrain(51, 50);
    SharedRef<TargetArrowEntity> arrow = ArrowAt(world, kHillX, kHillZ);
    arrow->Update(nullptr, 0, 0, Matrix4::Identity);
    const Matrix4& m = arrow->model->matrixA;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(m.At(r, c), r == c ? 1.0f : 0.0f) << r << ", " << c;
}

}  // namespace
}  // namespace kel
