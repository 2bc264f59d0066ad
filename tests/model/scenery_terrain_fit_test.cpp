// The ground under scenery: the tilt onto a slope (pitch, roll, their limits
// and the lift) and terrain fitting of models whose box gives no span to
// divide by, which rest on the ground instead of leaving it.
#include <gtest/gtest.h>

#include <cmath>

#include "build_test_support.h"
#include "core/math/matrix4.h"
#include "model/edit/ground_tilt.h"
#include "scenery_test_support.h"

namespace kel::test {
namespace {

constexpr double kPiD = 3.14159265358979323846;

TEST(GroundTilt, LeansUpAlongTheGroundNormalAndLifts) {
    struct Case {
        const char* name;
        SlopedField field;
        int32_t sizeX, sizeZ;
        float up[3];  // where the model's up axis goes
        float lift;
    };
    const float h = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        {"level ground", SlopedField(0), 64, 64, {0, 1, 0}, 0},
        {"no heights at all", SlopedField(kNoTerrainHeight), 64, 64, {0, 1, 0}, 0},
        // The ground's normal leans away from where it rises.
        {"rising along z", SlopedField(0, 0, 1), 64, 64, {0, h, -h}, 0},
        {"falling along z", SlopedField(0, 0, -1), 64, 64, {0, h, h}, 0},
        {"rising along x", SlopedField(0, 1, 0), 64, 64, {-h, h, 0}, 0},
        {"no depth: no pitch", SlopedField(0, 0, 1), 64, 0, {0, 1, 0}, 0},
        // Half the larger sum of opposite corners.
        {"raised ground", SlopedField(30), 64, 64, {0, 1, 0}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4 m;
        EXPECT_TRUE(TiltToGroundSlope(m, c.sizeX, c.sizeZ, 0, 0, 0, c.field, 0));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.At(1, i), c.up[i], 1e-5) << "up axis " << i;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.At(3, i), c.lift * c.up[i], 1e-4) << "lift " << i;
        EXPECT_EQ(m.At(3, 3), 1.0f);
    }
}

TEST(GroundTilt, LimitsHoldTheAngleInTurnUnits) {
    // A 45 degree fall along z (a positive pitch) and rise along x (a
    // positive roll); limits in 1/16384 of a turn.
    struct Case {
        const char* name;
        SlopedField field;
        int32_t limitX, limitZ;
        double pitch, roll;  // the up axis' lean towards +z and -x
    } cases[] = {
        {"no limit", SlopedField(0, 0, -1), 0, 0, kPiD / 4, 0},
        {"pitch held at an eighth of a half turn", SlopedField(0, 0, -1), 1024, 0, kPiD / 8, 0},
        // The smallest byte x 4 of a definition: under a tenth of a degree.
        {"the smallest definition limit", SlopedField(0, 0, -1), 4, 0, 4 * 2 * kPiD / 16384, 0},
        {"a limit above the angle", SlopedField(0, 0, -1), 4096, 0, kPiD / 4, 0},
        {"roll held", SlopedField(0, 1, 0), 0, 512, 0, kPiD / 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4 m;
        EXPECT_TRUE(TiltToGroundSlope(m, 64, 64, c.limitX, c.limitZ, 0, c.field, 0));
        EXPECT_NEAR(m.At(1, 2), std::sin(c.pitch), 1e-5);
        EXPECT_NEAR(m.At(1, 0), -std::sin(c.roll), 1e-5);
    }
}

// A flat mesh at height 0 and a point emitter on it.
void MakeFlat(Model& model) {
    AddMesh(model, {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}, {0, 1, 2});
    EmitterPoint point{};
    model.pointEmitters.PushBack(ModelEmitter::CreatePoint(1, point));
    model.ComputeBounds();
}

TEST(SceneryTerrainFit, AModelWithNoSpanRestsOnTheGround) {
    const SlopedField ground(50);
    const SlopedField upper(1000);
    for (int32_t mode : {2, 5}) {
        SCOPED_TRACE(mode);
        Model model;
        MakeFlat(model);
        ASSERT_EQ(model.bounds.max[1], 0.0f);
        ASSERT_EQ(model.bounds.min[1], 0.0f);
        model.FitToTerrain(mode, 100, 512, 512, 0, ground, upper, 0);
        for (const GeometryVertex& p : model.meshes[0]->Geometry().positions) EXPECT_EQ(p.y, 50.0f);
        EXPECT_EQ(model.pointEmitters[0]->points[0].y, 50.0f);
    }
}

}  // namespace
}  // namespace kel::test
