// The world view's lighting set-up: when last frame's shadow tiles may stand,
// the sun's direction on its transition and its view's up vector, and which
// squares' lights are collected around the camera.
#include "render/world_view_lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace kel::test {
namespace {

ViewProjection CameraAt(float x, float y, float z, const Vec3f& target) {
    ViewProjection vp;
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{x, y, z}, target, Vec3f{0, 1, 0}, 0.0f);
    ViewProjection::Set(vp, view, Matrix4::Identity);
    return vp;
}

TEST(WorldViewLightingTest, ShadowReuseFollowsTheCameraAndTheSun) {
    const SunTransition still{0, Vec3f{0, -1, 0}, 0, Vec3f{0, -1, 0}};
    const SunTransition moving{1000, Vec3f{0, -1, 0}, 5000, Vec3f{1, 0, 0}};
    const ViewProjection previous = CameraAt(100, 50, 100, Vec3f{100, 50, 1100});
    struct Case {
        const char* what;
        ViewProjection current;
        const SunTransition* sun;
        bool depthTextures;
        bool reuse;
    };
    const Case cases[] = {
        {"moved 12 units", CameraAt(112, 50, 100, Vec3f{112, 50, 1100}), &still, true, true},
        {"moved 13 units", CameraAt(113, 50, 100, Vec3f{113, 50, 1100}), &still, true, false},
        {"turned", CameraAt(100, 50, 100, Vec3f{600, 50, 1100}), &still, true, false},
        {"sun moving", CameraAt(100, 50, 100, Vec3f{100, 50, 1100}), &moving, true, false},
        {"no depth textures", CameraAt(100, 50, 100, Vec3f{100, 50, 1100}), &still, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorldViewLighting::ShadowReuse(c.depthTextures, *c.sun, 2000, previous, c.current), c.reuse)
            << c.what;
}

TEST(WorldViewLightingTest, SunDirectionAlongItsTransition) {
    const SunTransition t{1000, Vec3f{0, -1, 0}, 3000, Vec3f{1, 0, 0}};
    const Vec3f before = WorldViewLighting::SunDirectionAt(t, 500);
    EXPECT_FLOAT_EQ(before.y, -1.0f);
    const Vec3f half = WorldViewLighting::SunDirectionAt(t, 2000);
    EXPECT_NEAR(half.x, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(half.y, -std::sqrt(0.5f), 1e-5f);
    const Vec3f after = WorldViewLighting::SunDirectionAt(t, 3000);
    EXPECT_FLOAT_EQ(after.x, 1.0f);
}

TEST(WorldViewLightingTest, AVerticalSunLooksWithTheXAxisUp) {
    Matrix4 view;
    WorldViewLighting::SunView(view, Vec3f{10, 20, 30}, Vec3f{0, -1, 0});
    // With y as up the rows would be zero; with x they are a proper basis.
    for (int row = 0; row < 3; ++row) {
        const float len = std::sqrt(view.m[row] * view.m[row] + view.m[4 + row] * view.m[4 + row] +
                                    view.m[8 + row] * view.m[8 + row]);
        EXPECT_NEAR(len, 1.0f, 1e-5f) << "row " << row;
    }
    // It looks down: the forward row is (0, -1, 0).
    EXPECT_NEAR(view.m[6], -1.0f, 1e-5f);
    Matrix4 slanted;
    WorldViewLighting::SunView(slanted, Vec3f{0, 0, 0}, Vec3f{0.6f, -0.8f, 0});
    // Up stays y: the up row has no z part for a sun in the x-y plane.
    EXPECT_NEAR(slanted.m[9], 0.0f, 1e-5f);
}

// A loaded grid of 4 x 4 squares from base (0, 0), each with one light in view.
class GridScene final : public WorldViewSource {
public:
    GridScene() {
        light.x = 100;
        light.y = 0;
        light.z = 100;
        light.radius = 50;
        light.bounds = BoundingBox{{-1e6f, -1e6f, -1e6f, 0}, {1e6f, 1e6f, 1e6f}, -1};
        lights.push_back(light);
    }
    void GatherEntities(GatheredEntities&, int32_t, const Frustum&, int32_t, int32_t, const EntityFilter&,
                        const Frustum*) override {}
    bool HasSkyboxReference(int32_t) const override { return false; }
    void SkyColour(float out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
    float SkyBrightnessOffset() const override { return 0; }
    float CameraDistanceFactor() const override { return 0; }
    void BaseSquare(int32_t& x, int32_t& z) const override { x = z = 0; }
    int32_t GridColumns() const override { return 4; }
    int32_t GridRows() const override { return 4; }
    SquareLightView SquareAt(int32_t column, int32_t row) const override {
        visited.push_back({column, row});
        SquareLightView v;
        v.loaded = true;
        v.flagA = true;
        v.worldBounds = BoundingBox{{-1e6f, -1e6f, -1e6f, 0}, {1e6f, 1e6f, 1e6f}, -1};
        v.lists[0] = &lights;
        return v;
    }
    std::vector<VisibleLight>* VisibleLights(uint32_t key) override { return &records[key]; }
    int32_t HighestDrawnLevel() const override { return 3; }
    void* Root() override { return nullptr; }

    ViewPointLight light;
    std::vector<ViewPointLight> lights;
    std::map<uint32_t, std::vector<VisibleLight>> records;
    mutable std::vector<std::pair<int32_t, int32_t>> visited;
};

TEST(WorldViewLightingTest, LightsOfTheSquaresAroundTheCamera) {
    GridScene scene;
    Frustum frustum;
    Frustum::SetFromMatrices(frustum, Matrix4::Identity, Matrix4::Identity);
    // Everything is in view of a frustum that takes the whole world.
    for (Plane& p : frustum.planes) {
        p.n[0] = p.n[1] = p.n[2] = 0;
        p.d = 1;
    }
    const int32_t count = WorldViewLighting::CollectPointLights(scene, frustum, Vec3f{100, 0, 100});
    // Column 0 with base column 0: columns 0 to 2, rows 0 to 2.
    ASSERT_EQ(scene.visited.size(), 9u);
    EXPECT_EQ(scene.visited.front(), (std::pair<int32_t, int32_t>{0, 0}));
    EXPECT_EQ(scene.visited[1], (std::pair<int32_t, int32_t>{0, 1}));
    EXPECT_EQ(scene.visited.back(), (std::pair<int32_t, int32_t>{2, 2}));
    EXPECT_EQ(count, 9);
    ASSERT_EQ(scene.records[0].size(), 1u);
    EXPECT_FLOAT_EQ(scene.records[0][0].radius, 50.0f);
    // Far outside the grid nothing is visited.
    scene.visited.clear();
    EXPECT_EQ(WorldViewLighting::CollectPointLights(scene, frustum, Vec3f{-4 * 32768.0f, 0, 0}), 0);
    EXPECT_TRUE(scene.visited.empty());
}

}  // namespace
}  // namespace kel::test
