// The skybox's cross-fade between its two models, its progress and layer
// byte, the sky an override names, the sky quad's corners, and the fixed noise of the ambient-occlusion
// pass and the cascade boxes, without a GPU.
#include "render/sky_drawable.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/math/view_projection.h"
#include "core/memory/shared_block.h"
#include "defs/types/records/lighting_definitions.h"
#include "render/environment_transitions.h"
#include "render/passes/cascade_debug_pass.h"
#include "render/passes/ssao_pass.h"
#include "render/zone_environment.h"

namespace kel::test {
namespace {

SharedRef<SkyModel> Model(std::vector<int32_t> keys) {
    SharedRef<SkyModel> m = MakeShared<SkyModel>();
    m->meshKeys = std::move(keys);
    return m;
}

TEST(SkyboxDrawableTest, ADurationOfZeroSwapsAtOnce) {
    SkyboxDrawable sky;
    const SharedRef<SkyModel> a = Model({3, -1, 2});
    sky.requestedModel = 7;
    sky.SetModel(a, 0, 1000);
    EXPECT_EQ(sky.modelA.Get(), a.Get());
    EXPECT_FALSE(sky.modelB);
    EXPECT_EQ(sky.fade.start, sky.fade.end);
    EXPECT_EQ(sky.requestedModel, -1);
    // The draw order sorts the meshes by their sort byte.
    ASSERT_EQ(sky.orderA.entries.size(), 3u);
    EXPECT_EQ(sky.orderA.entries[0].mesh, 1);
    EXPECT_EQ(sky.orderA.entries[2].mesh, 0);
}

TEST(SkyboxDrawableTest, TheIncomingModelAgainKeepsItsProgress) {
    SkyboxDrawable sky;
    const SharedRef<SkyModel> a = Model({});
    const SharedRef<SkyModel> b = Model({});
    sky.SetModel(a, 0, 0);
    sky.SetModel(b, 5000, 10000);
    EXPECT_EQ(sky.fade.start, 10000u);
    EXPECT_EQ(sky.fade.end, 15000u);
    // Halfway through, B again with 1000 ms: still half done, over 500 ms later.
    sky.SetModel(b, 1000, 12500);
    EXPECT_FLOAT_EQ(sky.fade.Progress(12500), 0.5f);
    EXPECT_EQ(sky.fade.end, 13000u);
}

TEST(SkyboxDrawableTest, SettingBackTheOutgoingModelReversesTheFade) {
    SkyboxDrawable sky;
    const SharedRef<SkyModel> a = Model({});
    const SharedRef<SkyModel> b = Model({});
    sky.SetModel(a, 0, 0);
    sky.SetModel(b, 1000, 10000);
    sky.SetModel(a, 1000, 10300);
    EXPECT_EQ(sky.modelA.Get(), b.Get());
    EXPECT_EQ(sky.modelB.Get(), a.Get());
    EXPECT_NEAR(sky.fade.Progress(10300), 0.7f, 1e-6f);
}

TEST(SkyboxDrawableTest, TheFrameStepCompletesAFadeOnlyOnceItsEndHasCome) {
    SkyboxDrawable sky;
    const SharedRef<SkyModel> a = Model({});
    const SharedRef<SkyModel> b = Model({5, 2});
    sky.SetModel(a, 0, 0);
    sky.SetModel(b, 1000, 10000);
    sky.Step(10999);
    EXPECT_EQ(sky.fade.setTime, 10999u);
    EXPECT_EQ(sky.modelA.Get(), a.Get()) << "one millisecond short of the end";
    EXPECT_EQ(sky.modelB.Get(), b.Get());
    sky.Step(11000);
    EXPECT_EQ(sky.modelA.Get(), b.Get());
    EXPECT_FALSE(sky.modelB);
    EXPECT_EQ(sky.fade.start, 0u);
    EXPECT_EQ(sky.fade.end, 0u);
    ASSERT_EQ(sky.orderA.entries.size(), 2u) << "A's order is B's now";
    EXPECT_EQ(sky.orderA.entries[0].mesh, 1);
    // Fading to no sky leaves none at the end; a closed window stays closed.
    sky.SetModel(SharedRef<SkyModel>(), 500, 20000);
    EXPECT_EQ(sky.modelA.Get(), b.Get());
    sky.Step(20500);
    EXPECT_FALSE(sky.modelA);
    EXPECT_FALSE(sky.Present());
    sky.modelA = a;
    sky.Step(30000);
    EXPECT_EQ(sky.modelA.Get(), a.Get());
}

// The record in force keeps the sky its record resolved unless an override
// names another, whose definition and model the step then resolves afresh.
TEST(SkyboxDrawableTest, AnOverrideNamingASkyDropsTheRecordsResolvedSky) {
    SharedRef<ZoneEnvironment> r = MakeShared<ZoneEnvironment>();
    r->skyboxModelId = 3;
    r->skyboxDefinition = MakeShared<EnvironmentDefinition>(nullptr, 3);
    ZoneOverride o;
    o.enabled = true;
    const SharedRef<ZoneEnvironment> kept = EnvironmentTransitions::Compose(r, &o);
    EXPECT_EQ(kept->skyboxModelId, 3);
    EXPECT_EQ(kept->skyboxDefinition.Get(), r->skyboxDefinition.Get());
    o.skyboxModelId = 1;
    const SharedRef<ZoneEnvironment> named = EnvironmentTransitions::Compose(r, &o);
    EXPECT_EQ(named->skyboxModelId, 1);
    EXPECT_FALSE(named->skyboxDefinition);
    EXPECT_TRUE(named->skyboxModel.Empty());
    EXPECT_TRUE(r->skyboxDefinition) << "the record itself keeps its own";
}

TEST(SkyboxDrawableTest, ProgressAndLayer) {
    SkyboxDrawable sky;
    EXPECT_FLOAT_EQ(sky.fade.Progress(500), 0.0f);
    sky.fade.start = 1000;
    sky.fade.end = 2000;
    EXPECT_FLOAT_EQ(sky.fade.Progress(1500), 0.5f);
    EXPECT_FLOAT_EQ(sky.fade.Progress(2500), 1.0f);
    // No model, no cube map started: layer 8; past the window with one cube map: 1.
    EXPECT_EQ(sky.LayerAt(1000), 8);
    sky.cubeA = MakeShared<Texture>();
    EXPECT_EQ(sky.LayerAt(2500), 1);
    sky.cubeB = MakeShared<Texture>();
    EXPECT_EQ(sky.LayerAt(2500), 8);
    sky.modelA = Model({});
    EXPECT_EQ(sky.LayerAt(0), 1);
}

TEST(SkyDrawContextTest, QuadCornersPointIntoTheView) {
    // Looking down +z from (0, 100, 0), a 90 degree frustum.
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0, 100, 0}, Vec3f{0, 100, 1000}, Vec3f{0, 1, 0}, 0.0f);
    Matrix4 projection = Matrix4::Zero;
    projection.m[0] = 1.0f;
    projection.m[5] = 1.0f;
    projection.m[10] = 1001.0f / 999.0f;
    projection.m[11] = 1.0f;
    projection.m[14] = -2000.0f / 999.0f;
    Frustum frustum;
    Frustum::SetFromMatrices(frustum, view, projection);
    float quad[32];
    const float eye[3] = {0, 100, 0};
    SkyDrawContext::QuadVertices(quad, view, projection, frustum, eye, 200, 100);
    // Top-left at pixel (0, 100): its far corner lies up and to the left.
    EXPECT_FLOAT_EQ(quad[0], 0.0f);
    EXPECT_FLOAT_EQ(quad[1], 100.0f);
    EXPECT_NEAR(quad[5], -1000.0f, 1.0f);
    EXPECT_NEAR(quad[6], 1000.0f, 1.0f);
    EXPECT_NEAR(quad[7], 1000.0f, 1.0f);
    // Bottom-right at (200, 0), down and to the right; its near corner at depth 1.
    EXPECT_FLOAT_EQ(quad[24], 200.0f);
    EXPECT_NEAR(quad[29], 1000.0f, 1.0f);
    EXPECT_NEAR(quad[30], -1000.0f, 1.0f);
    EXPECT_NEAR(quad[26], 1.0f, 1e-3f);
    EXPECT_NEAR(quad[28], -1.0f, 1e-3f);
    Matrix4 ortho;
    SkyDrawContext::QuadProjection(ortho, 200, 100);
    EXPECT_FLOAT_EQ(ortho.m[0], 0.01f);
    EXPECT_FLOAT_EQ(ortho.m[5], 0.02f);
    EXPECT_FLOAT_EQ(ortho.m[12], -1.0f);
}

TEST(SsaoPassTest, NoiseIsTheSameOnEveryStart) {
    float rotation[48], offsets[32];
    SsaoPass::NoiseTexels(rotation, offsets);
    const uint32_t first = static_cast<uint32_t>((31415821ull * 123456789ull + 1) % (1ull << 30));
    const float angle = 7.3145906e-10f * static_cast<float>(first);
    EXPECT_FLOAT_EQ(rotation[0], std::cos(angle));
    EXPECT_FLOAT_EQ(rotation[1], std::sin(angle));
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(rotation[3 * i + 1], 0.0f);
        EXPECT_LT(rotation[3 * i + 1], std::sin(0.7853982f) + 1e-6f);
        EXPECT_LT(rotation[3 * i + 2], 1.0f);
    }
    float again[48], againOffsets[32];
    SsaoPass::NoiseTexels(again, againOffsets);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(offsets[i], againOffsets[i]);
}

TEST(CascadeDebugPassTest, FourBoxesOfTwelveTriangles) {
    uint16_t indices[CascadeDebugPass::kIndexCount];
    CascadeDebugPass::BoxIndices(indices);
    EXPECT_EQ(indices[0], 2);
    EXPECT_EQ(indices[36], 10);
    EXPECT_EQ(indices[143], 31);
    uint8_t vertices[CascadeDebugPass::kVertexCount * 16];
    CascadeDebugPass::BoxVertices(vertices);
    float corner[3];
    int32_t box = 0;
    // Vertex 8 x 3 + 6: box 3, corner 6 (x and z set).
    std::memcpy(corner, vertices + 16 * 30, 12);
    std::memcpy(&box, vertices + 16 * 30 + 12, 4);
    EXPECT_FLOAT_EQ(corner[0], 0.984375f);
    EXPECT_FLOAT_EQ(corner[1], -0.984375f);
    EXPECT_FLOAT_EQ(corner[2], 0.984375f);
    EXPECT_EQ(box, 3);
}

}  // namespace
}  // namespace kel::test
