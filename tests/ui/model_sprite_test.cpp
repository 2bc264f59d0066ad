// The model sprite's camera: the angles of both units, the zoom's distance,
// the object lift, where the projection puts a point on the clip
// rectangle, and the post-processing the picture takes.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "model/model.h"
#include "model/records/model_mesh.h"
#include "ui/model_component.h"
#include "ui/model_sprite_renderer.h"

namespace kel {
namespace {

// A model-space point through the matrix (row vectors).
void Apply(const Matrix4& m, const float in[3], float out[3]) {
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * m.m[c] + in[1] * m.m[4 + c] + in[2] * m.m[8 + c] + m.m[12 + c];
}

TEST(ModelSpriteMatrix, AQuarterTurnIs512UnitsOrWithThePlainAngleFlag4096) {
    ModelComponent c(nullptr, nullptr, 6, 0);
    c.zoom = 0;
    const float x[3] = {100, 0, 0};
    float out[3];
    for (auto [plain, angle] : {std::pair{0, 512}, std::pair{1, 4096}}) {
        c.threeAxis = static_cast<uint8_t>(plain);
        c.angleY = angle;
        Apply(ModelSpriteMatrix(c, 0), x, out);
        EXPECT_NEAR(out[0], 0.0f, 1e-3) << plain;
        EXPECT_NEAR(std::abs(out[2]), 100.0f, 1e-3) << plain;
        // The other unit turns by an eighth of that, or eight times it.
        c.angleY = plain ? 512 : 4096;
        Apply(ModelSpriteMatrix(c, 0), x, out);
        EXPECT_GT(std::abs(out[0]), 1.0f) << plain;
    }
}

TEST(ModelSpriteMatrix, TheZoomMovesTheModelFourUnitsAStepAndAnObjectIsLifted) {
    ModelComponent c(nullptr, nullptr, 6, 0);
    c.zoom = 500;
    const float origin[3] = {0, 0, 0};
    float out[3];
    Apply(ModelSpriteMatrix(c, 0), origin, out);
    EXPECT_FLOAT_EQ(out[2], 2000.0f);
    Apply(ModelSpriteMatrix(c, 230), origin, out);
    EXPECT_FLOAT_EQ(out[1], -230.0f);
    // Model-space offsets with the plain-angle flag, and no zoom distance.
    c.threeAxis = 1;
    c.offsetX = 7;
    c.offsetZ = 900;
    Apply(ModelSpriteMatrix(c, 0), origin, out);
    EXPECT_FLOAT_EQ(out[0], 7.0f);
    EXPECT_FLOAT_EQ(out[2], 900.0f);
}

TEST(ModelSpriteProjection, APointLandsAtTheCentreLessItsScaledHeightOverDepth) {
    // A 300 x 200 clip rectangle with the model centre at (150, 100), 512 pixels a unit.
    const Matrix4 p = ModelSpriteProjection(false, 2000.0f, 150, 100, 300, 200, 512, 512, 10.0f, 4000.0f);
    auto toPixel = [&](float x, float y, float z, float& px, float& py) {
        float clip[4];
        for (int c = 0; c < 4; ++c) clip[c] = x * p.m[c] + y * p.m[4 + c] + z * p.m[8 + c] + p.m[12 + c];
        px = (clip[0] / clip[3] + 1.0f) * 0.5f * 300.0f;
        py = (1.0f - clip[1] / clip[3]) * 0.5f * 200.0f;
    };
    float px = 0, py = 0;
    toPixel(0, 100, 2000, px, py);
    EXPECT_NEAR(px, 150.0f, 1e-2);
    EXPECT_NEAR(py, 100.0f - 512.0f * 100.0f / 2000.0f, 1e-2);
    toPixel(40, 0, 1000, px, py);
    EXPECT_NEAR(px, 150.0f + 512.0f * 40.0f / 1000.0f, 1e-2);
    // The parallel projection keeps the size whatever the depth.
    const Matrix4 o = ModelSpriteProjection(true, 2000.0f, 150, 100, 300, 200, 512, 512, 10.0f, 4000.0f);
    EXPECT_FLOAT_EQ(o.m[11], 0.0f);
    EXPECT_FLOAT_EQ(o.m[15], 1.0f);
}

TEST(ModelSpriteFeatures, AnUntexturedMeshWithMaterialFlag4IsDrawnOpaque) {
    // Each mesh: its material bits and the texture ids of its one material entry.
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> meshes;  // bits, texture (-1 none)
        bool opaque;
    } cases[] = {
        {"no mesh", {}, false},
        {"flag 4, no texture", {{4, -1}}, true},
        {"flag 4 among others, no texture", {{3 | 4 | 8, -1}}, true},
        {"flag 4, textured", {{4, 17}}, false},
        {"untextured without flag 4", {{3, -1}}, false},
        {"one of two meshes", {{3, 17}, {4, -1}}, true},
        {"texture 0 is a texture", {{4, 0}}, false},
    };
    for (const auto& c : cases) {
        Model model;
        for (const auto& [bits, texture] : c.meshes) {
            model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
            ModelMesh& mesh = *model.meshes[model.meshes.Size() - 1];
            mesh.materialBits = bits;
            MaterialRequest entry;
            entry.textures[0] = texture;
            mesh.materialEntries.PushBack(entry);
        }
        EXPECT_EQ(ModelSpriteForcesOpaque(model), c.opaque) << c.what;
    }
}

// The sprite takes the world's post-processing settings with tone mapping,
// bloom and colour correction off and sRGB output on, the third timed value
// 1.0 and the fifth 1.5 (time 0); the rest stays the world's.
TEST(ModelSpritePost, TheWorldsSettingsLoseToneMappingBloomAndColourCorrection) {
    PostEffectSettings world;
    world.hdr.toneMapping = 1;
    world.hdr.bloom = 1;
    world.hdr.outputSrgb = 0;
    world.hdr.colourCorrection = 1;
    world.exposureRamps[kRampExposureKey] = SettingsRamp{10, 0.3f, 20, 0.7f};
    world.exposureRamps[kRampMaxAutoExposure] = SettingsRamp{10, 2.0f, 20, 4.0f};
    world.exposureRamps[kRampMinBlackLum] = SettingsRamp{10, 0.02f, 20, 0.04f};
    world.fxaaEnabled = 1;
    world.hdr.kawaseStrength = 5;
    const PostEffectSettings sprite = ModelSpriteRenderer::SpriteSettings(world);
    EXPECT_EQ(sprite.hdr.toneMapping, 0);
    EXPECT_EQ(sprite.hdr.bloom, 0);
    EXPECT_EQ(sprite.hdr.outputSrgb, 1);
    EXPECT_EQ(sprite.hdr.colourCorrection, 0);
    const SettingsRamp& third = sprite.exposureRamps[2];
    const SettingsRamp& fifth = sprite.exposureRamps[4];
    EXPECT_EQ(third.At(0), 1.0f);
    EXPECT_EQ(third.At(1000), 1.0f);
    EXPECT_EQ(third.startTime, 0u);
    EXPECT_EQ(fifth.At(0), 1.5f);
    EXPECT_EQ(fifth.At(1000), 1.5f);
    EXPECT_EQ(fifth.endTime, 0u);
    // Untouched: the first timed value and the switches the Part leaves alone.
    EXPECT_EQ(sprite.exposureRamps[0].startValue, 0.02f);
    EXPECT_EQ(sprite.fxaaEnabled, 1);
    EXPECT_EQ(sprite.hdr.kawaseStrength, 5);
}

}  // namespace
}  // namespace kel
