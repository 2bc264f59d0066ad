// The occlusion grid and box test without a GPU: the two byte orders of the
// read-back image, thin boxes stretched, the near plane, covering and
// off-grid rectangles decided by the grid's minimum, and the recency rule.
#include "render/occlusion_tester.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/allocator_watch.h"
#include "core/math/view_projection.h"

namespace kel::test {
namespace {

// A camera at the origin looking down +z with a 90 degree field of view.
Matrix4 ViewProjectionMatrix() {
    ViewProjection vp;
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0, 0, 0}, Vec3f{0, 0, 100}, Vec3f{0, 1, 0}, 0.0f);
    // Left-handed perspective: near 1 at clip -1, far 1000 at +1.
    const float n = 1.0f, f = 1000.0f;
    Matrix4 projection = Matrix4::Zero;
    projection.m[0] = 1.0f;
    projection.m[5] = 1.0f;
    projection.m[10] = (f + n) / (f - n);
    projection.m[11] = 1.0f;
    projection.m[14] = -2.0f * f * n / (f - n);
    ViewProjection::Set(vp, view, projection);
    return vp.viewProjection;
}

Bounds Box(float x, float y, float z, float ex, float ey, float ez) {
    Bounds b;
    b.centre = Vec3f{x, y, z};
    b.halfExtents = Vec3f{ex, ey, ez};
    b.axes = Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    return b;
}

// A tester whose grid holds one value everywhere (1 - depth).
void FillGrid(OcclusionTester& tester, float value) {
    tester.width = 192;
    tester.height = 108;
    tester.grid0.Allocate(192, 108);
    for (int i = 0; i < 192 * 108; ++i) tester.grid0.values[i] = value;
    tester.minimum = value;
    // Far from the constructor's always-visible box at the origin.
    for (int i = 0; i < 3; ++i) tester.alwaysVisible.min[i] = tester.alwaysVisible.max[i] = -1e9f;
}

TEST(OcclusionGridTest, DecodesBothByteOrders) {
    struct Case {
        std::array<uint8_t, 4> texel;
        bool bgra;
        float cell0, cell1;
    };
    const Case cases[] = {
        {{254, 0, 0, 0}, false, 0.0f, 1.0f},
        {{254, 0, 0, 0}, true, 1.0f, 0.0f},
        {{127, 0, 0, 254}, false, 0.5f, 1.0f - 254.0f / 64770.0f},
        {{0, 255, 254, 0}, false, 1.0f - 255.0f / 64770.0f, 0.0f},
    };
    for (const Case& c : cases) {
        OcclusionGrid grid;
        grid.Allocate(192, 1);
        std::vector<uint8_t> image(96 * 4, 0);
        for (int i = 0; i < 4; ++i) image[i] = c.texel[static_cast<size_t>(i)];
        if (c.bgra)
            OcclusionGrid::DecodeDepthBytesBgra(grid, image.data(), 1, 0);
        else
            OcclusionGrid::DecodeDepthBytes(grid, image.data(), 1, 0);
        EXPECT_NEAR(grid.values[0], c.cell0, 1e-6f) << int(c.texel[0]) << " bgra " << c.bgra;
        EXPECT_NEAR(grid.values[1], c.cell1, 1e-6f) << int(c.texel[0]) << " bgra " << c.bgra;
        // An all-zero texel is depth 0: the nearest value.
        EXPECT_FLOAT_EQ(grid.values[2], 1.0f);
    }
}

TEST(OcclusionTesterTest, StretchesThinBoxesUpToTheLimit) {
    float a[3] = {0.5f, 4.0f, 4.0f};
    OcclusionTester::StretchExtents(a, 2.0f, 3.0f);
    EXPECT_FLOAT_EQ(a[0], 2.0f);
    EXPECT_FLOAT_EQ(a[1], 4.0f);
    EXPECT_FLOAT_EQ(a[2], 4.0f);
    float b[3] = {0.5f, 4.0f, 4.0f};
    OcclusionTester::StretchExtents(b, 2.0f, 5.0f);
    EXPECT_FLOAT_EQ(b[0], 2.0f);
    EXPECT_FLOAT_EQ(b[1], 16.0f);
    EXPECT_FLOAT_EQ(b[2], 16.0f);
    float c[3] = {3.0f, 4.0f, 4.0f};
    OcclusionTester::StretchExtents(c, 2.0f, 5.0f);
    EXPECT_FLOAT_EQ(c[1], 4.0f);
}

TEST(OcclusionTesterTest, BoxesAgainstTheGrid) {
    const Matrix4 vp = ViewProjectionMatrix();
    // The grid holds a wall at view depth 100: its window depth.
    const float wallDepth = (((1001.0f / 999.0f) * 100.0f - 2000.0f / 999.0f) / 100.0f + 1.0f) * 0.5f;
    struct Case {
        const char* what;
        Bounds box;
        bool visible;
    };
    const Case cases[] = {
        {"in front of the wall", Box(0, 0, 50, 5, 5, 5), true},
        {"behind the wall", Box(0, 0, 400, 5, 5, 5), false},
        {"crossing the near plane", Box(0, 0, 0.5f, 2, 2, 2), true},
        {"covering the grid, behind the wall", Box(0, 0, 300, 400, 400, 5), false},
        {"covering the grid, in front", Box(0, 0, 60, 100, 100, 5), true},
        {"off the grid to the right, behind", Box(900, 0, 300, 5, 5, 5), false},
        {"with NaN extents", Box(0, 0, 400, std::nanf(""), 5, 5), true},
    };
    for (const Case& c : cases) {
        OcclusionTester tester;
        FillGrid(tester, 1.0f - wallDepth);
        EXPECT_EQ(tester.TestBox(c.box, vp, 0.0f, 0.0f, 1.0f), c.visible) << c.what;
    }
}

TEST(OcclusionTesterTest, ABoxAtTheOriginIsVisibleThroughTheFirstAlwaysVisibleBox) {
    const Matrix4 vp = ViewProjectionMatrix();
    OcclusionTester tester;
    tester.width = 192;
    tester.height = 108;
    tester.grid0.Allocate(192, 108);
    for (int i = 0; i < 192 * 108; ++i) tester.grid0.values[i] = 1.0f;
    tester.minimum = 1.0f;
    EXPECT_TRUE(tester.TestBox(Box(0, 0, 50, 60, 60, 60), vp, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(tester.counters[1].load(), 0u);
}

TEST(OcclusionTesterTest, ARecentResultNeedsTenFramesAndARange) {
    OcclusionTester tester;
    tester.grid0.Allocate(192, 108);
    std::vector<uint8_t> image(96 * 108 * 4, 0);
    image[0] = 254;  // one far cell among near ones: a range of 1
    tester.ConvertImage(image.data(), false, 3);
    EXPECT_EQ(tester.lastChangedFrame, 3u);
    // Frame 3 - 10 wraps around: not below 3.
    EXPECT_FALSE(tester.HasRecentResult(3));
    tester.ConvertImage(image.data(), false, 20);
    EXPECT_TRUE(tester.HasRecentResult(25));
    EXPECT_FALSE(tester.HasRecentResult(30));
    // A flat grid keeps the last-changed frame.
    std::vector<uint8_t> flat(96 * 108 * 4, 0);
    tester.ConvertImage(flat.data(), false, 40);
    EXPECT_EQ(tester.lastChangedFrame, 20u);
    EXPECT_FLOAT_EQ(tester.minimum, 1.0f);
}

}  // namespace
}  // namespace kel::test

namespace kel::test {
namespace {

// The grids are the program's blocks: 16-byte aligned from the memory
// manager, zeroed, and given back once.
TEST(OcclusionGridTest, GridsComeFromTheMemoryManagerAndGoBackOnce) {
    AllocatorWatch watch(AllocatorWatch::kCreatorThread);
    const void* first = nullptr;
    {
        OcclusionGrid grid;
        grid.Allocate(5, 3);
        first = grid.values;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        EXPECT_EQ(watch.Allocations(), 1);
        for (int i = 0; i < 15; ++i) EXPECT_EQ(grid.values[i], 0.0f) << "cell " << i;
        grid.Allocate(4, 4);
        EXPECT_EQ(watch.FreesOf(first), 1) << "a new size gives the old grid back";
    }
    EXPECT_EQ(watch.Live(), 0);
}

TEST(OcclusionGridTest, AGridTheHeapCannotGiveIsThrownNotWritten) {
    AllocatorWatch watch(AllocatorWatch::kCreatorThread);
    watch.refuse = true;
    OcclusionGrid grid;
    EXPECT_THROW(grid.Allocate(8, 8), std::bad_alloc);
    EXPECT_EQ(grid.values, nullptr);
    EXPECT_EQ(grid.width, 0);
}

}  // namespace
}  // namespace kel::test
